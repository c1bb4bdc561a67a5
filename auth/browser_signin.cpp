// The browser sign-on attempt and the authorization request address.
#include "auth/browser_signin.h"

#include <openssl/crypto.h>

#include <algorithm>
#include <mutex>

#include "auth/login_notify.h"
#include "auth/password_login.h"
#include "core/client_log.h"
#include "core/crypto.h"
#include "core/json_reader.h"
#include "core/redirect_mailbox.h"
#include "core/settings_store.h"
#include "core/string_table.h"
#include "core/text.h"
#include "core/text_escape.h"
#include "orch/http_client.h"
#include "orch/orchestrator_endpoint.h"
#include "platform/address_opener.h"
#include "platform/clock.h"
#include "platform/event.h"
#include "platform/host_info.h"

namespace vt {

namespace {

// State values and code verifiers use these 36 characters. Because 252 = 7 × 36, the bytes 0–251
// map evenly onto them.
constexpr char kAlphabet[] = "0123456789ABCDEFGHIJKLMNOPQRSTUVWXYZ";
constexpr size_t kAlphabetSize = 36;
constexpr size_t kStateLength = 32;  // about 165 bits
// Verifier length used when the configuration has no "codeLength".
constexpr int32_t kDefaultCodeLength = 60;

const char* boolText(bool value) { return value ? "true" : "false"; }

// Only ASCII letters are lowered, so "S256" and "s256" compare equal.
std::string lowerAscii(std::string text)
{
    for (char& c : text)
        if (c >= 'A' && c <= 'Z')
            c = static_cast<char>(c - 'A' + 'a');
    return text;
}

// `length` characters of the alphabet from the OS random source, without
// bias (bytes from 252 up are drawn again). False when the source failed.
bool randomText(size_t length, std::string& out)
{
    // Each round draws 64 bytes and keeps those below 252, so one round normally fills a
    // 32-character state. The raw bytes of each round are wiped. On a source failure, `out` may
    // hold a partial text, which the callers clear.
    out.clear();
    uint8_t buffer[64];
    while (out.size() < length) {
        if (platform::hostInfo().randomBytes(buffer, sizeof buffer) != 0)
            return false;
        for (const uint8_t byte : buffer)
            if (byte < 252 && out.size() < length)
                out += kAlphabet[byte % kAlphabetSize];
        OPENSSL_cleanse(buffer, sizeof buffer);
    }
    return true;
}

// The process-wide state value and code verifier.
struct SsoSecrets {
    // Guards both strings; the accessors below return copies taken under this lock.
    std::mutex mutex;
    std::string state;
    std::string verifier;
};

SsoSecrets& secrets()
{
    static SsoSecrets values;
    return values;
}

// A new state value for every attempt: a redirect of an earlier attempt, or
// one that someone else started, never matches.
bool stateValue(std::string& out)
{
    SsoSecrets& kept = secrets();
    std::lock_guard<std::mutex> guard(kept.mutex);
    // A failed draw clears the stored state, so no earlier value is left to match a redirect.
    if (!randomText(kStateLength, kept.state)) {
        kept.state.clear();
        return false;
    }
    out = kept.state;
    return true;
}

// A new code verifier for every attempt.
bool codeVerifier(size_t length, std::string& out)
{
    SsoSecrets& kept = secrets();
    std::lock_guard<std::mutex> guard(kept.mutex);
    // std::string::clear inside randomText would not zero the old characters, so the previous
    // verifier is wiped here first.
    OPENSSL_cleanse(kept.verifier.data(), kept.verifier.size());
    if (!randomText(length, kept.verifier)) {
        kept.verifier.clear();
        return false;
    }
    out = kept.verifier;
    return true;
}

// The login window's stop: manual reset.
platform::Event& browserStop()
{
    // With manual reset, a set stop stays set for every waiter until ClearBrowserSignOnStop resets
    // it.
    static platform::Event event(platform::Event::Reset::Manual);
    return event;
}

// The text of the object that follows `key` (braces balanced), or "".
std::string objectText(const std::string& json, const std::string& key)
{
    const size_t at = json.find("\"" + key + "\"");
    if (at == std::string::npos)
        return {};
    // The search for "{" starts just past the quoted key.
    const size_t open = json.find('{', at + key.size() + 2);
    if (open == std::string::npos)
        return {};
    // Braces inside strings are ignored, and a backslash skips the next character. For
    // "k":{"a":"}","b":{}} the result is {"a":"}","b":{}}. An absent key or unbalanced braces give
    // "".
    int depth = 0;
    bool quoted = false;
    for (size_t i = open; i < json.size(); ++i) {
        const char c = json[i];
        if (quoted) {
            if (c == '\\')
                ++i;
            else if (c == '"')
                quoted = false;
        } else if (c == '"') {
            quoted = true;
        } else if (c == '{') {
            ++depth;
        } else if (c == '}' && --depth == 0) {
            return json.substr(open, i - open + 1);
        }
    }
    return {};
}

QueryParam paramOf(const std::string& json, const std::string& key)
{
    // A missing object yields an empty key and value, which appendPair later skips.
    const std::string object = objectText(json, key);
    return QueryParam{JsonGetString(object, "key"), JsonGetString(object, "value")};
}

void appendPair(std::string& query, const std::string& key, const std::string& value)
{
    // A pair is added only when both parts are non-empty. The trailing "&" is trimmed by
    // BuildAuthorizationUrl.
    if (!key.empty() && !value.empty())
        query += key + "=" + value + "&";
}

void replaceAll(std::string& text, const std::string& from, const std::string& to)
{
    // The search resumes after the inserted text, so a replacement that contains `from` is not
    // rescanned.
    for (size_t at = 0; (at = text.find(from, at)) != std::string::npos; at += to.size())
        text.replace(at, from.size(), to);
}

void fail(LoginContext& context, uint32_t code, std::string message, int64_t lParam = 0)
{
    EndOuterSignIn(context, "Browser sign-on", code, std::move(message), lParam);
}

}  // namespace

// Records the result in the context, logs it at error level, and posts kLoginResultMsg with `code`
// and `lParam`.
void EndOuterSignIn(LoginContext& context, const char* signIn, uint32_t code, std::string message, int64_t lParam)
{
    context.resultCode = code;
    context.message = std::move(message);
    ClientLog::write(format("%s ended with %u %s", signIn, code, context.message.c_str()), LogLevel::Error);
    context.lastNotice = code;
    if (context.notifyWindow)
        context.notifyWindow->post(platform::Message{kLoginResultMsg, code, lParam});
}

void TellOuterSignInStep(LoginContext& context, uint32_t code, bool sendIt)
{
    context.lastNotice = code;
    if (!context.notifyWindow)
        return;
    // `sendIt` chooses send over post for the step notice.
    if (sendIt)
        context.notifyWindow->send(platform::Message{kLoginResultMsg, code, {}});
    else
        context.notifyWindow->post(platform::Message{kLoginResultMsg, code, {}});
}

// Re-login with the token of an earlier sign-on.
void OuterTokenLogin(const std::string& serial, LoginContext& context, CHttpClient& client)
{
    // Re-uses the account saved as "ThirdUser" and the saved auth token header. The reply goes
    // through HandleLoginReply as an outer login, and its poll outputs are discarded.
    LoginState& state = loginState();
    state.otpLogin = settings().readInt("OtpToken", 0) != 0;
    const std::string account = settings().readBinaryText("ThirdUser");
    std::string body = format("{\"customerId\":%s,\"accountName\":\"%s\", \"support2FA\":false, "
                              "\"supportPollByRequestId\":false, \"agreeToPrivacy\":%s, \"automaticLogin\":%s}",
                              context.customerId.c_str(), JsonEscape(account).c_str(),
                              boolText(state.agreeToPrivacy.load()), boolText(context.autoLoginOuter));
    AppendTraceInfo(body, serial);
    std::string reply;
    uint32_t status = 0;
    const uint32_t error =
        client.Post(context.authUrl, body, reply, status, context.customerId, serial, true,
                    OrchestratorEndpoint::AuthTokenHeader(context.authToken),
                    std::string(OrchestratorEndpoint::kTypeHeader), OrchestratorEndpoint::MobileVersionHeader());
    std::string requestIdForPoll;
    bool pollAgain = false;
    HandleLoginReply(error, status, reply, true, context, requestIdForPoll, pollAgain, client);
}

bool OuterTokenLoginApplies(const LoginContext& context)
{
    // All five must hold: a token, a stored outer account, unedited credentials, an outer method
    // used last time, and no customer confirmation.
    const LoginState& state = loginState();
    return !context.authToken.empty() && !settings().readBinaryText("ThirdUser").empty() &&
           !state.credentialsEdited.load() && state.lastLoginOuter.load() && !state.customerConfirmed.load();
}

void ClearBrowserSignOnStop() { browserStop().reset(); }

std::string AwaitBrowserRedirect(LoginContext& context, const std::string& address, const char* signIn)
{
    // The mailbox is opened before the address is handed to the browser.
    RedirectMailbox& mailbox = redirectMailbox();
    mailbox.open();
    TellOuterSignInStep(context, kSsoBrowserOpened, false);
    if (!platform::isWebAddress(address))
        ClientLog::write(format("%s: the sign-on address is not a web address (https or http) and is not opened",
                                signIn),
                         LogLevel::Error);
    if (const uint32_t openError = platform::addressOpener().open(address); openError != 0) {
        ClientLog::writeFormatDebug("Failed to open the address in a browser, error code %u", openError);
        EndOuterSignIn(context, signIn, kSsoBrowserFailed, "Failed to open browser to continue authentication");
        return {};
    }
    // Index 0 is the mailbox's arrival and index 1 is the window's stop.
    const int which = platform::Event::waitAny({&mailbox.arrived(), &browserStop()}, kSsoWaitLimitMs);
    // A stop returns empty without EndOuterSignIn, so no result message is posted.
    if (which == 1) {
        ClientLog::writeDebug("Login thread exit");
        return {};
    }
    if (which == platform::kWaitTimeout) {
        EndOuterSignIn(context, signIn, kSsoWaitFailed,
                       "The sign-in in the browser did not finish within 10 minutes, please try again");
        return {};
    }
    // Any other outcome of the wait is reported as a wait failure.
    if (which != 0) {
        ClientLog::writeResourceFormatDebug(kStrSsoWaitFailed, 0u);
        EndOuterSignIn(context, signIn, kSsoWaitFailed, "Error waiting for browser authentication result");
        return {};
    }

    // The arrival step is sent rather than posted.
    TellOuterSignInStep(context, kSsoRedirectArrived, true);
    // An empty redirect ends the attempt with kSsoEmptyCode.
    std::string redirect = mailbox.take();
    if (redirect.empty()) {
        EndOuterSignIn(context, signIn, kSsoEmptyCode, "The length of auth code is 0");
        return {};
    }
    // The redirect carries the authorization code: only its shape is logged.
    ClientLog::writeDebug(format("%s: the redirect arrived (%zu characters)", signIn, redirect.size()));
    return redirect;
}

std::string BuildAuthorizationUrl(const std::string& authorizationCodeUrl, bool pkce,
                                  const QueryParam& codeChallengeParam, const std::string& state,
                                  const std::string& reqQuery, const QueryParam& clientIdParam,
                                  const QueryParam& redirectUriParam, const QueryParam& stateParam,
                                  const QueryParam& scopeParam, const std::string& challenge)
{
    // Without an authorization address the result is "", which LoginWithBrowser reports as
    // unconfigured.
    if (authorizationCodeUrl.empty())
        return {};
    std::string address = authorizationCodeUrl;
    if (address.back() != '?')
        address += '?';

    std::string query;
    // reqQuery is cut at each "}" as in auth_config's splitObjects. Pieces without a key and a
    // value add nothing.
    for (size_t start = 0; start < reqQuery.size();) {
        const size_t end = reqQuery.find('}', start);
        const std::string object = reqQuery.substr(start, end == std::string::npos ? end : end - start) + "}";
        appendPair(query, JsonGetString(object, "key"), JsonGetString(object, "value"));
        if (end == std::string::npos)
            break;
        start = end + 1;
    }
    // Query order: the reqQuery pairs, the challenge (PKCE only), then client ID, redirect URI,
    // state and scope. For example, response_type=code&client_id=abc.
    if (pkce)
        appendPair(query, codeChallengeParam.key, codeChallengeParam.value);
    for (const QueryParam* param : {&clientIdParam, &redirectUriParam, &stateParam, &scopeParam})
        appendPair(query, param->key, param->value);
    if (!query.empty() && query.back() == '&')
        query.pop_back();

    // Placeholders are replaced only after the whole query is joined. The joined query is then
    // escaped as a single text.
    replaceAll(query, "%redireuri", kSsoRedirectUri);
    if (pkce)
        replaceAll(query, "%codechallenge", challenge);
    replaceAll(query, "%state", state);
    return address + UrlEscape(query);
}

// The first value of `key`, or "" when it is absent.
std::string RedirectParameter(const std::string& redirect, const std::string& key)
{
    std::string value;
    RedirectParameterCount(redirect, key, &value);
    return value;
}

size_t RedirectParameterCount(const std::string& redirect, const std::string& key, std::string* first)
{
    size_t count = 0;
    const size_t query = redirect.find('?');
    // Without a "?" or with an empty key, the count is 0.
    if (key.empty() || query == std::string::npos)
        return 0;
    size_t start = query + 1;
    // Only the query counts: the part from "#" on is excluded.
    const size_t end = std::min(redirect.find('#', start), redirect.size());
    // Uses `<=` so the last pair, which ends at `end`, is read. In cb?state=A&code=1&state=A,
    // "state" counts 2 and `first` is "A".
    while (start <= end) {
        size_t stop = redirect.find('&', start);
        if (stop == std::string::npos || stop > end)
            stop = end;
        const std::string_view pair(redirect.data() + start, stop - start);
        const size_t equals = pair.find('=');
        if (pair.substr(0, equals) == key) {
            if (count == 0 && first) {
                // A name without "=" counts, with an empty value. Only %20 and %27 are decoded;
                // other escapes remain.
                std::string value(equals == std::string_view::npos ? std::string_view() : pair.substr(equals + 1));
                replaceAll(value, "%20", " ");
                replaceAll(value, "%27", "'");
                *first = std::move(value);
            }
            ++count;
        }
        start = stop + 1;
    }
    return count;
}

// Wakes AwaitBrowserRedirect with index 1, and stays set until the next attempt clears it.
void StopBrowserSignOn() { browserStop().set(); }

std::string SsoStateValue()
{
    std::lock_guard<std::mutex> guard(secrets().mutex);
    return secrets().state;
}

std::string SsoCodeVerifier()
{
    std::lock_guard<std::mutex> guard(secrets().mutex);
    return secrets().verifier;
}

// Runs one browser sign-on attempt. It takes the token re-login when that applies, otherwise it
// fetches the provider's configuration and builds the authorization address with a fresh state
// and, under PKCE, a fresh verifier. It then waits for the redirect, checks its state, and
// exchanges the code at `context.authUrl`.
void LoginWithBrowser(const std::string& ssoConfigUrl, const std::string& identityProvider,
                      const std::string& serial, LoginContext& context)
{
    LoginState& state = loginState();
    ClearBrowserSignOnStop();  // a stop was meant for an earlier attempt
    state.selectedIdentityProvider.set(identityProvider);
    CHttpClient client;

    if (OuterTokenLoginApplies(context)) {
        OuterTokenLogin(serial, context, client);
        return;
    }

    const int32_t view = EffectiveView(context);
    // In these views the OTP login flag is cleared before the attempt.
    if (view == kViewCustomer || view == kViewPassword || view == kViewOuterChoice ||
        view == kViewPasswordWithOuter || view == kViewOrganisation)
        state.otpLogin = false;
    const std::string request = format("{\"customerId\":%s, \"identityProvider\":\"%s\"}",
                                       context.customerId.c_str(), JsonEscape(identityProvider).c_str());
    ClientLog::writeDebug(request);
    std::string reply;
    uint32_t status = 0;
    const uint32_t error = client.Post(ssoConfigUrl, request, reply, status, context.customerId, serial, true,
                                       std::string(OrchestratorEndpoint::kTypeHeader));
    // A failed configuration request goes to ReportLoginFailure, not EndOuterSignIn.
    if (error != 0 || status != 200) {
        ReportLoginFailure(reply, error, status, context);
        return;
    }

    ClientLog::writeDebug("Third party auth param:" + reply);
    const std::string authCodeConfig = objectText(reply, "authCodeConfig");
    const QueryParam clientIdParam = paramOf(reply, "clientIdParam");
    const bool pkce = JsonGetBool(reply, "pkceEnable", false);
    const bool s256 = lowerAscii(JsonGetString(reply, "codeChallengeMethod")) == "s256";
    const int32_t codeLength = JsonGetInt(reply, "codeLength", kDefaultCodeLength);
    const QueryParam codeChallengeParam = paramOf(reply, "codeChallengeParam");
    const QueryParam redirectUriParam = paramOf(reply, "redirectUriParam");
    const std::string authorizationCodeUrl = JsonGetString(authCodeConfig, "authorizationCodeUrl");
    const QueryParam scopeParam = paramOf(authCodeConfig, "scopeParam");
    const QueryParam stateParam = paramOf(authCodeConfig, "stateParam");
    const std::string responseCodeKey = JsonGetString(authCodeConfig, "responseCodeKey");
    const std::string responseErrorKey = JsonGetString(authCodeConfig, "responseErrorKey");
    const std::string reqQuery = JsonGetArrayText(authCodeConfig, "reqQuery");
    ClientLog::writeDebug("authCodeConfig:" + authCodeConfig);
    ClientLog::writeDebug("authCodeKey:" + responseCodeKey);

    // Both the authorization address and the name of the code parameter are required.
    if (authorizationCodeUrl.empty() || responseCodeKey.empty()) {
        fail(context, kSsoNotConfigured, "Some necessary parameters are not configured");
        return;
    }
    std::string stateText;
    if (!stateValue(stateText)) {
        fail(context, kSsoBrowserFailed, "Failed to open browser to continue authentication");
        return;
    }

    std::string verifier;
    std::string address;
    if (!pkce) {
        address = BuildAuthorizationUrl(authorizationCodeUrl, false, codeChallengeParam, stateText, reqQuery,
                                        clientIdParam, redirectUriParam, stateParam, scopeParam, "");
    } else {
        ClientLog::writeDebug("Enable PKCE");
        if (codeLength > kMaxCodeVerifierLength) {
            // The rejected length travels as the message's lParam.
            fail(context, kSsoIllegalPkce, "Illegal PKCE parameter, code length exceeds 128", codeLength);
            return;
        }
        std::string challenge;
        // A negative length is taken as 0. With S256 the challenge is the verifier's SHA-256 in
        // base64url; otherwise the challenge is the verifier itself.
        if (codeVerifier(static_cast<size_t>(std::max(codeLength, 0)), verifier))
            challenge = s256 ? Sha256Base64Url(verifier) : verifier;
        if (challenge.empty()) {
            fail(context, kSsoIllegalPkce, "Illegal code challenge value");
            return;
        }
        address = BuildAuthorizationUrl(authorizationCodeUrl, true, codeChallengeParam, stateText, reqQuery,
                                        clientIdParam, redirectUriParam, stateParam, scopeParam, challenge);
    }
    if (address.empty()) {
        fail(context, kSsoNotConfigured, "The length of request url is 0");
        return;
    }
    // The state is always asked for: where the configuration does not place
    // it, it goes in as the standard "state" parameter.
    const bool stateAsked = reqQuery.find("%state") != std::string::npos ||
                            stateParam.key.find("%state") != std::string::npos ||
                            stateParam.value.find("%state") != std::string::npos;
    if (!stateAsked)
        address += std::string(address.back() == '?' ? "" : "&") + "state=" + stateText;

    // A plain challenge is the verifier itself: it stays out of the log.
    ClientLog::writeDebug("Auth code request URL:" +
                          (pkce && !s256 ? std::string("(with a plain code challenge, not logged)") : address));
    std::string redirect = AwaitBrowserRedirect(context, address, "Browser sign-on");
    if (redirect.empty())
        return;

    // Exactly one "state" parameter, equal to this attempt's: a redirect of
    // another attempt, or one injected with a code of someone else's, stops here.
    std::string returnedState;
    if (RedirectParameterCount(redirect, "state", &returnedState) != 1 || returnedState != stateText) {
        // The redirect may hold the authorization code, so it is wiped before failing.
        OPENSSL_cleanse(redirect.data(), redirect.size());
        fail(context, kSsoStateMismatch, "");
        return;
    }

    if (RedirectParameterCount(redirect, responseCodeKey) == 0) {
        ClientLog::writeDebug("authCodeKey:" + responseCodeKey);
        // The reason is taken first from the parameter named by responseErrorKey, then from the
        // numbered text, then from the built-in words. It goes out through SendNotice with the
        // reason as text.
        std::string reason = RedirectParameter(redirect, responseErrorKey);
        if (reason.empty())
            reason = numberedText(kStrSsoNoCode).value_or("no authorization code");
        OPENSSL_cleanse(redirect.data(), redirect.size());
        context.resultCode = kSsoAuthFailed;
        context.message = "Authentication failed(" + reason + ")";
        ClientLog::write(context.message, LogLevel::Error);
        SendNotice(context, kLoginResultMsg, kSsoAuthFailed, reason);
        return;
    }
    std::string code = RedirectParameter(redirect, responseCodeKey);
    OPENSSL_cleanse(redirect.data(), redirect.size());
    // This happens when the code parameter is present with an empty value.
    if (code.empty()) {
        fail(context, kSsoEmptyCode, "The length of auth code is 0");
        return;
    }

    const std::string agree = boolText(state.agreeToPrivacy.load());
    // The verifier is sent unescaped because it is drawn only from kAlphabet. The code and
    // identity provider are JSON-escaped.
    std::string body =
        pkce ? format("{\"authorizationCode\":\"%s\",\"redirectUri\":\"%s\",\"codeVerifier\":\"%s\",\"customerId\":%s,"
                      "\"identityProvider\":\"%s\", \"support2FA\":false, \"supportPollByRequestId\":false,"
                      "\"agreeToPrivacy\":%s}",
                      JsonEscape(code).c_str(), kSsoRedirectUri, verifier.c_str(), context.customerId.c_str(),
                      JsonEscape(identityProvider).c_str(), agree.c_str())
             : format("{\"authorizationCode\":\"%s\",\"redirectUri\":\"%s\",\"customerId\":%s,"
                      "\"identityProvider\":\"%s\", \"support2FA\":false, \"supportPollByRequestId\":false,"
                      "\"agreeToPrivacy\":%s}",
                      JsonEscape(code).c_str(), kSsoRedirectUri, context.customerId.c_str(),
                      JsonEscape(identityProvider).c_str(), agree.c_str());
    // The code, verifier and later the request body are wiped once they are no longer needed. The
    // reply is handled as an outer login.
    OPENSSL_cleanse(code.data(), code.size());
    OPENSSL_cleanse(verifier.data(), verifier.size());
    AppendTraceInfo(body, serial);
    reply.clear();
    status = 0;
    const uint32_t exchangeError =
        client.Post(context.authUrl, body, reply, status, context.customerId, serial, true, "",
                    std::string(OrchestratorEndpoint::kTypeHeader), OrchestratorEndpoint::MobileVersionHeader());
    OPENSSL_cleanse(body.data(), body.size());
    std::string requestIdForPoll;
    bool pollAgain = false;
    HandleLoginReply(exchangeError, status, reply, true, context, requestIdForPoll, pollAgain, client);
}

}  // namespace vt
