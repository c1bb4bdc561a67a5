// The orchestrator's credential key: an RSA key pair made at start. The
// public half is handed out as Base64 DER (SubjectPublicKeyInfo); encrypted
// login fields come back as that key text, ":", and the Base64 cipher text of
// the secret, a line feed and the client's time in milliseconds.
//
// Making a 2048-bit key takes a second or more on a busy machine, so it is
// made on a thread of its own while the server starts; the first request
// that needs the key waits for it.
#pragma once

#include <openssl/evp.h>

#include <condition_variable>
#include <cstdint>
#include <mutex>
#include <string>
#include <thread>

namespace vt::orchsim {

// "rsaType" of a request body: the padding the client used.
enum RsaType : int {
    kRsaPkcs1 = 0,
    kRsaOaepSha256 = 1,
};

enum class OpenResult {
    Ok,
    Malformed,     // not "key:cipher", or the cipher is not Base64
    UnknownKey,    // encrypted for another key than ours
    Undecryptable, // the padding or the cipher is wrong
    NoTimestamp,   // no line feed and decimal time after the secret
    Stale,         // the time is further from ours than allowed
};

class CredentialKey {
public:
    explicit CredentialKey(int bits = 2048);
    ~CredentialKey();
    CredentialKey(const CredentialKey&) = delete;
    CredentialKey& operator=(const CredentialKey&) = delete;

    const std::string& publicKeyText() const;

    // Opens one encrypted field. On Ok `secret` holds the text the client
    // encrypted, before its line feed and time.
    OpenResult open(const std::string& field, RsaType type, int64_t nowMs, int64_t maxSkewMs,
                    std::string& secret) const;

private:
    void generate(int bits);
    EVP_PKEY* waitForKey() const;

    mutable std::mutex mutex_;
    mutable std::condition_variable made_;
    bool done_ = false;
    EVP_PKEY* key_ = nullptr;
    std::string publicKeyText_;
    std::thread maker_;
};

const char* describe(OpenResult result);

} // namespace vt::orchsim
