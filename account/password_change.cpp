/*
 * Sends a password change to the orchestrator and turns the outcome into page messages for two
 * callers. sendChange reads the stored session token and falls back to the stored customer ID and
 * auth URL when the request leaves them empty. It then tries to obtain the credential key, builds
 * the body with PasswordChangeBody and posts it with the token, type, customerId and serial header
 * lines. ChangePasswordForced reports success or a missing token itself and leaves every other
 * failure to ReportRequestFailure. ChangePasswordFromSettings maps refusals carrying a "message"
 * to codes of its own.
 */
#include "account/password_change.h"

#include <openssl/crypto.h>

#include "account/account_messages.h"
#include "account/request_failure.h"
#include "core/client_log.h"
#include "core/host_facts.h"
#include "core/json_reader.h"
#include "core/secret_mask.h"
#include "core/settings_store.h"
#include "core/text.h"
#include "core/text_escape.h"
#include "orch/credential_key.h"
#include "orch/http_client.h"
#include "orch/orchestrator_endpoint.h"
#include "orch/server_result.h"

namespace vt {

namespace {

constexpr std::string_view kPublicKeyPath = "s/mobile/pubkey/obtain";

// One change attempt. noToken means no request was sent, so callers check it before result and
// status, which then stay 0.
struct Exchange {
    uint32_t result = 0;
    uint32_t status = 0;
    std::string reply;
    bool noToken = false;
};

// OPENSSL_cleanse overwrites the bytes in a way the compiler may not drop as a dead store. The
// string's size is left unchanged.
void wipe(std::string& secret) { OPENSSL_cleanse(secret.data(), secret.size()); }

Exchange sendChange(const PasswordChange& change)
{
    Exchange exchange;
    const std::string token = settings().readProtectedString("AuthToken");
    // Without a token nothing else is done: no key request and no POST.
    if (token.empty()) {
        exchange.noToken = true;
        return exchange;
    }
    const std::string customerId =
        change.customerId.empty() ? settings().readProtectedString("CustomerId") : change.customerId;
    const std::string authUrl = change.authUrl.empty() ? OrchestratorEndpoint::StoredAuthUrl() : change.authUrl;
    const std::string base = OrchestratorEndpoint::BaseAddress(authUrl);

    // The key stays default-constructed when it cannot be obtained. PasswordChangeBody then
    // decides between the encrypted and the plain body.
    CredentialKey key;
    if (ObtainPublicKeyQuiet(kPublicKeyPath, base))
        key = CurrentCredentialKey();
    std::string body = PasswordChangeBody(key, change.oldPassword, change.newPassword);
    ClientLog::writeDebug("Change password: " + MaskSecrets(body));

    CHttpClient client;
    exchange.result = client.PostWithHeaders(
        OrchestratorEndpoint::ApiUrl(authUrl, kChangePasswordPath), body, exchange.reply, exchange.status,
        {OrchestratorEndpoint::AuthTokenHeader(token), std::string(OrchestratorEndpoint::kTypeHeader),
         "customerId:" + customerId, "sn:" + HostFacts::GetSerial()});
    // The body may hold the escaped passwords in plain form, so it is wiped as soon as the POST
    // returns.
    wipe(body);
    ClientLog::writeFormatDebug("Change password result:%u, status:%u", exchange.result, exchange.status);
    return exchange;
}

}  // namespace

// The passwords are escaped before they are encrypted, so the ciphers are of the JSON-escaped
// text. rsaType appears only in the encrypted body, and an empty cipher on either side selects the
// plain one.
std::string PasswordChangeBody(const CredentialKey& key, std::string_view oldPassword, std::string_view newPassword)
{
    std::string oldText = JsonEscape(StripControlChars(oldPassword));
    std::string newText = JsonEscape(StripControlChars(newPassword));
    std::string oldCipher = EncryptCredential(key, oldText);
    std::string newCipher = EncryptCredential(key, newText);
    std::string body;
    if (!oldCipher.empty() && !newCipher.empty())
        body = format(R"({"oldEncryptPassword":"%s","newEncryptPassword":"%s","rsaType":%d})", oldCipher.c_str(),
                      newCipher.c_str(), key.rsaType());
    else
        body = format(R"({"oldPassword":"%s","newPassword":"%s"})", oldText.c_str(), newText.c_str());
    wipe(oldText);
    wipe(newText);
    return body;
}

uint32_t ChangePasswordForced(platform::MessageTarget* page, const PasswordChange& change)
{
    const Exchange exchange = sendChange(change);
    if (exchange.noToken) {
        ClientLog::write("No session token for the password change", LogLevel::Error);
        if (page)
            page->post(platform::Message{kChangePassResultMsg, kChangeNoToken, {}});
        return kChangeNoToken;
    }
    // Success needs both a transport result of 0 and HTTP 200; any other status counts as a
    // failure.
    if (exchange.result == 0 && exchange.status == 200) {
        ClientLog::writeDebug("The password was changed");
        if (page)
            page->post(platform::Message{kChangePassResultMsg, 0, {}});
        return 0;
    }
    return ReportRequestFailure(page, kChangePassResultMsg, exchange.result, exchange.status, exchange.reply);
}

uint32_t ChangePasswordFromSettings(platform::MessageTarget* window, const PasswordChange& change)
{
    const Exchange exchange = sendChange(change);
    if (exchange.noToken) {
        if (window)
            window->post(platform::Message{kConnectionStatusMsg, kSettingsNoToken, {}});
        return kSettingsNoToken;
    }
    if (exchange.result == 0 && exchange.status == 200) {
        if (window)
            window->post(platform::Message{kSettingsChangePassMsg, 0, {}});
        return 0;
    }
    // A reply containing a "message" key is treated as a server refusal. Example: a reply with
    // "code" 401 and "invalidReasonCode" 3 reports 2, and a 401 without a reason reports 3. A
    // reply with "code" 400 and HTTP status 400 reports 400.
    if (exchange.reply.find("\"message\"") != std::string::npos) {
        ClientLog::writeResourceFormatDebug(kStrChangeRefused, exchange.result,
                                            MaskSecrets(exchange.reply).c_str(), exchange.status);
        std::string text = ServerResult::ErrorTextFromReply(exchange.reply);
        uint32_t code = exchange.status;
        if (JsonGetInt(exchange.reply, "code", 0) == 401) {
            switch (JsonGetInt(exchange.reply, "invalidReasonCode", 0)) {
            case 1: code = 1; break;
            case 3: code = 2; break;
            case 5: code = 4; break;
            default: code = 3; break;
            }
        }
        if (window) {
            if (!text.empty())
                window->send(platform::Message{kSettingsChangePassMsg, code, std::move(text)});
            else
                window->post(platform::Message{kSettingsChangePassMsg, code, {}});
        }
        return code;
    }
    // The transport result wins over the status. Example: result 0 with status 500 reports 500.
    const uint32_t code = exchange.result != 0 ? exchange.result : exchange.status;
    if (window)
        window->post(platform::Message{kSettingsChangePassMsg, code, {}});
    return code;
}

}  // namespace vt
