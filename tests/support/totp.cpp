/*
 * Computes RFC 6238 one-time codes with OpenSSL's HMAC-SHA-1. The Base32 secret is decoded to key
 * bytes, the step counter is packed big-endian and hashed, and the digest is cut down to a decimal
 * code; base32Encode turns raw bytes into such a secret.
 */
#include "tests/support/totp.h"

#include <openssl/evp.h>
#include <openssl/hmac.h>

#include <chrono>
#include <optional>
#include <vector>

namespace vt::test {

namespace {

// Reads 5 bits per character into a buffer and emits a byte each time 8 or more are held. Leftover
// bits under 8 are dropped, '=' ends the text, and any character outside the alphabet fails the
// whole decode.
std::optional<std::string> base32Decode(const std::string& text)
{
    static const std::string kAlphabet = "ABCDEFGHIJKLMNOPQRSTUVWXYZ234567";
    std::string bytes;
    uint32_t buffer = 0;
    int bits = 0;
    for (const char c : text) {
        if (c == '=')
            break;
        const size_t value = kAlphabet.find(c);
        if (value == std::string::npos)
            return std::nullopt;
        buffer = (buffer << 5) | static_cast<uint32_t>(value);
        bits += 5;
        if (bits >= 8) {
            bytes.push_back(static_cast<char>((buffer >> (bits - 8)) & 0xFF));
            bits -= 8;
        }
    }
    return bytes;
}

}  // namespace

std::string base32Encode(const std::string& bytes)
{
    static const char kAlphabet[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZ234567";
    std::string text;
    uint32_t buffer = 0;
    int bits = 0;
    // Takes in 8 bits per byte and emits a character per 5. One byte, for example, gives one
    // character and 3 leftover bits; those are shifted left into a second character, and six '='
    // bring the length to 8.
    for (const char c : bytes) {
        buffer = (buffer << 8) | static_cast<unsigned char>(c);
        bits += 8;
        while (bits >= 5) {
            text.push_back(kAlphabet[(buffer >> (bits - 5)) & 31]);
            bits -= 5;
        }
    }
    if (bits > 0)
        text.push_back(kAlphabet[(buffer << (5 - bits)) & 31]);
    while (text.size() % 8 != 0)
        text.push_back('=');
    return text;
}

std::string totpAtStep(const std::string& base32Secret, int64_t step, int digits)
{
    const auto key = base32Decode(base32Secret);
    if (!key || key->empty())
        return {};
    unsigned char counter[8];
    // The counter is big-endian, so step 1 becomes seven zero bytes and then 01.
    for (int i = 7; i >= 0; --i) {
        counter[i] = static_cast<unsigned char>(step & 0xFF);
        step >>= 8;
    }
    unsigned char digest[EVP_MAX_MD_SIZE];
    unsigned int length = 0;
    HMAC(EVP_sha1(), key->data(), static_cast<int>(key->size()), counter, sizeof counter, digest, &length);
    // The low 4 bits of the last byte pick an offset of 0 to 15, so the four bytes read stay
    // inside SHA-1's 20. Masking the top bit keeps the value at 31 bits.
    const unsigned offset = digest[length - 1] & 0x0F;
    uint64_t value = ((digest[offset] & 0x7Fu) << 24) | (digest[offset + 1] << 16) | (digest[offset + 2] << 8) |
                     digest[offset + 3];
    uint64_t modulus = 1;
    for (int i = 0; i < digits; ++i)
        modulus *= 10;
    std::string code = std::to_string(value % modulus);
    // Pads with zeros on the left, so a value of 42 at 6 digits becomes "000042".
    return std::string(static_cast<size_t>(digits) - code.size(), '0') + code;
}

int64_t totpStepNow()
{
    const auto seconds =
        std::chrono::duration_cast<std::chrono::seconds>(std::chrono::system_clock::now().time_since_epoch());
    // Integer division puts Unix seconds 0 to 29 in step 0 and seconds 30 to 59 in step 1.
    return seconds.count() / 30;
}

std::string totpNow(const std::string& base32Secret, int64_t offsetSteps)
{
    return totpAtStep(base32Secret, totpStepNow() + offsetSteps);
}

}  // namespace vt::test
