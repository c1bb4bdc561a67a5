/*
 * Holds the process-wide orchestrator key with its padding choice, fetches a new key over HTTP and
 * encrypts secrets with it. The pair in g_key starts lazily from the "EnableEcbPublicKey" setting
 * and is replaced as a whole under g_keyMutex, either by ResetCredentialKey or after a successful
 * key reply, while CurrentCredentialKey copies it under the same lock. ObtainPublicKey and
 * ObtainPublicKeyQuiet share requestKey and differ in where the address and customer ID come from
 * and how a failure is reported. EncryptCredential uses one snapshot to build "<key>:<cipher>".
 */
#include "orch/credential_key.h"

#include <openssl/crypto.h>

#include <chrono>
#include <mutex>
#include <optional>

#include "core/client_log.h"
#include "core/crypto.h"
#include "core/host_facts.h"
#include "core/json_reader.h"
#include "core/settings_store.h"
#include "core/string_table.h"
#include "core/text.h"
#include "orch/http_client.h"
#include "orch/orchestrator_endpoint.h"
#include "orch/server_result.h"
#include "platform/clock.h"
#include "platform/message_target.h"

namespace vt {

namespace {

// Message number of the login result that notify hands to the window.
constexpr uint32_t kMsgLoginResult = platform::kWmUser + 2;

std::mutex g_keyMutex;
std::optional<CredentialKey> g_key;  // guarded by g_keyMutex; empty until first use

CredentialKey startKey()
{
    // No key yet; OAEP stays on unless the setting reads 0, and a missing setting counts as 1.
    return CredentialKey{{}, settings().readInt("EnableEcbPublicKey", 1) != 0};
}

// Caller must hold g_keyMutex; g_key is filled on first use, so the setting is read once until a
// reset.
CredentialKey& keyLocked()
{
    if (!g_key)
        g_key = startKey();
    return *g_key;
}

struct KeyReply {
    uint32_t result = 0;
    uint32_t status = 0;
    std::string body;
    // Success needs both a transport result of 0 and HTTP 200.
    bool succeeded() const { return result == 0 && status == 200; }
};

// Steps shared by both key requests: the URL, the request, and on success
// the new key (and the padding it allows).
KeyReply requestKey(std::string_view path, std::string_view authUrl, std::string_view baseAddress,
                    const std::string& customerId)
{
    // A non-empty baseAddress wins; otherwise the base of authUrl, or of the stored "AuthUrl" when
    // that is empty too.
    std::string base(baseAddress);
    if (base.empty()) {
        std::string address(authUrl);
        if (address.empty()) {
            ClientLog::writeDebug("Warning! get public key with url in registry");
            address = OrchestratorEndpoint::StoredAuthUrl();
        }
        base = OrchestratorEndpoint::BaseAddress(address);
    }
    const std::string url = OrchestratorEndpoint::JoinServicePath(base, path);
    ClientLog::writeFormatDebug("Begin to get public key: url: %s", LoggableUrl(url).c_str());

    KeyReply reply;
    CHttpClient client;
    // Empty body; the body and status are kept even on failure so the callers can report them.
    reply.result = client.Post(url, "", reply.body, reply.status, customerId, HostFacts::GetSerial(), true);
    if (!reply.succeeded())
        return reply;

    const std::string publicKey = JsonGetString(reply.body, "key");
    ClientLog::writeFormatDebug("Get public key successfully. key: %s", publicKey.c_str());
    // The lock is taken only after the blocking Post, so readers of the key never wait on the
    // network.
    std::lock_guard<std::mutex> guard(g_keyMutex);
    // The new key keeps the current padding choice, so a reply can turn OAEP off but never back
    // on.
    CredentialKey next{publicKey, keyLocked().oaep};
    // Once off, OAEP stays off for the run; the reply is asked only while it is on.
    if (next.oaep && JsonGetArrayText(reply.body, "rsaType").find('1') == std::string::npos) {
        // The "rsaType" text is searched for the character '1': e.g. [0,1] keeps OAEP, [0] turns
        // it off.
        ClientLog::writeDebug("The orchestrator does not offer RSA-OAEP; PKCS #1 v1.5 from now on");
        next.oaep = false;
    }
    g_key = std::move(next);
    return reply;
}

void notify(platform::MessageTarget* window, uint32_t code, std::optional<std::string> text)
{
    // Without a window the failure stays only in the context.
    if (!window)
        return;
    platform::Message message{kMsgLoginResult, code, {}};
    if (text) {
        // The text travels with the message, which is delivered synchronously.
        message.payload = std::move(*text);
        window->send(std::move(message));
    } else {
        // Without a text only the code is posted, and the call does not wait for delivery.
        window->post(std::move(message));
    }
}

}  // namespace

void ResetCredentialKey()
{
    // The setting is read before the lock is taken, so the store read happens outside the mutex.
    CredentialKey fresh = startKey();
    std::lock_guard<std::mutex> guard(g_keyMutex);
    g_key = std::move(fresh);
}

CredentialKey CurrentCredentialKey()
{
    std::lock_guard<std::mutex> guard(g_keyMutex);
    // Returns a copy taken under the lock; a later replacement does not change it.
    return keyLocked();
}

bool ObtainPublicKey(std::string_view path, KeyRequestContext& context)
{
    // No base address, so the URL comes from context.authUrl or the stored "AuthUrl".
    const KeyReply reply = requestKey(path, context.authUrl, {}, context.customerId);
    if (reply.succeeded())
        return true;

    ClientLog::writeResourceDebug(kStrPublicKeyFailed);
    ClientLog::writeDebug(reply.body);
    // `kind` stays Status unless FailureText sets another kind.
    FailureKind kind = FailureKind::Status;
    std::string text = ServerResult::FailureText(reply.result, reply.status, reply.body, &kind);
    switch (kind) {
    case FailureKind::ServerText:
        context.resultCode = reply.status;
        context.message = text;
        // The server's own text goes to the window with the message.
        notify(context.notifyWindow, reply.status, std::move(text));
        break;
    case FailureKind::UnknownCode:
        context.resultCode = reply.status;
        context.message = ServerResult::UnknownCodeTextSigned(static_cast<int32_t>(reply.status));
        notify(context.notifyWindow, reply.status, std::nullopt);
        break;
    // A transport failure reports the transport result, not the HTTP status.
    case FailureKind::Transport:
        context.resultCode = reply.result;
        context.message = std::move(text);
        notify(context.notifyWindow, reply.result, std::nullopt);
        break;
    case FailureKind::Status: {
        context.resultCode = reply.status;
        context.message = std::move(text);
        std::optional<std::string> shown;
        // The window gets the status formatted into text 410; if that text is missing, only the
        // code is posted.
        if (const auto pattern = numberedText(kStrCodeFailed))
            shown = format(pattern->c_str(), static_cast<int32_t>(reply.status));
        notify(context.notifyWindow, reply.status, std::move(shown));
        break;
    }
    }
    return false;
}

bool ObtainPublicKeyQuiet(std::string_view path, std::string_view baseAddress)
{
    // Empty authUrl: an empty baseAddress falls back to the stored "AuthUrl".
    const KeyReply reply = requestKey(path, {}, baseAddress, settings().readProtectedString("CustomerId"));
    if (!reply.succeeded())
        ClientLog::writeFormatDebug("Failed to get public key, error code:%u, status:%u", reply.result, reply.status);
    return reply.succeeded();
}

std::string EncryptCredential(std::string_view secret)
{
    return EncryptCredential(CurrentCredentialKey(), secret);
}

std::string EncryptCredential(const CredentialKey& key, std::string_view secret)
{
    // No key fetched yet: "" tells the caller to send the plain form.
    if (key.publicKey.empty())
        return {};
    const auto millis =
        std::chrono::duration_cast<std::chrono::milliseconds>(platform::clock().wallNow().time_since_epoch()).count();
    std::string plain(secret);
    plain += '\n';
    // E.g. secret "pw" at 1234 ms gives "pw\n1234" before encryption.
    plain += std::to_string(static_cast<long long>(millis));
    std::string cipher;
    if (key.oaep) {
        ClientLog::writeResourceDebug(kStrEncryptOaep);
        cipher = RsaEncryptOaepSha256(plain, key.publicKey);
    } else {
        cipher = RsaEncryptPkcs1(plain, key.publicKey);
    }
    // The plain text is wiped whether or not the encryption succeeded.
    OPENSSL_cleanse(plain.data(), plain.size());
    if (cipher.empty())
        return {};
    return key.publicKey + ":" + cipher;
}

}  // namespace vt
