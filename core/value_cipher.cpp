/*
 * Encrypts and decrypts byte spans in place with AES-128 through OpenSSL under a 16-byte key, and
 * builds the protected-text form on top of that. protectText zero-pads the UTF-8 bytes to whole
 * blocks, encrypts them and writes two upper-case hex digits per byte; unprotectText reverses each
 * step and cuts the text at the first zero byte. The process-wide cipher is built once from the
 * deployment value, and the key copy and the plaintext buffers are wiped with OPENSSL_cleanse.
 */
#include "core/value_cipher.h"

#include <openssl/crypto.h>
#include <openssl/evp.h>

#include <algorithm>
#include <memory>
#include <vector>

#include "core/deployment.h"
#include "core/text.h"

namespace vt {

namespace {

// Deleter for the unique_ptr in run, so the OpenSSL context is freed on every return path, early
// failures included.
struct ContextFree {
    void operator()(EVP_CIPHER_CTX* context) const { EVP_CIPHER_CTX_free(context); }
};

// Maps one hex digit to 0..15, e.g. u'c' and u'C' both give 12; any other character gives 0, so
// unprotectText decodes it rather than rejecting the input.
uint8_t nibble(char16_t digit)
{
    if (digit >= u'0' && digit <= u'9')
        return static_cast<uint8_t>(digit - u'0');
    if (digit >= u'a' && digit <= u'f')
        return static_cast<uint8_t>(digit - u'a' + 10);
    if (digit >= u'A' && digit <= u'F')
        return static_cast<uint8_t>(digit - u'A' + 10);
    return 0;  // outside the accepted set: meaningless, but no error
}

}  // namespace

ValueCipher::ValueCipher(const CipherKey& key) : key_(key) {}

// Wipes the key bytes when the object dies; for the static in valueCipher that happens at process
// exit.
ValueCipher::~ValueCipher() { OPENSSL_cleanse(key_.data(), key_.size()); }

bool ValueCipher::encrypt(std::span<uint8_t> data) const { return run(data, true); }

bool ValueCipher::decrypt(std::span<uint8_t> data) const { return run(data, false); }

bool ValueCipher::run(std::span<uint8_t> data, bool encrypting) const
{
    // The size check comes before any OpenSSL call: 20 bytes are rejected, while an empty span is
    // a whole number of blocks and succeeds without creating a context.
    if (data.size() % kCipherBlockSize != 0)
        return false;
    if (data.empty())
        return true;
    std::unique_ptr<EVP_CIPHER_CTX, ContextFree> context(EVP_CIPHER_CTX_new());
    // Padding must be off: with it on, encryption would emit an extra block in the Final call past
    // the end of the span, and decryption would hold back the last block.
    if (!context ||
        EVP_CipherInit_ex(context.get(), EVP_aes_128_ecb(), nullptr, key_.data(), nullptr, encrypting ? 1 : 0) != 1 ||
        EVP_CIPHER_CTX_set_padding(context.get(), 0) != 1)
        return false;
    // ECB without padding: the output has exactly the input's size, so it
    // can overwrite the input block by block.
    int written = 0;
    // Input and output are the same pointer; ECB writes each block only after reading it, and all
    // bytes must come out of the update call.
    if (EVP_CipherUpdate(context.get(), data.data(), &written, data.data(), static_cast<int>(data.size())) != 1 ||
        static_cast<size_t>(written) != data.size())
        return false;
    int tail = 0;
    // Final must add nothing (tail 0), since there is no room past the span's end.
    return EVP_CipherFinal_ex(context.get(), data.data() + written, &tail) == 1 && tail == 0;
}

CipherKey ValueCipher::deploymentKey()
{
    // Only the first 16 bytes of the value are used; a 10-byte value gives 10 key bytes followed
    // by 6 zero bytes.
    std::string text = deploymentValue(deployment::kValueCipherKey);
    CipherKey key{};
    std::copy_n(text.begin(), std::min(text.size(), key.size()), key.begin());
    OPENSSL_cleanse(text.data(), text.size());
    return key;
}

const ValueCipher& valueCipher()
{
    // Function-local static: built on the first call, with initialization synchronized between
    // threads by the language.
    static const ValueCipher instance(ValueCipher::deploymentKey());
    return instance;
}

std::string protectText(std::string_view text, const ValueCipher& cipher)
{
    // Always 1 to 16 zero bytes more: 15 bytes become 16, 16 become 32.
    std::vector<uint8_t> buffer(text.size() - text.size() % kCipherBlockSize + kCipherBlockSize, 0);
    // The bytes after the text stay zero; unprotectText stops at the first zero, so a text holding
    // a zero byte comes back cut there.
    std::copy(text.begin(), text.end(), buffer.begin());
    if (!cipher.encrypt(buffer))
        return {};
    static constexpr char kDigits[] = "0123456789ABCDEF";
    std::string hex;
    hex.reserve(buffer.size() * 2);
    // High nibble first: byte 0x3C becomes "3C".
    for (const uint8_t byte : buffer) {
        hex += kDigits[byte >> 4];
        hex += kDigits[byte & 0x0F];
    }
    OPENSSL_cleanse(buffer.data(), buffer.size());
    return hex;
}

std::optional<std::string> unprotectText(std::u16string_view stored, const ValueCipher& cipher)
{
    // Two digits per byte and 16 bytes per block: 64 characters give two blocks, 40 characters
    // give nothing.
    if (stored.size() % (2 * kCipherBlockSize) != 0)
        return std::nullopt;
    std::vector<uint8_t> buffer(stored.size() / 2);
    for (size_t i = 0; i < buffer.size(); ++i)
        buffer[i] = static_cast<uint8_t>(nibble(stored[2 * i]) << 4 | nibble(stored[2 * i + 1]));
    if (!cipher.decrypt(buffer))
        return std::nullopt;
    // The end is the first zero byte, or the buffer end when there is none.
    const auto end = std::find(buffer.begin(), buffer.end(), 0);
    // Bytes that are not UTF-8 (a foreign key, damaged digits) become U+FFFD.
    std::string text = toUtf8(toUtf16(std::string_view(reinterpret_cast<const char*>(buffer.data()),
                                                       static_cast<size_t>(end - buffer.begin()))));
    OPENSSL_cleanse(buffer.data(), buffer.size());
    return text;
}

}  // namespace vt
