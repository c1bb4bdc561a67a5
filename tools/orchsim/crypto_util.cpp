/*
 * Wraps OpenSSL's one-shot Base64 block codec, its MD5 digest and its random generator in string
 * helpers. The Base64 pair sizes their output buffers from the input length and trims them to the
 * length OpenSSL reports. The random helpers share one private byte source that throws if the
 * generator fails. The hex and Base32 helpers turn those bytes into text.
 */
#include "tools/orchsim/crypto_util.h"

#include <openssl/evp.h>
#include <openssl/rand.h>

#include <stdexcept>
#include <vector>

namespace vt::orchsim {

namespace {

std::vector<unsigned char> randomBytes(size_t count)
{
    std::vector<unsigned char> bytes(count);
    // A zero count returns an empty vector without calling the generator.
    if (count > 0 && RAND_bytes(bytes.data(), static_cast<int>(count)) != 1)
        throw std::runtime_error("the random generator failed");
    return bytes;
}

} // namespace

std::string base64Encode(std::string_view bytes)
{
    // EVP_EncodeBlock writes 4 characters per started group of 3 bytes plus a terminating NUL. For
    // example, 5 bytes need 4 * 3 = 12... no: 4 * ((5 + 2) / 3) = 8 characters and a 9-byte
    // buffer, which is then cut back to the 8 returned characters.
    std::string text(4 * ((bytes.size() + 2) / 3) + 1, '\0');
    const int length =
        EVP_EncodeBlock(reinterpret_cast<unsigned char*>(text.data()),
                        reinterpret_cast<const unsigned char*>(bytes.data()), static_cast<int>(bytes.size()));
    text.resize(static_cast<size_t>(length));
    return text;
}

std::optional<std::string> base64Decode(std::string_view text)
{
    // Only whole 4-character groups are accepted; an empty text passes and decodes to an empty
    // string.
    if (text.size() % 4 != 0)
        return std::nullopt;
    std::string bytes(text.size() / 4 * 3 + 1, '\0');
    const int length =
        EVP_DecodeBlock(reinterpret_cast<unsigned char*>(bytes.data()),
                        reinterpret_cast<const unsigned char*>(text.data()), static_cast<int>(text.size()));
    if (length < 0)
        return std::nullopt;
    // EVP_DecodeBlock counts the padding as zero bytes.
    size_t padding = 0;
    // At most two trailing "=" are counted. For example, "QQ==" decodes to 3 bytes, and
    // subtracting the padding of 2 leaves the single byte.
    while (padding < 2 && padding < text.size() && text[text.size() - 1 - padding] == '=')
        ++padding;
    bytes.resize(static_cast<size_t>(length) - padding);
    return bytes;
}

std::string md5Hex(std::string_view bytes)
{
    unsigned char digest[EVP_MAX_MD_SIZE];
    unsigned int length = 0;
    if (EVP_Digest(bytes.data(), bytes.size(), digest, &length, EVP_md5(), nullptr) != 1)
        throw std::runtime_error("MD5 is not available");
    static const char kDigits[] = "0123456789abcdef";
    std::string text;
    for (unsigned int i = 0; i < length; ++i) {
        // The high nibble comes first, so a 16-byte MD5 digest becomes 32 lower-case characters.
        text.push_back(kDigits[digest[i] >> 4]);
        text.push_back(kDigits[digest[i] & 0x0F]);
    }
    return text;
}

std::string randomHex(size_t count)
{
    static const char kDigits[] = "0123456789abcdef";
    std::string text;
    for (unsigned char byte : randomBytes(count)) {
        text.push_back(kDigits[byte >> 4]);
        text.push_back(kDigits[byte & 0x0F]);
    }
    return text;
}

std::string randomBase32(size_t characters)
{
    static const char kAlphabet[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZ234567";
    std::string text;
    for (unsigned char byte : randomBytes(characters))
        text.push_back(kAlphabet[byte & 31]);
    return text;
}

} // namespace vt::orchsim
