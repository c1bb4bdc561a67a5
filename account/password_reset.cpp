/*
 * Runs the forgotten-password flow against the orchestrator without a session. ResolveResetTarget
 * fixes the auth URL and a numeric customer ID. RunResetStep1 checks the typed CAPTCHA or fetches
 * an image, then asks for the reset method, picks the channel and loads the password rules.
 * SendResetCode requests a verification code and polls its status, and SubmitPasswordReset sends
 * the reset itself. Every POST goes through post(), and the CAPTCHA token travels in a header line
 * of the requests that need it. Each step reports to the page and returns the same code, updating
 * g_lastRequestToOrchestrator on the way.
 */
#include "account/password_reset.h"

#include <openssl/crypto.h>

#include <algorithm>
#include <cctype>

#include "account/account_messages.h"
#include "account/password_rules.h"
#include "account/request_failure.h"
#include "core/client_log.h"
#include "core/host_facts.h"
#include "core/json_reader.h"
#include "core/secret_mask.h"
#include "core/string_table.h"
#include "core/text.h"
#include "core/text_escape.h"
#include "orch/credential_key.h"
#include "orch/http_client.h"
#include "orch/orchestrator_endpoint.h"
#include "platform/clock.h"

namespace vt {

namespace {

constexpr std::string_view kPublicKeyPath = "s/mobile/pubkey/obtain";

// Written by the worker functions and read through LastResetRequestWentToOrchestrator. It is
// atomic so that writer and reader need not share a thread or a lock.
std::atomic<bool> g_lastRequestToOrchestrator{false};

struct Exchange {
    uint32_t result = 0;
    uint32_t status = 0;
    std::string reply;
    std::string headers;
    bool ok() const { return result == 0 && status == 200; }
};

// Accepts 1 to 18 decimal digits, so the value fits a signed 64-bit integer when written as a JSON
// number. Example: "123" passes; "", "12a" and a 19-digit text fail.
bool isNumber(const std::string& text)
{
    return !text.empty() && text.size() <= 18 && text.find_first_not_of("0123456789") == std::string::npos;
}

// One POST of the page: "sn:", "type:windows", "customerId:" and the extra lines.
Exchange post(const ResetTarget& target, std::string_view path, const std::string& body,
              std::vector<std::string> extraLines = {})
{
    // The fixed lines come first and the caller's extra lines follow in their given order.
    std::vector<std::string> lines{"sn:" + HostFacts::GetSerial(), std::string(OrchestratorEndpoint::kTypeHeader),
                                   "customerId:" + target.customerId};
    for (std::string& line : extraLines)
        lines.push_back(std::move(line));
    Exchange exchange;
    CHttpClient client;
    exchange.result = client.PostWithHeaders(OrchestratorEndpoint::ApiUrl(target.authUrl, path), body,
                                             exchange.reply, exchange.status, lines, &exchange.headers);
    return exchange;
}

std::string tokenLine(const std::string& token)
{
    return OrchestratorEndpoint::ForgotPasswordHeader(token);
}

// The value of a response header (any case of its name), trimmed.
std::string responseHeader(const std::string& headers, std::string_view name)
{
    // Matching is done on a lowercased copy, but the value is cut from the original headers.
    // Lowercasing keeps the length, so the indices line up and the value keeps its case.
    std::string lower = headers;
    std::transform(lower.begin(), lower.end(), lower.begin(), [](unsigned char c) { return std::tolower(c); });
    std::string key(name);
    std::transform(key.begin(), key.end(), key.begin(), [](unsigned char c) { return std::tolower(c); });
    key += ':';
    size_t at = 0;
    while ((at = lower.find(key, at)) != std::string::npos) {
        // A match counts only at the start of a line. Example: searching "token:" must not hit
        // inside "x-dv-forgotpassword-token:".
        if (at == 0 || lower[at - 1] == '\n') {
            const size_t start = at + key.size();
            // The value runs to the next CR or LF, or to the end. A value of only blanks gives "".
            const size_t end = headers.find_first_of("\r\n", start);
            std::string value = headers.substr(start, end == std::string::npos ? std::string::npos : end - start);
            const size_t first = value.find_first_not_of(" \t");
            const size_t last = value.find_last_not_of(" \t");
            return first == std::string::npos ? std::string() : value.substr(first, last - first + 1);
        }
        at += key.size();
    }
    return {};
}

bool looksLikePng(const std::string& bytes)
{
    // The standard 8-byte PNG file signature. The reply must also be longer than the signature
    // plus 16 bytes.
    static const std::string kSignature("\x89PNG\r\n\x1a\n", 8);
    return bytes.size() > kSignature.size() + 16 && bytes.compare(0, kSignature.size(), kSignature) == 0;
}

// The encrypted user name with the key of the snapshot, or "" (plain form).
std::string encryptedName(const ResetTarget& target, const std::string& userName, CredentialKey& key)
{
    // The out-parameter is cleared first, so a failed key request never leaves a key from earlier
    // use in place. The caller later reads key.rsaType() for the body.
    key = {};
    if (ObtainPublicKeyQuiet(kPublicKeyPath, OrchestratorEndpoint::BaseAddress(target.authUrl)))
        key = CurrentCredentialKey();
    return EncryptCredential(key, JsonEscape(userName));
}

// A null page only skips the message; the callers still return the code.
void report(platform::MessageTarget* page, uint32_t message, uint32_t code, std::any payload = {})
{
    if (page)
        page->post(platform::Message{message, code, std::move(payload)});
}

// Shown and NoImage have already posted their result with a CaptchaImage. Failed has already
// reported its failure, through ReportRequestFailure or with 4081.
enum class CaptchaOutcome { Shown, NoImage, Failed };

CaptchaOutcome captchaImage(platform::MessageTarget* page, const ResetTarget& target, const std::string& previousToken,
                            std::string& token)
{
    ClientLog::writeDebug("Begin to get captcha image");
    const Exchange exchange = post(target, kCaptchaImagePath, format(R"({"token":"%s"})", JsonEscape(previousToken).c_str()),
                                   {"Accept:image/png"});
    if (!exchange.ok()) {
        ReportRequestFailure(page, kResetStepMsg, exchange.result, exchange.status, exchange.reply);
        return CaptchaOutcome::Failed;
    }
    ClientLog::writeFormatDebug("The size of Captcha png is %d", static_cast<int>(exchange.reply.size()));
    // The new token comes from the response header, not the body. A reply without it fails even
    // when it holds a PNG.
    token = responseHeader(exchange.headers, kForgotPasswordTokenHeader);
    if (token.empty()) {
        ClientLog::writeDebug("Captcha token returned from orch is null");
        ClientLog::writeDebug("Orch return header:" + exchange.headers);
        report(page, kResetStepMsg, kResetGeneralFailure);
        return CaptchaOutcome::Failed;
    }
    if (!looksLikePng(exchange.reply)) {
        ClientLog::writeFormatDebug("Failed to create Captcha, Status:%u", exchange.status);
        report(page, kResetStepMsg, kResetCaptchaNoImage, CaptchaImage{token, {}});
        return CaptchaOutcome::NoImage;
    }
    report(page, kResetStepMsg, kResetCaptchaReady, CaptchaImage{token, exchange.reply});
    return CaptchaOutcome::Shown;
}

// The reset method reply decided (Part of step 1); 0 with `method` filled.
uint32_t decideMethod(const std::string& reply, ResetMethod& method)
{
    // A missing "resetPwdMethod" reads as -1. Both middle tokens empty is a failure before any
    // method is looked at. Example: method 0 with phone "" and mailbox set gives Mailbox with
    // bothAvailable false. Method 0 with both set gives Phone with bothAvailable true.
    const int32_t r = JsonGetInt(reply, "resetPwdMethod", -1);
    method.phone = JsonGetString(reply, "phone");
    method.mailbox = JsonGetString(reply, "mailbox");
    method.phoneMiddleToken = JsonGetString(reply, "phoneMiddleToken");
    method.emailMiddleToken = JsonGetString(reply, "emailMiddleToken");
    if ((method.phoneMiddleToken.empty() && method.emailMiddleToken.empty()) || r == -1)
        return kResetGeneralFailure;
    switch (r) {
    case 0:
        if (method.phone.empty() && method.mailbox.empty())
            return kResetNoContact;
        method.bothAvailable = !method.phone.empty() && !method.mailbox.empty();
        method.channel = method.phone.empty() ? ResetChannel::Mailbox : ResetChannel::Phone;
        return 0;
    case 1:
        if (method.phone.empty())
            return kResetNoPhone;
        method.channel = ResetChannel::Phone;
        return 0;
    case 2:
        if (method.mailbox.empty())
            return kResetNoMailbox;
        method.channel = ResetChannel::Mailbox;
        return 0;
    case 3:
        return kResetNotAllowed;
    default:
        return kResetGeneralFailure;
    }
}

}  // namespace

bool LastResetRequestWentToOrchestrator() { return g_lastRequestToOrchestrator.load(); }

// The flag is set false during the directory lookup, so a lookup failure is not counted as an
// orchestrator failure; it is set true again once an address is found. The debug URL skips the
// directory and keeps the typed ID. A lookup failure reports the transport result, else the
// status, else 4081.
bool ResolveResetTarget(platform::MessageTarget* page, uint32_t message, const std::string& customerIdText,
                        ResetTarget& target)
{
    g_lastRequestToOrchestrator = true;
    target = {};
    const std::string debugUrl = OrchestratorEndpoint::DebugAuthUrl();
    if (!debugUrl.empty()) {
        ClientLog::writeDebug("DebugUrl:" + debugUrl);
        target.authUrl = debugUrl;
        target.customerId = customerIdText;
    } else {
        g_lastRequestToOrchestrator = false;
        CHttpClient client;
        DirectoryResult lookup;
        target.authUrl = OrchestratorEndpoint::ResolveAuthUrl(client, customerIdText, customerIdText,
                                                              HostFacts::GetSerial(), lookup);
        if (target.authUrl.empty()) {
            ClientLog::writeFormatDebug("The orchestrator of the customer was not found, error code:%u, status:%u",
                                        lookup.result, lookup.status);
            report(page, message,
                   lookup.result != 0 ? lookup.result : (lookup.status != 0 ? lookup.status : kResetGeneralFailure));
            return false;
        }
        g_lastRequestToOrchestrator = true;
        const int64_t id = JsonGetInt64(lookup.reply, "customerId", 0);
        // A positive "customerId" in the directory reply replaces the typed text. A missing or
        // non-positive value keeps what was typed.
        target.customerId = id > 0 ? std::to_string(id) : customerIdText;
    }
    if (!isNumber(target.customerId)) {
        // The ID is written into the bodies as a JSON number.
        ClientLog::write("The customer ID of the password reset is not a number", LogLevel::Error);
        report(page, message, kResetGeneralFailure);
        return false;
    }
    return true;
}

uint32_t RequestCaptchaImage(platform::MessageTarget* page, const ResetTarget& target, const std::string& previousToken)
{
    g_lastRequestToOrchestrator = true;
    std::string token;
    switch (captchaImage(page, target, previousToken, token)) {
    case CaptchaOutcome::Shown: return kResetCaptchaReady;
    case CaptchaOutcome::NoImage: return kResetCaptchaNoImage;
    case CaptchaOutcome::Failed: break;
    }
    return kResetGeneralFailure;
}

uint32_t RequestCaptchaForCustomer(platform::MessageTarget* page, const std::string& customerIdText,
                                   const std::string& previousToken)
{
    ResetTarget target;
    if (!ResolveResetTarget(page, kResetStepMsg, customerIdText, target))
        return kResetGeneralFailure;
    return RequestCaptchaImage(page, target, previousToken);
}

uint32_t RunResetStep1(platform::MessageTarget* page, const ResetAccount& account)
{
    ResetMethod method;
    if (!ResolveResetTarget(page, kResetStepMsg, account.customerIdText, method.target))
        return kResetGeneralFailure;
    const ResetTarget& target = method.target;

    // The token of the last image shown. It authorises the CAPTCHA check, or it is sent back when
    // a new image is requested.
    std::string token = account.captchaToken;
    if (!account.captchaText.empty()) {
        ClientLog::writeDebug("Begin to validate captcha");
        const Exchange check = post(target, kCaptchaCheckPath,
                                    format(R"({"graphCaptcha":"%s"})", JsonEscape(account.captchaText).c_str()),
                                    {tokenLine(token)});
        if (!check.ok())
            return ReportRequestFailure(page, kResetStepMsg, check.result, check.status, check.reply);
        ClientLog::writeDebug("Graphic CAPTCHA verification succeeded.");
    } else {
        std::string fresh;
        // Without typed text, step 1 normally stops at the image (4092) so the user can type it.
        // When the reply carried a token but no PNG, the step goes on to the method request with
        // that fresh token and no CAPTCHA check.
        const CaptchaOutcome outcome = captchaImage(page, target, token, fresh);
        if (outcome != CaptchaOutcome::NoImage)
            return outcome == CaptchaOutcome::Shown ? kResetCaptchaReady : kResetGeneralFailure;
        token = fresh;
    }

    ClientLog::writeDebug("Begin to get reset password method");
    CredentialKey key;
    const std::string cipher = encryptedName(target, account.userName, key);
    const Exchange mode = post(target, kResetMethodPath, ResetMethodBody(target, account.userName, cipher, key.rsaType()),
                               {tokenLine(token)});
    // A 404 with a clean transport gets its own code instead of the generic failure report.
    if (mode.result == 0 && mode.status == 404) {
        ClientLog::writeFormatDebug("Request failed, error code:%u, status:%u", mode.result, mode.status);
        report(page, kResetStepMsg, kResetServiceNotFound);
        return kResetServiceNotFound;
    }
    if (!mode.ok())
        return ReportRequestFailure(page, kResetStepMsg, mode.result, mode.status, mode.reply);
    ClientLog::writeDebug(MaskSecrets(mode.reply));

    const uint32_t code = decideMethod(mode.reply, method);
    if (code != 0) {
        report(page, kResetStepMsg, code);
        return code;
    }
    // FetchPasswordRules posts its own failure to the page. A 404 there means no rules and still
    // counts as success.
    if (!FetchPasswordRules(target.customerId, page, kResetStepMsg, target.authUrl))
        return kResetGeneralFailure;
    report(page, kResetStepMsg, 0, method);
    return 0;
}

uint32_t SendResetCode(platform::MessageTarget* page, const ResetCodeRequest& request)
{
    g_lastRequestToOrchestrator = true;
    const bool phone = request.channel == ResetChannel::Phone;
    const uint32_t message = phone ? kResetPhoneCodeMsg : kResetMailCodeMsg;
    ClientLog::writeDebug(phone ? "Begin to request phone validation code" : "Begin to request validation code");
    CredentialKey key;
    const std::string cipher = encryptedName(request.target, request.userName, key);
    const Exchange sent = post(request.target, kSendCodePath, SendCodeBody(request, cipher, key.rsaType(), uiLanguage()));
    if (!sent.ok())
        return ReportRequestFailure(page, message, sent.result, sent.status, sent.reply);
    // A reply without an "id" has nothing to poll and is reported as 0 at once.
    const std::string id = JsonGetString(sent.reply, "id");
    if (id.empty()) {
        report(page, message, 0);
        return 0;
    }
    const std::string statusBody = format(R"({"id":"%s","type":"%s"})", JsonEscape(id).c_str(), phone ? "sms" : "email");
    // There is no pause before the first poll, so the pauses add up to at most 9 × 1500 ms = 13.5
    // s plus the request times.
    for (int poll = 0; poll < kCodeStatusPolls; ++poll) {
        if (poll > 0)
            platform::clock().sleepFor(platform::Millis(kCodeStatusPauseMs));
        const Exchange answer = post(request.target, kCodeStatusPath, statusBody);
        ClientLog::writeFormatDebug("Code status request result:%u, status:%u", answer.result, answer.status);
        ClientLog::writeDebug(MaskSecrets(answer.reply));
        if (!answer.ok())
            return ReportRequestFailure(page, message, answer.result, answer.status, answer.reply);
        const int32_t code = JsonGetInt(answer.reply, "code", -1);
        if (code < 0) {
            report(page, message, kResetGeneralFailure);
            return kResetGeneralFailure;
        }
        // Any non-pending code, 0 included, ends the polling and is reported as is.
        if (code != kCodeStatusPending) {
            report(page, message, static_cast<uint32_t>(code));
            return static_cast<uint32_t>(code);
        }
    }
    // Reached only after all 10 polls answered 427.
    const uint32_t pending = phone ? kResetPhonePending : kResetMailPending;
    report(page, message, pending);
    return pending;
}

uint32_t SubmitPasswordReset(platform::MessageTarget* page, const ResetSubmit& submit)
{
    g_lastRequestToOrchestrator = true;
    CredentialKey key;
    // The password is encrypted only when the user name was, so the ciphers are either both set or
    // both empty. The escaped copy and the body are wiped once they are no longer needed.
    const std::string cipherName = encryptedName(submit.target, submit.userName, key);
    std::string escaped = JsonEscape(submit.newPassword);
    const std::string cipherPassword = cipherName.empty() ? std::string() : EncryptCredential(key, escaped);
    OPENSSL_cleanse(escaped.data(), escaped.size());
    std::string body = ResetBody(submit, cipherName, cipherPassword, key.rsaType());
    ClientLog::writeDebug("Reset password: " + MaskSecrets(body));
    const Exchange exchange = post(submit.target, kResetPath, body);
    OPENSSL_cleanse(body.data(), body.size());
    if (!exchange.ok())
        return ReportRequestFailure(page, kResetResultMsg, exchange.result, exchange.status, exchange.reply);
    // A missing "success" counts as true, so a 200 reply without that field completes the reset.
    if (!JsonGetBool(exchange.reply, "success", true)) {
        report(page, kResetResultMsg, kResetRefusedNoSuccess);
        return kResetRefusedNoSuccess;
    }
    report(page, kResetResultMsg, 0, kResetDoneMark);
    return 0;
}

}  // namespace vt
