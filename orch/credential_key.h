// The orchestrator's RSA public key and the padding negotiated with it.
// Passwords and verification codes travel encrypted whenever the
// orchestrator offers a key: each secret field becomes "<key>:<Base64 cipher
// text>" of the secret, a line feed and the time in milliseconds since 1970.
// The padding is RSA-OAEP with SHA-256 unless the setting
// "EnableEcbPublicKey" is 0 or a key reply's "rsaType" list lacks 1; then it
// is PKCS #1 v1.5 for the rest of the process. Bodies send the choice as
// "rsaType" (1 or 0).
//
// Threads: key requests run on the login, password-reset or account-page
// worker that needs them and block on the network. The key and the padding
// are one value replaced as a whole: a reader always gets a matching pair.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

namespace vt::platform {
class MessageTarget;
}

namespace vt {

// Numbered texts of the key request.
inline constexpr uint32_t kStrCodeFailed = 410;       // "%d": a failure code for the window
inline constexpr uint32_t kStrPublicKeyFailed = 1117;  // the key request failed (log)
inline constexpr uint32_t kStrEncryptOaep = 1599;     // encrypting with OAEP (log)

struct CredentialKey {
    std::string publicKey;  // Base64 DER public key; "" while none was fetched
    bool oaep = true;      // RSA-OAEP-SHA256; false: PKCS #1 v1.5
    int rsaType() const { return oaep ? 1 : 0; }
};

// What a key request needs from the login or password-reset attempt that
// makes it (the fields of the same names in its login context), and where it
// leaves a failure.
struct KeyRequestContext {
    std::string authUrl;                             // the attempt's orchestrator address; "" uses "AuthUrl"
    std::string customerId;                          // sent as "customerId:"
    platform::MessageTarget* notifyWindow = nullptr;  // receives the login result 1026
    uint32_t resultCode = 0;                         // out: the code of a failure
    std::string message;                             // out: its text
};

// Start-up: forgets the key and takes the padding from "EnableEcbPublicKey"
// (default 1, non-zero: OAEP). Without a call this happens on first use.
void ResetCredentialKey();

// The current pair. Fields of one request body should all be encrypted
// with one snapshot, and its rsaType() goes into the same body.
CredentialKey CurrentCredentialKey();

// Fetches the key from `path` ("s/mobile/pubkey/obtain") below the base
// address of the context's address (or of "AuthUrl"). On failure the
// context gets the code and text and its window the login result.
bool ObtainPublicKey(std::string_view path, KeyRequestContext& context);

// The same with the stored "CustomerId", below `baseAddress` when it is
// non-empty; a failure is only logged.
bool ObtainPublicKeyQuiet(std::string_view path, std::string_view baseAddress = {});

// The encrypted field of `secret`, or "" when no key is known or the
// encryption fails (callers then send the plain form).
std::string EncryptCredential(std::string_view secret);
std::string EncryptCredential(const CredentialKey& key, std::string_view secret);

}  // namespace vt
