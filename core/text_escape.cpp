#include "core/text_escape.h"

namespace vt {

namespace {

// Length of the control character at `pos` in UTF-8 (1 for C0 and DEL, 2
// for a C1 control encoded as C2 80..C2 9F), or 0 when there is none. A C1
// control has no other encoding, and 0xC2 is never a continuation byte, so a
// byte-wise check is exact.
size_t controlLength(std::string_view text, size_t pos)
{
    const auto byte = static_cast<unsigned char>(text[pos]);
    if (byte < 0x20 || byte == 0x7F)
        return 1;
    if (byte == 0xC2 && pos + 1 < text.size()) {
        const auto next = static_cast<unsigned char>(text[pos + 1]);
        if (next >= 0x80 && next <= 0x9F)
            return 2;
    }
    return 0;
}

}  // namespace

std::string JsonEscape(std::string_view text)
{
    std::string out;
    out.reserve(text.size() + text.size() / 8);
    for (size_t pos = 0; pos < text.size();) {
        if (const size_t skip = controlLength(text, pos)) {
            pos += skip;
            continue;
        }
        const char c = text[pos++];
        if (c == '"' || c == '\\' || c == '/')
            out += '\\';
        out += c;
    }
    return out;
}

std::string UrlEscape(std::string_view text)
{
    std::string out;
    out.reserve(text.size());
    for (const char c : text) {
        const char* escape = nullptr;
        switch (c) {
        case ' ': escape = "%20"; break;
        case '"': escape = "%22"; break;
        case '%': escape = "%25"; break;
        case ':': escape = "%3A"; break;
        case '[': escape = "%5B"; break;
        case '\\': escape = "%5C"; break;
        case ']': escape = "%5D"; break;
        case '^': escape = "%5E"; break;
        case '{': escape = "%7B"; break;
        case '|': escape = "%7C"; break;
        case '}': escape = "%7D"; break;
        default: break;
        }
        if (escape)
            out += escape;
        else
            out += c;
    }
    return out;
}

std::string StripControlChars(std::string_view text)
{
    std::string out;
    out.reserve(text.size());
    for (size_t pos = 0; pos < text.size();) {
        if (const size_t skip = controlLength(text, pos)) {
            pos += skip;
            continue;
        }
        out += text[pos++];
    }
    return out;
}

std::string UnescapeSlashQuoteBackslash(std::string_view text)
{
    std::string out;
    out.reserve(text.size());
    for (size_t i = 0; i < text.size(); ++i) {
        if (text[i] == '\\' && i + 1 < text.size() &&
            (text[i + 1] == '/' || text[i + 1] == '"' || text[i + 1] == '\\')) {
            out += text[++i];
            continue;
        }
        out += text[i];
    }
    return out;
}

}  // namespace vt
