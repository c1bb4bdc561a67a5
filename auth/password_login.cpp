// The login request of a password (or saved-token) sign-in and the trace
// members every login body carries.
#include "auth/password_login.h"

#include <algorithm>

#include "auth/login_notify.h"
#include "core/client_log.h"
#include "core/json_reader.h"
#include "core/host_facts.h"
#include "core/secret_mask.h"
#include "core/settings_store.h"
#include "core/string_table.h"
#include "core/text.h"
#include "core/text_escape.h"
#include "orch/credential_key.h"
#include "orch/http_client.h"
#include "orch/orchestrator_endpoint.h"
#include "orch/server_result.h"
#include "platform/event.h"

namespace vt {

namespace {

// Gives JSON boolean literals for the body templates.
const char* boolText(bool value) { return value ? "true" : "false"; }

// Replaces the closing "}" of `body` by `tail` (which closes it again).
void extendBody(std::string& body, const std::string& tail)
{
    if (body.empty() || body.back() != '}')
        return;
    body.pop_back();
    body += tail;
}

// The inputs of one login body. In token mode password is ignored, and rsaType is written only
// when encrypted is true.
struct BodyValues {
    bool tokenMode = false;
    bool encrypted = false;
    std::string password;  // encrypted or escaped
    std::string userName;  // encrypted or escaped
    std::string customerId;
    std::string requestIdForPoll;
    bool agreeToPrivacy = false;
    int rsaType = 1;
};

// Picks one of eight templates. Token mode omits the password, encryption uses the "encrypt…"
// member names plus rsaType, and a poll id adds "requestIdForPoll". customerId is inserted without
// quotes, so it must already be valid JSON number text.
std::string loginBody(const BodyValues& v)
{
    const char* agree = boolText(v.agreeToPrivacy);
    const char* password = v.password.c_str();
    const char* customer = v.customerId.c_str();
    const char* user = v.userName.c_str();
    const char* poll = v.requestIdForPoll.c_str();
    const bool polled = !v.requestIdForPoll.empty();
    if (!v.tokenMode) {
        if (v.encrypted && !polled)
            return format("{\"encryptPassword\":\"%s\",\"customerId\":%s,\"encryptAccountName\":\"%s\", "
                          "\"support2FA\":true, \"supportPollByRequestId\":true,\"agreeToPrivacy\":%s,\"rsaType\":%d}",
                          password, customer, user, agree, v.rsaType);
        if (!v.encrypted && !polled)
            return format("{\"password\":\"%s\",\"customerId\":%s,\"accountName\":\"%s\", \"support2FA\":true, "
                          "\"supportPollByRequestId\":true,\"agreeToPrivacy\":%s}",
                          password, customer, user, agree);
        if (v.encrypted)
            return format("{\"encryptPassword\":\"%s\",\"customerId\":%s,\"encryptAccountName\":\"%s\", "
                          "\"requestIdForPoll\":\"%s\", \"support2FA\":true, \"supportPollByRequestId\":true,"
                          "\"agreeToPrivacy\":%s,\"rsaType\":%d}",
                          password, customer, user, poll, agree, v.rsaType);
        return format("{\"password\":\"%s\",\"customerId\":%s,\"accountName\":\"%s\", \"requestIdForPoll\":\"%s\", "
                      "\"support2FA\":true, \"supportPollByRequestId\":true,\"agreeToPrivacy\":%s}",
                      password, customer, user, poll, agree);
    }
    // Token mode: the saved token travels as a header set by LoginWithPassword, so these bodies
    // carry no password member.
    if (v.encrypted && !polled)
        return format("{\"customerId\":%s,\"encryptAccountName\":\"%s\", \"support2FA\":true, "
                      "\"supportPollByRequestId\":true, \"agreeToPrivacy\":%s,\"rsaType\":%d}",
                      customer, user, agree, v.rsaType);
    if (!v.encrypted && !polled)
        return format("{\"customerId\":%s,\"accountName\":\"%s\", \"support2FA\":true, "
                      "\"supportPollByRequestId\":true, \"agreeToPrivacy\":%s}",
                      customer, user, agree);
    if (v.encrypted)
        return format("{\"customerId\":%s,\"encryptAccountName\":\"%s\", \"requestIdForPoll\":\"%s\","
                      "\"support2FA\":true, \"supportPollByRequestId\":true,\"agreeToPrivacy\":%s,\"rsaType\":%d}",
                      customer, user, poll, agree, v.rsaType);
    return format("{\"customerId\":%s,\"accountName\":\"%s\", \"requestIdForPoll\":\"%s\",\"support2FA\":true, "
                  "\"supportPollByRequestId\":true,\"agreeToPrivacy\":%s}",
                  customer, user, poll, agree);
}

// Set by the login window's stop; waited on during the poll's pauses.
platform::Event& approvalStop()
{
    static platform::Event event(platform::Event::Reset::Manual);
    return event;
}

}  // namespace

void StopApprovalPoll() { approvalStop().set(); }

void PollApproval(const std::string& reply, const std::string& checkUrl, LoginContext& context, bool& pollAgain,
                  CHttpClient& client)
{
    // The server chooses how long the login worker polls; the client keeps
    // it within bounds (a zero pause would poll as fast as the network
    // answers).
    const int32_t askedTimes = JsonGetInt(reply, "authResultCheckTimes", 0);
    const int32_t askedInterval = JsonGetInt(reply, "authResultCheckInterval", 0);
    int32_t times = std::min(askedTimes, kMaxApprovalPolls);
    const int32_t interval = std::clamp(askedInterval, kMinApprovalIntervalS, kMaxApprovalIntervalS);
    if (times != askedTimes || interval != askedInterval)
        ClientLog::write(format("Approval poll of %d times every %d s kept to %d times every %d s", askedTimes,
                                askedInterval, times, interval),
                         LogLevel::Warn);
    const std::string serial = HostFacts::GetSerial();
    const std::string typeLine(OrchestratorEndpoint::kTypeHeader);
    platform::Event& stop = approvalStop();
    while (times > 0) {
        // A zero timeout only tests the stop, so a stop that came during the previous request ends
        // the poll before another is sent.
        if (stop.wait(0)) {
            ClientLog::write("Approval poll stopped by the login window", LogLevel::Info);
            return;
        }
        std::string answer;
        uint32_t status = 0;
        const uint32_t error = client.Post(checkUrl, "", answer, status, context.customerId, serial, true, typeLine);
        ClientLog::writeDebug(MaskSecrets(answer));
        // A failed poll is reported once and ends the poll with pollAgain still false, so the
        // login is not resent.
        if (error != 0 || status != 200) {
            ClientLog::writeResourceDebug(kStrPollFailed);
            ClientLog::writeResourceFormatDebug(kStrErrorAndStatus, error, status);
            ReportLoginFailure(answer, error, status, context);
            return;
        }
        // Approval granted: the caller sends the login again, and its body carries the
        // requestIdForPoll taken from the first reply.
        if (JsonGetInt(answer, "resultCode", -1) == 0) {
            pollAgain = true;
            return;
        }
        // The count drops before the pause, so the final poll is still followed by a full pause
        // before the timeout is declared.
        --times;
        if (stop.wait(static_cast<uint32_t>(interval) * 1000)) {
            ClientLog::write("Approval poll stopped by the login window", LogLevel::Info);
            return;
        }
    }
    // The timeout sets both the context's code and its text before the notice goes out, so the
    // window sees a complete result.
    context.resultCode = kLoginPollTimedOut;
    context.message = ServerResult::ClientErrorText(ClientError::AsyncAuthTimedOut);
    PostNotice(context, kLoginResultMsg, kLoginPollTimedOut);
}

// Adds device and trace members by reopening the body's closing "}". The tail closes
// "traceExtraInfo" and then the body itself. The OS name, device ID, privacy version, addresses,
// edition and serial are JSON-escaped; manufacturer, product name, host name and architecture go
// in as they are.
void AppendTraceInfo(std::string& body, const std::string& serial)
{
    if (body.empty() || body.back() != '}')
        return;
    const LoginState& state = loginState();
    std::string productName;
    std::string manufacturer;
    HostFacts::GetMachineModel(productName, manufacturer);
    const std::string osName = HostFacts::GetOsDisplayName(HostFacts::GetOsVersionName());
    // Example: a display name "Name" and build 1234 give "Name(1234)".
    const std::string opsVersion = format("%s(%lu)", osName.c_str(), static_cast<unsigned long>(HostFacts::GetOsBuild()));
    const std::string edition =
        HostFacts::GetEditionName(HostFacts::GetEditionClass(), false, static_cast<uint16_t>(uiLanguage()));
    extendBody(body,
               format(",\"otpLogin\":%s,\"supportOtp\":true,\"deviceId\":\"%s\",\"privacyVersion\":\"%s\","
                      "\"traceExtraInfo\":{\"internalIp\":\"%s\",\"deviceName\":\"%s\",\"deviceType\":\"%s\","
                      "\"opsType\":\"Windows\",\"opsVersion\":\"%s\",\"hostName\":\"%s\",\"osArchitecture\":\"%s\","
                      "\"osEdition\":\"%s\",\"sn\":\"%s\"}}",
                      boolText(state.otpLogin.load()), JsonEscape(state.deviceId.get()).c_str(),
                      JsonEscape(settings().readProtectedString("PrivacyVersion")).c_str(),
                      JsonEscape(HostFacts::GetInternalAddresses()).c_str(), manufacturer.c_str(),
                      productName.c_str(), JsonEscape(opsVersion).c_str(), HostFacts::GetHostName().c_str(),
                      HostFacts::GetArchitecture().c_str(), JsonEscape(edition).c_str(),
                      JsonEscape(serial).c_str()));
}

// Fetches the public key, then sends login bodies until HandleLoginReply stops asking for another
// pass. A reply that names an approval leads to PollApproval, whose success sets pollAgain and so
// resends the login.
void LoginWithPassword(const std::string& serial, LoginContext& context)
{
    LoginState& state = loginState();
    approvalStop().reset();  // a stop was meant for an earlier attempt

    KeyRequestContext keyContext{context.authUrl, context.customerId, context.notifyWindow, 0, {}};
    // A failed key fetch copies its code and text into the context and records it as the last
    // notice. No login request is sent.
    if (!ObtainPublicKey(kPublicKeyPath, keyContext)) {
        context.resultCode = keyContext.resultCode;
        context.message = keyContext.message;
        context.lastNotice = keyContext.resultCode;
        return;
    }
    const CredentialKey key = CurrentCredentialKey();
    // The key's RSA type is stored in LoginState, so SmsSendBody writes the same rsaType as this
    // login.
    state.rsaType = key.rsaType();

    ClientLog::writeResourceDebug(kStrPasswordLogin);
    ClientLog::writeResourceFormatDebug(kStrLoginAccount, context.customerId.c_str(), context.userName.c_str());

    const std::string typeLine(OrchestratorEndpoint::kTypeHeader);
    const std::string versionLine = OrchestratorEndpoint::MobileVersionHeader();

    // The context's user name and password are never changed here: the
    // escaped and encrypted forms live only in this attempt's body.
    CHttpClient client;
    std::string requestIdForPoll;
    bool pollAgain = false;
    // Each pass rebuilds the whole body. Only requestIdForPoll changes between passes, filled in
    // by HandleLoginReply from the previous reply.
    do {
        const std::string userName = JsonEscape(context.userName);
        const std::string password = JsonEscape(context.password);
        if (userName != context.userName)
            ClientLog::writeFormatDebug("Username includes CTRL-CHAR, old username %s new username %s",
                                        context.userName.c_str(), userName.c_str());
        if (password != context.password)
            ClientLog::writeDebug("Password includes CTRL-CHAR");

        const std::string encryptedPassword = EncryptCredential(key, password);
        const std::string encryptedUser = EncryptCredential(key, userName);
        // If either value fails to encrypt, both go in escaped under the plain member names, never
        // one of each.
        const bool encrypted = !encryptedPassword.empty() && !encryptedUser.empty();

        BodyValues values;
        // Token mode applies only when a saved token exists and the user has not edited the
        // credentials since.
        values.tokenMode = !context.authToken.empty() && !state.credentialsEdited.load();
        values.encrypted = encrypted;
        values.password = encrypted ? encryptedPassword : password;
        values.userName = encrypted ? encryptedUser : userName;
        values.customerId = context.customerId;
        values.requestIdForPoll = requestIdForPoll;
        values.agreeToPrivacy = state.agreeToPrivacy.load();
        values.rsaType = key.rsaType();

        std::string tokenLine;
        if (values.tokenMode) {
            // In token mode the saved "OtpToken" setting decides otpLogin. In the listed views it
            // is cleared; any other view keeps its earlier value.
            state.otpLogin = settings().readInt("OtpToken", 0) != 0;
            tokenLine = OrchestratorEndpoint::AuthTokenHeader(context.authToken);
        } else {
            const int32_t view = EffectiveView(context);
            if (view == kViewCustomer || view == kViewPassword || view == kViewOuterChoice ||
                view == kViewPasswordWithOuter || view == kViewOrganisation)
                state.otpLogin = false;
        }

        // The order of the additions matters: each extendBody replaces the last "}". The trace
        // info therefore sits inside the body before the authenticator members, the identity
        // provider and "automaticLogin" are appended in turn.
        std::string body = loginBody(values);
        AppendTraceInfo(body, serial);
        if (!context.otpMiddleToken.empty())
            extendBody(body, format(",\"supportOtpCode\":\"%s\",\"otpMiddleToken\":\"%s\"}",
                                    JsonEscape(context.otpCode).c_str(), JsonEscape(context.otpMiddleToken).c_str()));
        if (const std::string provider = state.selectedIdentityProvider.get(); !provider.empty())
            extendBody(body, format(",\"identityProvider\":\"%s\"}", JsonEscape(provider).c_str()));
        if (!context.authToken.empty())
            extendBody(body, format(",\"automaticLogin\":%s}", boolText(context.autoLogin)));
        ClientLog::writeDebug(MaskSecrets(body));

        std::string reply;
        uint32_t status = 0;
        const uint32_t error = client.Post(context.authUrl, body, reply, status, context.customerId, serial, true,
                                           tokenLine, typeLine, versionLine);
        // Cleared before each reply is handled, so only this reply's handling can ask for another
        // pass.
        pollAgain = false;
        HandleLoginReply(error, status, reply, false, context, requestIdForPoll, pollAgain, client);
    } while (pollAgain);
}

}  // namespace vt
