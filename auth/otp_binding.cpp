#include "auth/otp_binding.h"

#include <qrcodegen/qrcodegen.hpp>

#include "core/client_log.h"
#include "core/text.h"

namespace vt {

namespace {

// The code point starting at `at` and its length in bytes (an invalid
// byte counts as one character of its own).
char32_t codePointAt(std::string_view text, size_t at, size_t& length)
{
    const auto byte = static_cast<unsigned char>(text[at]);
    // The lead byte picks the length. For example, 0xE4 gives (0xE4>>4)==0xE, a 3-byte sequence
    // whose starting value is 0xE4&0x0F=4. A sequence running past the end counts as one byte.
    size_t count = byte < 0x80 ? 1 : (byte >> 5) == 0x6 ? 2 : (byte >> 4) == 0xE ? 3 : (byte >> 3) == 0x1E ? 4 : 1;
    if (at + count > text.size())
        count = 1;
    char32_t value = count == 1 ? byte : byte & (0x7F >> count);
    for (size_t i = 1; i < count; ++i) {
        const auto next = static_cast<unsigned char>(text[at + i]);
        // A byte that is not a continuation (10xxxxxx) yields U+FFFD with length 1, so scanning
        // resumes at the next byte.
        if ((next & 0xC0) != 0x80) {
            length = 1;
            return 0xFFFD;
        }
        value = (value << 6) | (next & 0x3F);
    }
    length = count;
    return value;
}

size_t weightOf(char32_t c)
{
    // ASCII letters and digits weigh 1, other code points from 1 to 254 weigh 3, and everything
    // else, including 0, weighs 9.
    if ((c >= '0' && c <= '9') || (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z'))
        return 1;
    if (c >= 1 && c <= 254)
        return 3;
    return 9;
}

bool digitsOnly(std::string_view text)
{
    for (const char c : text)
        if (c < '0' || c > '9')
            return false;
    return true;
}

}  // namespace

std::string ShortenOtpLabel(std::string_view text, size_t limit)
{
    size_t sum = 0;
    for (size_t at = 0; at < text.size();) {
        size_t length = 1;
        sum += weightOf(codePointAt(text, at, length));
        at += length;
        // The cut falls after the character that reaches the limit. With a limit of 5, "abcdefg"
        // becomes "abcde...", while "abcde" is returned unchanged.
        if (sum >= limit)
            return at < text.size() ? std::string(text.substr(0, at)) + "..." : std::string(text);
    }
    return std::string(text);
}

std::string OtpUrlEscape(std::string_view text)
{
    static const char kHex[] = "0123456789ABCDEF";
    std::string out;
    out.reserve(text.size());
    for (const char c : text) {
        const auto byte = static_cast<unsigned char>(c);
        // The unreserved characters are kept. Every other byte, including each byte of a multibyte
        // character, becomes %XX in uppercase hex: a space gives "%20".
        if ((byte >= '0' && byte <= '9') || (byte >= 'A' && byte <= 'Z') || (byte >= 'a' && byte <= 'z') ||
            byte == '-' || byte == '.' || byte == '_' || byte == '~') {
            out.push_back(c);
        } else {
            out.push_back('%');
            out.push_back(kHex[byte >> 4]);
            out.push_back(kHex[byte & 0x0F]);
        }
    }
    return out;
}

std::string OtpCustomerLabel(std::string_view customerIdText)
{
    // A digits-only customer text is used as it is. Any other text is shortened, then escaped.
    if (digitsOnly(customerIdText))
        return std::string(customerIdText);
    return OtpUrlEscape(ShortenOtpLabel(customerIdText, kOtpCustomerLabelLimit));
}

std::string BuildOtpAuthAddress(std::string_view accountName, std::string_view secret,
                                std::string_view customerIdText)
{
    const std::string account = OtpUrlEscape(ShortenOtpLabel(accountName, kOtpAccountLabelLimit));
    // The issuer constant is inserted unescaped, joined to the customer label by "_".
    return format("otpauth://totp/%s?secret=%s&issuer=%s_%s", account.c_str(), OtpUrlEscape(secret).c_str(),
                  kOtpIssuer, OtpCustomerLabel(customerIdText).c_str());
}

OtpQrSymbol EncodeOtpQrSymbol(const std::string& text)
{
    OtpQrSymbol symbol;
    try {
        const std::vector<qrcodegen::QrSegment> segments = qrcodegen::QrSegment::makeSegments(text.c_str());
        const qrcodegen::QrCode code =
            qrcodegen::QrCode::encodeSegments(segments, qrcodegen::QrCode::Ecc::MEDIUM, 1, 40, -1, true);
        symbol.size = code.getSize();
        symbol.dark.resize(static_cast<size_t>(symbol.size * symbol.size));
        for (int y = 0; y < symbol.size; ++y)
            for (int x = 0; x < symbol.size; ++x)
                symbol.dark[static_cast<size_t>(y * symbol.size + x)] = code.getModule(x, y);
    } catch (const std::exception& error) {
        ClientLog::writeFormatDebug("The QR code cannot hold the address: %s", error.what());
        // When the text does not fit, for example because it is too long for version 40, the
        // default-constructed symbol is returned.
        symbol = {};
    }
    return symbol;
}

}  // namespace vt
