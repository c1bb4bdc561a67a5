/*
 * Makes an RSA key pair on a background thread and opens login fields encrypted with its public
 * half. The constructor starts the thread. generate stores the key and its Base64 DER text under
 * the mutex and wakes waiters, and waitForKey blocks every reader until then. open checks that the
 * field names this key and decrypts it with the padding the caller picked. It then splits off the
 * client's time and checks it against the allowed skew.
 */
#include "tools/orchsim/credential_key.h"

#include <openssl/rsa.h>
#include <openssl/x509.h>

#include <cstdio>
#include <cstdlib>
#include <stdexcept>
#include <vector>

#include "tools/orchsim/crypto_util.h"

namespace vt::orchsim {

// maker_ is declared after the mutex, condition variable and fields, so all of them are
// constructed before the thread starts running generate.
CredentialKey::CredentialKey(int bits) : maker_([this, bits] { generate(bits); }) {}

CredentialKey::~CredentialKey()
{
    // Joining first ensures generate has finished writing key_ before the key is freed.
    maker_.join();
    EVP_PKEY_free(key_);
}

void CredentialKey::generate(int bits)
{
    EVP_PKEY* key = EVP_RSA_gen(static_cast<unsigned int>(bits));
    std::string text;
    unsigned char* der = nullptr;
    // With a null buffer pointer, i2d_PUBKEY allocates the DER buffer itself and returns its
    // length; OPENSSL_free releases it whether or not encoding succeeded.
    const int length = key ? i2d_PUBKEY(key, &der) : 0;
    if (length > 0)
        text = base64Encode(std::string_view(reinterpret_cast<const char*>(der), static_cast<size_t>(length)));
    OPENSSL_free(der);
    if (text.empty()) {
        // Nothing can be encrypted for orchsim without its key.
        std::fprintf(stderr, "orchsim: the RSA key cannot be made\n");
        std::abort();
    }
    // done_ and both fields are set under the lock, so a reader woken by notify_all sees them
    // complete.
    std::lock_guard lock(mutex_);
    key_ = key;
    publicKeyText_ = std::move(text);
    done_ = true;
    made_.notify_all();
}

EVP_PKEY* CredentialKey::waitForKey() const
{
    std::unique_lock lock(mutex_);
    made_.wait(lock, [this] { return done_; });
    return key_;
}

const std::string& CredentialKey::publicKeyText() const
{
    waitForKey();
    return publicKeyText_;
}

OpenResult CredentialKey::open(const std::string& field, RsaType type, int64_t nowMs, int64_t maxSkewMs,
                               std::string& secret) const
{
    EVP_PKEY* key = waitForKey();
    const size_t colon = field.find(':');
    if (colon == std::string::npos)
        return OpenResult::Malformed;
    // The text before the first colon must equal our key text exactly, character for character.
    if (field.compare(0, colon, publicKeyText_) != 0)
        return OpenResult::UnknownKey;
    const auto cipher = base64Decode(std::string_view(field).substr(colon + 1));
    if (!cipher || cipher->empty())
        return OpenResult::Malformed;

    EVP_PKEY_CTX* ctx = EVP_PKEY_CTX_new(key, nullptr);
    if (!ctx)
        return OpenResult::Undecryptable;
    bool ok = EVP_PKEY_decrypt_init(ctx) == 1;
    if (ok && type == kRsaOaepSha256) {
        ok = EVP_PKEY_CTX_set_rsa_padding(ctx, RSA_PKCS1_OAEP_PADDING) == 1 &&
             EVP_PKEY_CTX_set_rsa_oaep_md(ctx, EVP_sha256()) == 1 &&
             EVP_PKEY_CTX_set_rsa_mgf1_md(ctx, EVP_sha256()) == 1;
    } else if (ok) {
        ok = EVP_PKEY_CTX_set_rsa_padding(ctx, RSA_PKCS1_PADDING) == 1;
    }
    const auto* in = reinterpret_cast<const unsigned char*>(cipher->data());
    size_t length = 0;
    // The first call only reports an upper bound for the plain text size; the second writes the
    // plain text and sets length to its real size.
    ok = ok && EVP_PKEY_decrypt(ctx, nullptr, &length, in, cipher->size()) == 1;
    std::vector<unsigned char> plain(length);
    ok = ok && EVP_PKEY_decrypt(ctx, plain.data(), &length, in, cipher->size()) == 1;
    EVP_PKEY_CTX_free(ctx);
    if (!ok)
        return OpenResult::Undecryptable;

    const std::string text(reinterpret_cast<const char*>(plain.data()), length);
    const size_t feed = text.rfind('\n');
    // The time must be 1 to 19 digits after the last line feed, since text.size() - feed counts
    // the feed plus the digits. For example, "pw\n1000" with nowMs 4000 and maxSkewMs 5000 gives
    // sentMs 1000 and a skew of 3000, so the result is Ok with secret "pw".
    if (feed == std::string::npos || feed + 1 == text.size() || text.size() - feed > 20)
        return OpenResult::NoTimestamp;
    int64_t sentMs = 0;
    for (size_t i = feed + 1; i < text.size(); ++i) {
        if (text[i] < '0' || text[i] > '9')
            return OpenResult::NoTimestamp;
        sentMs = sentMs * 10 + (text[i] - '0');
    }
    if (std::llabs(nowMs - sentMs) > maxSkewMs)
        return OpenResult::Stale;
    secret = text.substr(0, feed);
    return OpenResult::Ok;
}

const char* describe(OpenResult result)
{
    switch (result) {
    case OpenResult::Ok:
        return "ok";
    case OpenResult::Malformed:
        return "malformed";
    case OpenResult::UnknownKey:
        return "encrypted for another key";
    case OpenResult::Undecryptable:
        return "cannot be decrypted";
    case OpenResult::NoTimestamp:
        return "no timestamp";
    case OpenResult::Stale:
        return "stale timestamp";
    }
    return "?";
}

} // namespace vt::orchsim
