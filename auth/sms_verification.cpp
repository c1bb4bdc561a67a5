// The SMS verification's send worker, status poll and code login.
#include "auth/sms_verification.h"

#include <openssl/crypto.h>

#include <any>

#include "auth/login_notify.h"
#include "auth/login_state.h"
#include "auth/password_login.h"
#include "core/client_log.h"
#include "core/host_facts.h"
#include "core/json_reader.h"
#include "core/secret_mask.h"
#include "core/settings_store.h"
#include "core/string_table.h"
#include "core/text.h"
#include "core/text_escape.h"
#include "orch/credential_key.h"
#include "orch/http_client.h"
#include "orch/orchestrator_endpoint.h"
#include "orch/server_result.h"
#include "platform/clock.h"

namespace vt {

namespace {

const char* boolText(bool value) { return value ? "true" : "false"; }

// Posts a bare code with an empty payload to the dialog.
void post(platform::MessageTarget& target, uint32_t id, uint32_t code)
{
    target.post(platform::Message{id, code, {}});
}

// The login reply's outcome, as HandleLoginReply tells a window, turned
// into the one code-login result of the dialog.
class CodeLoginRelay final : public platform::MessageTarget {
public:
    explicit CodeLoginRelay(platform::MessageTarget& dialog) : dialog_(dialog) {}

    void post(platform::Message message) override { relay(std::move(message)); }
    void send(platform::Message message) override { relay(std::move(message)); }

    uint32_t reported() const { return reported_; }

private:
    void relay(platform::Message message)
    {
        // A message other than a login result means the reply asked for a further step, which this
        // dialog does not handle, so it reports no result.
        if (message.id != kLoginResultMsg) {
            // Another SMS or an authenticator step instead of a token.
            report(kSmsNoResult);
            return;
        }
        // The result code rides in wparam. Unparsable replies and poll timeouts map to the
        // dialog's own codes.
        const auto code = static_cast<uint32_t>(message.wparam);
        if (code == kLoginUnparsable) {
            report(kSmsNoResult);
            return;
        }
        if (code == kLoginPollTimedOut) {
            report(kSmsApprovalTimedOut);
            return;
        }
        // A payload that is not a string, or an empty string, leaves only the code to report.
        const auto* text = std::any_cast<std::string>(&message.payload);
        if (!text || text->empty()) {
            report(code);
            return;
        }
        // When the text mentions device binding, the payload becomes the account name from
        // LoginState instead of the server text.
        if (text->find(ServerResult::kBindDevice) != std::string::npos) {
            // The failure report kept the reply's "accountName".
            reported_ = kSmsBindDevice;
            dialog_.post(platform::Message{kSmsLoginResultMsg, kSmsBindDevice, loginState().bindAccountName.get()});
            return;
        }
        reported_ = code;
        dialog_.send(platform::Message{kSmsLoginResultMsg, code, *text});
    }
    void report(uint32_t code)
    {
        reported_ = code;
        dialog_.post(platform::Message{kSmsLoginResultMsg, code, {}});
    }

