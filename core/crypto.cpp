// Hide OpenSSL's deprecated declarations so that only the EVP APIs build.
#define OPENSSL_API_COMPAT 30000
#define OPENSSL_NO_DEPRECATED

#include "core/crypto.h"

#include <openssl/err.h>
#include <openssl/evp.h>
#include <openssl/pem.h>
#include <openssl/rsa.h>
#include <openssl/x509.h>

#include <array>
#include <fstream>
#include <iterator>
#include <memory>

#include "core/client_log.h"

namespace vt {

namespace {

// The Base64 alphabet, indexed by 6-bit value; alphabetValue maps a character back to its index.
constexpr char kAlphabet[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
// Sha256Base64Url returns empty, without a log line, for inputs longer than this many bytes.
constexpr size_t kMaxChallengeInput = 128;
// FileMd5 reads the file in pieces of this size instead of loading it whole.
constexpr size_t kFileChunk = 64 * 1024;

// These deleters let unique_ptr free the OpenSSL objects on every early return.
struct PkeyFree {
    void operator()(EVP_PKEY* key) const { EVP_PKEY_free(key); }
};
struct PkeyCtxFree {
    void operator()(EVP_PKEY_CTX* ctx) const { EVP_PKEY_CTX_free(ctx); }
};
struct MdCtxFree {
    void operator()(EVP_MD_CTX* ctx) const { EVP_MD_CTX_free(ctx); }
};

// One log line naming the failing call with OpenSSL's last error code; the
// thread's error queue is emptied so later calls start clean.
void logFailure(const char* step)
{
    // peek reads the newest error without removing it, and the clear then empties the thread's
    // whole queue.
    const auto code = static_cast<unsigned>(ERR_peek_last_error());
    ERR_clear_error();
    ClientLog::writeResourceFormat(LogLevel::Error, kStrCryptoCallFailed, step, code);
}

// Value of a Base64 alphabet character, or -1.
int alphabetValue(char c)
{
    // For example, 'A' gives 0, 'a' gives 26, '0' gives 52, and '+' and '/' give 62 and 63.
    if (c >= 'A' && c <= 'Z')
        return c - 'A';
    if (c >= 'a' && c <= 'z')
        return c - 'a' + 26;
    if (c >= '0' && c <= '9')
        return c - '0' + 52;
    if (c == '+')
        return 62;
    if (c == '/')
        return 63;
    return -1;
}

std::string lowerHex(const unsigned char* bytes, size_t size)
{
    constexpr char kDigits[] = "0123456789abcdef";
    std::string out;
    out.reserve(size * 2);
    for (size_t i = 0; i < size; ++i) {
        // The high nibble comes first, so 0xA5 gives "a5". The output is always twice the input
        // size.
        out += kDigits[bytes[i] >> 4];
        out += kDigits[bytes[i] & 0x0F];
    }
    return out;
}

// MD5 over several pieces, in order; "" (after a log line) on failure.
class Md5 {
public:
    // A failed start sets ok_ false. After that, update does nothing, so the null context is never
    // used, and finishHex returns empty.
    Md5() : ctx_(EVP_MD_CTX_new())
    {
        if (!ctx_)
            fail("EVP_MD_CTX_new");
        else if (EVP_DigestInit_ex(ctx_.get(), EVP_md5(), nullptr) != 1)
            fail("EVP_DigestInit_ex MD5");
    }

    void update(const void* data, size_t size)
    {
        if (ok_ && size > 0 && EVP_DigestUpdate(ctx_.get(), data, size) != 1)
            fail("EVP_DigestUpdate MD5");
    }

    std::string finishHex()
    {
        unsigned char digest[EVP_MAX_MD_SIZE];
        unsigned int size = 0;
        if (ok_ && EVP_DigestFinal_ex(ctx_.get(), digest, &size) != 1)
            fail("EVP_DigestFinal_ex MD5");
        // The 16-byte MD5 digest gives 32 hex characters.
        return ok_ ? lowerHex(digest, size) : std::string();
    }

private:
    void fail(const char* step)
    {
        ok_ = false;
        logFailure(step);
    }

    std::unique_ptr<EVP_MD_CTX, MdCtxFree> ctx_;
    bool ok_ = true;
};

std::string rsaEncrypt(std::string_view plainText, std::string_view publicKey, bool oaep)
{
    // The key arrives as Base64 of a DER public key. A decode that yields no bytes, such as one
    // with no alphabet characters, fails here.
    const std::vector<uint8_t> der = Base64Decode(publicKey);
    if (der.empty()) {
        logFailure("Base64Decode");
        return {};
    }
    const unsigned char* cursor = der.data();
    // d2i_PUBKEY moves the cursor past the parsed bytes, which is why a separate cursor is passed
    // instead of der.data().
    std::unique_ptr<EVP_PKEY, PkeyFree> key(d2i_PUBKEY(nullptr, &cursor, static_cast<long>(der.size())));
    if (!key) {
        logFailure("d2i_PUBKEY");
        return {};
    }
    // Keys of any other type are refused before any padding is set.
    if (!EVP_PKEY_is_a(key.get(), "RSA")) {
        logFailure("EVP_PKEY_is_a RSA");
        return {};
    }
    std::unique_ptr<EVP_PKEY_CTX, PkeyCtxFree> ctx(EVP_PKEY_CTX_new_from_pkey(nullptr, key.get(), nullptr));
    if (!ctx) {
        logFailure("EVP_PKEY_CTX_new_from_pkey");
        return {};
    }
    if (EVP_PKEY_encrypt_init(ctx.get()) <= 0) {
        logFailure("EVP_PKEY_encrypt_init");
        return {};
    }
    if (EVP_PKEY_CTX_set_rsa_padding(ctx.get(), oaep ? RSA_PKCS1_OAEP_PADDING : RSA_PKCS1_PADDING) <= 0) {
        logFailure("EVP_PKEY_CTX_set_rsa_padding");
        return {};
    }
    // OAEP uses SHA-256 both as its digest and for MGF1.
    if (oaep) {
        if (EVP_PKEY_CTX_set_rsa_oaep_md(ctx.get(), EVP_sha256()) <= 0) {
            logFailure("EVP_PKEY_CTX_set_rsa_oaep_md SHA256");
            return {};
        }
        if (EVP_PKEY_CTX_set_rsa_mgf1_md(ctx.get(), EVP_sha256()) <= 0) {
            logFailure("EVP_PKEY_CTX_set_rsa_mgf1_md SHA256");
            return {};
        }
    }
    const auto* input = reinterpret_cast<const unsigned char*>(plainText.data());
    size_t size = 0;
    // The first call, with a null output, only reports the largest possible size. The second call
    // writes the ciphertext and may lower `size`, hence the resize.
    if (EVP_PKEY_encrypt(ctx.get(), nullptr, &size, input, plainText.size()) <= 0) {
        logFailure("EVP_PKEY_encrypt size");
        return {};
    }
    std::vector<uint8_t> cipher(size);
    if (EVP_PKEY_encrypt(ctx.get(), cipher.data(), &size, input, plainText.size()) <= 0) {
        logFailure("EVP_PKEY_encrypt");
        return {};
    }
    cipher.resize(size);
    // The ciphertext is returned as Base64. Every failure path above returns empty after one log
    // line.
    return Base64Encode(cipher);
}

}  // namespace

std::string Base64Encode(std::span<const uint8_t> bytes)
{
    std::string out;
    // The output takes four characters per three bytes, rounded up; for example, 5 bytes give 8
    // characters.
    out.reserve((bytes.size() + 2) / 3 * 4);
    size_t i = 0;
    // Each full group packs three bytes into 24 bits, which give four 6-bit indices.
    for (; i + 3 <= bytes.size(); i += 3) {
        const uint32_t group = (bytes[i] << 16) | (bytes[i + 1] << 8) | bytes[i + 2];
        out += kAlphabet[(group >> 18) & 0x3F];
        out += kAlphabet[(group >> 12) & 0x3F];
        out += kAlphabet[(group >> 6) & 0x3F];
        out += kAlphabet[group & 0x3F];
    }
    const size_t rest = bytes.size() - i;
    if (rest > 0) {
        // For a leftover group, "Ma" (0x4D6100) gives "TWE=" and a single 'M' gives "TQ==".
        const uint32_t group = (bytes[i] << 16) | (rest == 2 ? bytes[i + 1] << 8 : 0);
        out += kAlphabet[(group >> 18) & 0x3F];
        out += kAlphabet[(group >> 12) & 0x3F];
        out += rest == 2 ? kAlphabet[(group >> 6) & 0x3F] : '=';
        out += '=';
    }
    return out;
}

std::string Base64Encode(std::string_view bytes)
{
    return Base64Encode(std::span(reinterpret_cast<const uint8_t*>(bytes.data()), bytes.size()));
}

std::vector<uint8_t> Base64Decode(std::string_view text)
{
    std::vector<uint8_t> out;
    out.reserve(text.size() / 4 * 3 + 2);
    uint32_t group = 0;
    int count = 0;
    // Characters outside the alphabet, including '=' and line breaks, are skipped, and a NUL ends
    // the input early.
    for (const char c : text) {
        if (c == '\0')
            break;
        const int value = alphabetValue(c);
        if (value < 0)
            continue;
        group = (group << 6) | static_cast<uint32_t>(value);
        // Four characters complete 24 bits, which give three output bytes.
        if (++count == 4) {
            out.push_back(static_cast<uint8_t>(group >> 16));
            out.push_back(static_cast<uint8_t>(group >> 8));
            out.push_back(static_cast<uint8_t>(group));
            group = 0;
            count = 0;
        }
    }
    // A final partial group: its padding was skipped above.
    if (count == 2) {
        // Two leftover characters hold 12 bits, and their top 8 make one byte; for example, "TQ"
        // gives 0x4D0 >> 4 = 0x4D. A single leftover character yields nothing.
        out.push_back(static_cast<uint8_t>(group >> 4));
    } else if (count == 3) {
        // Three leftover characters hold 18 bits, which give two bytes from the top 16. The casts
        // drop the higher bits.
        out.push_back(static_cast<uint8_t>(group >> 10));
        out.push_back(static_cast<uint8_t>(group >> 2));
    }
    return out;
}

std::string Sha256Base64Url(std::string_view bytes)
{
    if (bytes.size() > kMaxChallengeInput)
        return {};
    std::array<uint8_t, EVP_MAX_MD_SIZE> digest{};
    unsigned int size = 0;
    if (EVP_Digest(bytes.data(), bytes.size(), digest.data(), &size, EVP_sha256(), nullptr) != 1) {
        logFailure("EVP_Digest SHA256");
        return {};
    }
    // The 32-byte digest gives 44 Base64 characters with one '='. The mapping below turns them
    // into 43 URL-safe characters with no padding.
    std::string text = Base64Encode(std::span<const uint8_t>(digest.data(), size));
    std::string out;
    out.reserve(text.size());
    for (const char c : text) {
        if (c == '+')
            out += '-';
        else if (c == '/')
            out += '_';
        else if (c != '=')
            out += c;
    }
    return out;
}

bool FileMd5(const std::filesystem::path& path, std::string& digest)
{
    digest.clear();
    std::ifstream file(path, std::ios::binary);
    if (!file)
        return false;
    Md5 md5;
    std::vector<char> chunk(kFileChunk);
    // The last short read sets the end and fail flags, but gcount still counts the bytes it read.
    // A count of zero is ignored by update.
    while (file) {
        file.read(chunk.data(), static_cast<std::streamsize>(chunk.size()));
        md5.update(chunk.data(), static_cast<size_t>(file.gcount()));
    }
    if (file.bad())  // a read error, not the end of the file
        return false;
    digest = md5.finishHex();
    // A failed MD5 step leaves the digest empty, so the result is false even though the file was
    // read.
    return !digest.empty();
}

std::string SaltedMd5(std::string_view bytes)
{
    // The digest covers the bytes followed by this deployment value, in that order. An empty
    // result means a step failed.
    const std::string suffix = deploymentValue(deployment::kFilterDigestSuffix);
    Md5 md5;
    md5.update(bytes.data(), bytes.size());
    md5.update(suffix.data(), suffix.size());
    return md5.finishHex();
}

std::string RsaEncryptPkcs1(std::string_view plainText, std::string_view publicKey)
{
    return rsaEncrypt(plainText, publicKey, false);
}

std::string RsaEncryptOaepSha256(std::string_view plainText, std::string_view publicKey)
{
    return rsaEncrypt(plainText, publicKey, true);
}

bool VerifyFileSignature(const std::filesystem::path& path, std::string_view signature,
                         std::string_view publicKeyPem, std::string& problem)
{
    // BIO_new_mem_buf takes an int size, so the PEM text's length is cast.
    std::unique_ptr<BIO, decltype(&BIO_free)> pem(
        BIO_new_mem_buf(publicKeyPem.data(), static_cast<int>(publicKeyPem.size())), &BIO_free);
    std::unique_ptr<EVP_PKEY, decltype(&EVP_PKEY_free)> key(
        pem ? PEM_read_bio_PUBKEY(pem.get(), nullptr, nullptr, nullptr) : nullptr, &EVP_PKEY_free);
    // This check covers both a buffer that could not be made and PEM text that does not parse as a
    // public key.
    if (!key) {
        problem = "the signing key is not a PEM public key";
        return false;
    }
    std::ifstream file(path, std::ios::binary);
    if (!file) {
        problem = "the file cannot be read";
        return false;
    }
    std::unique_ptr<EVP_MD_CTX, decltype(&EVP_MD_CTX_free)> context(EVP_MD_CTX_new(), &EVP_MD_CTX_free);
    // Ed25519 signs the message itself, in one pass, without a separate digest.
    const bool oneShot = EVP_PKEY_get_id(key.get()) == EVP_PKEY_ED25519;
    if (!context ||
        EVP_DigestVerifyInit(context.get(), nullptr, oneShot ? nullptr : EVP_sha256(), nullptr, key.get()) != 1) {
        problem = "the signature check cannot start";
        return false;
    }
    const auto* signatureBytes = reinterpret_cast<const unsigned char*>(signature.data());
    int verified = 0;
    if (oneShot) {
        // In the one-pass case the whole file is read into memory.
        std::string bytes((std::istreambuf_iterator<char>(file)), std::istreambuf_iterator<char>());
        verified = EVP_DigestVerify(context.get(), signatureBytes, signature.size(),
                                    reinterpret_cast<const unsigned char*>(bytes.data()), bytes.size());
    } else {
        std::array<char, 65536> buffer{};
        while (file) {
            file.read(buffer.data(), buffer.size());
            // An error while feeding the verifier stops the check. Zero-length reads are not
            // passed to it.
            if (file.gcount() > 0 &&
                EVP_DigestVerifyUpdate(context.get(), buffer.data(), static_cast<size_t>(file.gcount())) != 1) {
                problem = "the signature check failed";
                return false;
            }
        }
        if (file.bad()) {
            problem = "the file cannot be read";
            return false;
        }
        verified = EVP_DigestVerifyFinal(context.get(), signatureBytes, signature.size());
    }
    // The error queue is emptied so that errors from a failed check do not reach a later
    // logFailure.
    ERR_clear_error();
    // Any result other than 1, negative error values included, is reported as a mismatch.
    if (verified != 1) {
        problem = "the signature does not match";
        return false;
    }
    return true;
}

}  // namespace vt