    platform::MessageTarget& dialog_;
    // Starts at kSmsNoResult, so if nothing is ever announced, RunSmsCodeLogin returns
    // kSmsNoResult.
    uint32_t reported_ = kSmsNoResult;
};

// Example, not token mode, encrypted, no poll id:
// {"supportPollByRequestId":true,"encryptPassword":"…","customerId":…,"encryptAccountName":"…",
// "support2FA":true, "verification":"…","rsaType":1}. The plain template ignores the rsaType
// argument. Every body ends in "}", which the callers rely on when they append.
std::string codeLoginBody(bool tokenMode, bool encrypted, const std::string& requestIdForPoll,
                          const std::string& password, const std::string& customerId, const std::string& userName,
                          const std::string& code, int rsaType)
{
    std::string body = requestIdForPoll.empty() ? "{" : format("{\"requestIdForPoll\":\"%s\",", requestIdForPoll.c_str());
    body += "\"supportPollByRequestId\":true,";
    if (!tokenMode)
        body += format(encrypted ? "\"encryptPassword\":\"%s\"," : "\"password\":\"%s\",", password.c_str());
    body += format(encrypted ? "\"customerId\":%s,\"encryptAccountName\":\"%s\", \"support2FA\":true, "
                               "\"verification\":\"%s\",\"rsaType\":%d}"
                             : "\"customerId\":%s,\"accountName\":\"%s\", \"support2FA\":true, "
                               "\"verification\":\"%s\"}",
                   customerId.c_str(), userName.c_str(), code.c_str(), rsaType);
    return body;
}

// Overwrites the string's current characters through OpenSSL. Capacity beyond size() is not
// touched, and the length stays the same.
void wipe(std::string& secret) { OPENSSL_cleanse(secret.data(), secret.size()); }

}  // namespace

namespace {

constexpr uint32_t kStrOperationFailed = 410;  // %d
constexpr uint32_t kStrApprovalTimedOut = 1235;
constexpr uint32_t kStrTimedOut = 1352;
constexpr uint32_t kStrNameNotResolved = 1364;
constexpr uint32_t kStrNotDelivered = 1614;
constexpr uint32_t kStrSmsFailed = 1629;  // %d

}  // namespace

// A non-empty server text always wins. Otherwise the listed codes pick fixed texts, and any other
// code is formatted into the generic SMS failure text with its number.
std::string SmsStatusText(uint32_t code, const std::optional<std::string>& sent)
{
    if (sent && !sent->empty())
        return *sent;
    switch (code) {
    case 420:
    case 425:
    case 426:
        return NumberedText(209);
    case 422:
        return NumberedText(212);
    case 423:
        return NumberedText(210);
    case 424:
        return NumberedText(211);
    case kSmsNoResult:
        return NumberedText(215);
    case kSmsNotDelivered:
        return NumberedText(kStrNotDelivered);
    case 12002:
    case 12029:
        return NumberedText(kStrTimedOut);
    case 12007:
        return NumberedText(kStrNameNotResolved);
    default:
        return NumberedTextFormat(kStrSmsFailed, static_cast<int>(code));
    }
}

// Unlike SmsStatusText, the codes listed here ignore a sent text. Only the default case prefers
// the server's text over the numbered failure text.
std::string CodeLoginText(uint32_t code, const std::optional<std::string>& sent)
{
    switch (code) {
    case kSmsNoResult:
        return NumberedTextFormat(kStrOperationFailed, static_cast<int>(kSmsNoResult));
    case kSmsApprovalTimedOut:
        return NumberedText(kStrApprovalTimedOut);
    case 12002:
    case 12029:
        return NumberedText(kStrTimedOut);
    case 12007:
        return NumberedText(kStrNameNotResolved);
    default:
        if (sent && !sent->empty())
            return *sent;
        return NumberedTextFormat(kStrOperationFailed, static_cast<int>(code));
    }
}

// Drops the last path segment: "x/a/login" becomes "x/a/verification/send". A text without "/"
// gets the suffix appended to the whole.
std::string SmsSendAddress(std::string_view authUrl)
{
    const size_t slash = authUrl.rfind('/');
    return std::string(authUrl.substr(0, slash == std::string_view::npos ? authUrl.size() : slash)) +
           "/verification/send";
}

// Cuts at the first "/api": "x/api/y/verification/send" becomes "x/api/mobile/smsStatus". Without
// "/api", the suffix is appended to the whole text.
std::string SmsStatusAddress(std::string_view sendAddress)
{
    const size_t api = sendAddress.find("/api");
    return std::string(sendAddress.substr(0, api == std::string_view::npos ? sendAddress.size() : api)) +
           "/api/mobile/smsStatus";
}

// Falls back to the plain account name when encryption gives an empty result. The rsaType comes
// from LoginState, which was set by the last password login.
std::string SmsSendBody(const SmsVerification& input)
{
    const std::string userName = JsonEscape(input.userName);
    const std::string encrypted = EncryptCredential(CurrentCredentialKey(), userName);
    const std::string phone = JsonEscape(input.phoneNumber);
    const std::string body =
        !encrypted.empty()
            ? format("{\"phoneNumber\":\"%s\",\"customerId\":%s,\"encryptAccountName\":\"%s\",\"rsaType\":%d}",
                     phone.c_str(), input.customerId.c_str(), encrypted.c_str(), loginState().rsaType.load())
            : format("{\"phoneNumber\":\"%s\",\"customerId\":%s,\"accountName\":\"%s\"}", phone.c_str(),
                     input.customerId.c_str(), userName.c_str());
    ClientLog::writeDebug("SMS post params: " + MaskSecrets(body));
    return body;
}

// Reports Sending first, then POSTs the send request. If the reply carries an id, it polls the
// status address until a final code arrives, the stop is set, or kSmsStatusPolls attempts pass.
// Each outcome is posted to the dialog and also returned.
uint32_t RunSmsSend(const SmsVerification& input, const std::string& authUrl, const std::string& body,
                    platform::MessageTarget& dialog, platform::Event* stop)
{
    post(dialog, kSmsStatusMsg, kSmsSending);
    const std::string sendAddress = SmsSendAddress(authUrl);
    const std::string serial = HostFacts::GetSerial();
    CHttpClient client;
    std::string reply;
    uint32_t status = 0;
    const uint32_t error = client.Post(sendAddress, body, reply, status, input.customerId, serial, true,
                                       input.middleToken.empty() ? std::string() : "middleToken:" + input.middleToken);
    if (error != 0 || status != 200) {
        ClientLog::writeResourceDebug(kStrSmsSendFailed);
        ClientLog::writeResourceFormatDebug(kStrSmsSendError, error, status);
        // A transport error is reported bare; the reply text is logged and examined only for HTTP
        // failures.
        if (error != 0) {
            post(dialog, kSmsStatusMsg, error);
            return error;
        }
        ClientLog::writeResourceFormatDebug(kStrSmsSendReply, MaskSecrets(reply).c_str());
        if (reply.find("message") != std::string::npos) {
            if (std::string text = ServerResult::ErrorTextFromReply(reply); !text.empty()) {
                dialog.send(platform::Message{kSmsStatusMsg, status, std::move(text)});
                return status;
            }
        }
        post(dialog, kSmsStatusMsg, status);
        return status;
    }

    const std::string id = JsonGetString(reply, "id");
    if (id.empty())
        return 0;  // nothing more is reported: the countdown runs out
    const std::string statusAddress = SmsStatusAddress(sendAddress);
    const std::string statusBody = format("{\"id\":\"%s\",\"type\":\"sms\"}", JsonEscape(id).c_str());
    bool anyAnswer = false;
    int32_t lastCode = static_cast<int32_t>(kSmsNoResult);
    for (int attempt = 0; attempt < kSmsStatusPolls; ++attempt) {
        std::string answer;
        uint32_t answerStatus = 0;
        const uint32_t pollError =
            client.Post(statusAddress, statusBody, answer, answerStatus, input.customerId, serial, true);
        ClientLog::writeResourceFormatDebug(kStrSmsStatusReply, answerStatus, MaskSecrets(answer).c_str());
        // A failed poll is only logged; the loop goes on to the pause and the next attempt.
        if (pollError != 0 || answerStatus != 200) {
            ClientLog::writeResourceFormatDebug(kStrSmsPollFailed, pollError, MaskSecrets(answer).c_str(),
                                                answerStatus);
        } else {
            anyAnswer = true;
            lastCode = JsonGetInt(answer, "code", static_cast<int32_t>(kSmsNoResult));
            // Any code other than pending is final and goes to the dialog as the status.
            if (lastCode != kSmsStatusPending) {
                post(dialog, kSmsStatusMsg, static_cast<uint32_t>(lastCode));
                return static_cast<uint32_t>(lastCode);
            }
        }
        bool stopped = false;
        // With a stop event, closing the dialog can end a pause early. Without one, the pause is a
        // plain sleep that cannot be cut short.
        if (stop)
            stopped = stop->wait(kSmsStatusPauseMs);
        else
            platform::clock().sleepFor(platform::Millis(kSmsStatusPauseMs));
        if (stopped) {
            ClientLog::writeDebug("SMS status poll ended: the verification dialog closed");
            return kSmsNoResult;
        }
    }
    // Since any non-pending answer returns early, reaching here with an answer means the last code
    // was pending. That gives NotDelivered; with no answer at all, the result is NoResult.
    const uint32_t code = anyAnswer && lastCode == kSmsStatusPending ? kSmsNotDelivered : kSmsNoResult;
    post(dialog, kSmsStatusMsg, code);
    return code;
}

// Sends the login again with the typed SMS code, using a fresh LoginContext whose window is the
// relay. It repeats while approval polling asks, and returns the relay's last reported code.
uint32_t RunSmsCodeLogin(const SmsVerification& input, const std::string& code, const std::string& authUrl,
                         platform::MessageTarget& dialog)
{
    LoginState& state = loginState();
    ClientLog::writeFormatDebug("CustomerId %s accountName %s code %s", input.customerId.c_str(),
                                input.userName.c_str(), "***");
    CodeLoginRelay relay(dialog);
    LoginContext context;
    context.customerId = input.customerId;
    context.userName = input.userName;
    context.authUrl = authUrl;
    // The saved token comes from the protected settings rather than from the caller's input.
    context.authToken = settings().readProtectedString("AuthToken");
    context.middleToken = input.middleToken;
    context.autoLogin = input.autoLogin;
    context.windowless = input.windowless;
    context.notifyWindow = &relay;

    // Token mode here follows the dialog's own credentialsEdited flag, not LoginState's.
    const bool tokenMode = !context.authToken.empty() && !input.credentialsEdited;
    const CredentialKey key = CurrentCredentialKey();
    const std::string serial = HostFacts::GetSerial();
    const std::string typeLine(OrchestratorEndpoint::kTypeHeader);
    const std::string versionLine = OrchestratorEndpoint::MobileVersionHeader();
    const std::string tokenLine = tokenMode ? OrchestratorEndpoint::AuthTokenHeader(context.authToken) : "";
    if (tokenMode)
        state.otpLogin = settings().readInt("OtpToken", 0) != 0;

    CHttpClient client;
    std::string requestIdForPoll;
    bool pollAgain = false;
    do {
        const std::string userName = JsonEscape(input.userName);
        std::string password = JsonEscape(input.password);
        std::string typed = JsonEscape(code);
        const std::string encryptedUser = EncryptCredential(key, userName);
        std::string encryptedPassword = tokenMode ? std::string() : EncryptCredential(key, password);
        // Encryption counts only if the user name encrypted and, outside token mode, the password
        // did too. Otherwise both go in escaped and plain.
        const bool encrypted = !encryptedUser.empty() && (tokenMode || !encryptedPassword.empty());
        std::string body = codeLoginBody(tokenMode, encrypted, requestIdForPoll,
                                         encrypted ? encryptedPassword : password, input.customerId,
                                         encrypted ? encryptedUser : userName, typed, key.rsaType());
        // The plain and encrypted password and the typed code are wiped once they are copied into
        // the body. The body itself is wiped after the request.
        wipe(password);
        wipe(encryptedPassword);
        wipe(typed);
        if (tokenMode) {
            // The body always ends in "}", so removing it and appending a closing tail keeps the
            // JSON valid.
            body.pop_back();
            body += format(",\"automaticLogin\":%s}", boolText(input.autoLogin));
        }
        // Trace info is added after "automaticLogin", so it lands at the end of the body.
        AppendTraceInfo(body, serial);
        ClientLog::writeDebug(MaskSecrets(body));
        std::string reply;
        uint32_t status = 0;
        const uint32_t error = client.Post(authUrl, body, reply, status, input.customerId, serial, true, tokenLine,
                                           typeLine, versionLine);
        wipe(body);
        pollAgain = false;
        HandleLoginReply(error, status, reply, false, context, requestIdForPoll, pollAgain, client);
    } while (pollAgain);

    // Only a reported 0, success, is logged; failures have already reached the dialog through the
    // relay.
    if (relay.reported() == 0)
        ClientLog::writeResourceDebug(kStrSmsLoginDone);
    return relay.reported();
}

}  // namespace vt
