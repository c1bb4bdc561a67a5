/*
 * Converts between UTF-8 and UTF-16 one code point at a time, and offers printf-style formatting
 * and list splitting. decodeUtf8 turns every invalid, overlong, surrogate or truncated sequence
 * into U+FFFD, so the conversions and counts accept any byte string. utf16Length and
 * codePointCount walk the same decoder, so their counts match what toUtf16 produces.
 */
#include "core/text.h"

#include <cstdio>
#include <vector>

namespace vt {

namespace {

constexpr char32_t kReplacement = 0xFFFD;

// Decodes one code point at `pos`, advancing it; invalid input yields U+FFFD.
char32_t decodeUtf8(std::string_view text, size_t& pos)
{
    const auto byte = [&](size_t i) { return static_cast<unsigned char>(text[i]); };
    const unsigned char lead = byte(pos);
    if (lead < 0x80) {
        ++pos;
        return lead;
    }
    size_t extra = 0;
    char32_t cp = 0;
    char32_t minimum = 0;
    // Worked case: C3 A9 takes the two-byte branch with cp = 0x03, then (0x03 << 6) | 0x29 = 0xE9,
    // U+00E9.
    if ((lead & 0xE0) == 0xC0) {
        extra = 1, cp = lead & 0x1F, minimum = 0x80;
    } else if ((lead & 0xF0) == 0xE0) {
        extra = 2, cp = lead & 0x0F, minimum = 0x800;
    } else if ((lead & 0xF8) == 0xF0) {
        extra = 3, cp = lead & 0x07, minimum = 0x10000;
    } else {
        // A continuation byte 80 to BF in lead position, or a byte F8 and above, is replaced and
        // skipped one byte at a time.
        ++pos;
        return kReplacement;
    }
    // The sequence needs extra bytes after the lead, so pos + extra must still be an index; only
    // the lead is consumed, and the rest is decoded afresh.
    if (pos + extra >= text.size()) {  // truncated sequence
        ++pos;
        return kReplacement;
    }
    for (size_t i = 1; i <= extra; ++i) {
        if ((byte(pos + i) & 0xC0) != 0x80) {
            // Stops before the bad byte so it is decoded again as a possible lead.
            pos += i;
            return kReplacement;
        }
        cp = (cp << 6) | (byte(pos + i) & 0x3F);
    }
    pos += extra + 1;
    // Overlong forms such as C0 80, surrogate code points and values above U+10FFFF are consumed
    // whole but replaced.
    if (cp < minimum || cp > 0x10FFFF || (cp >= 0xD800 && cp <= 0xDFFF))
        return kReplacement;
    return cp;
}

void appendUtf8(std::string& out, char32_t cp)
{
    if (cp < 0x80) {
        out += static_cast<char>(cp);
    } else if (cp < 0x800) {
        out += static_cast<char>(0xC0 | (cp >> 6));
        out += static_cast<char>(0x80 | (cp & 0x3F));
    } else if (cp < 0x10000) {
        out += static_cast<char>(0xE0 | (cp >> 12));
        out += static_cast<char>(0x80 | ((cp >> 6) & 0x3F));
        out += static_cast<char>(0x80 | (cp & 0x3F));
    } else {
        out += static_cast<char>(0xF0 | (cp >> 18));
        out += static_cast<char>(0x80 | ((cp >> 12) & 0x3F));
        out += static_cast<char>(0x80 | ((cp >> 6) & 0x3F));
        out += static_cast<char>(0x80 | (cp & 0x3F));
    }
}

}  // namespace

std::u16string toUtf16(std::string_view utf8)
{
    std::u16string out;
    out.reserve(utf8.size());
    size_t pos = 0;
    while (pos < utf8.size()) {
        const char32_t cp = decodeUtf8(utf8, pos);
        // Surrogate pair: U+1F600 minus 0x10000 is 0xF600, giving 0xD800 + 0x3D = 0xD83D and
        // 0xDC00 + 0x200 = 0xDE00.
        if (cp >= 0x10000) {
            out += static_cast<char16_t>(0xD800 + ((cp - 0x10000) >> 10));
            out += static_cast<char16_t>(0xDC00 + ((cp - 0x10000) & 0x3FF));
        } else {
            out += static_cast<char16_t>(cp);
        }
    }
    return out;
}

std::string toUtf8(std::u16string_view utf16)
{
    std::string out;
    out.reserve(utf16.size());
    for (size_t i = 0; i < utf16.size(); ++i) {
        const char16_t unit = utf16[i];
        if (unit >= 0xD800 && unit <= 0xDBFF && i + 1 < utf16.size() && utf16[i + 1] >= 0xDC00 &&
            utf16[i + 1] <= 0xDFFF) {
            appendUtf8(out, 0x10000 + ((char32_t(unit) - 0xD800) << 10) + (char32_t(utf16[i + 1]) - 0xDC00));
            ++i;
        } else if (unit >= 0xD800 && unit <= 0xDFFF) {
            appendUtf8(out, kReplacement);
        } else {
            appendUtf8(out, unit);
        }
    }
    return out;
}

std::string toUtf8(const char16_t* utf16)
{
    if (!utf16)
        return {};
    return toUtf8(std::u16string_view(utf16));
}

size_t utf16Length(std::string_view utf8)
{
    size_t units = 0;
    size_t pos = 0;
    while (pos < utf8.size())
        units += decodeUtf8(utf8, pos) >= 0x10000 ? 2 : 1;
    return units;
}

size_t codePointCount(std::string_view utf8)
{
    size_t count = 0;
    size_t pos = 0;
    while (pos < utf8.size()) {
        decodeUtf8(utf8, pos);
        ++count;
    }
    return count;
}

std::string formatV(const char* fmt, va_list args)
{
    va_list copy;
    // The copy is consumed by the sizing call, so args is still unread for the second call.
    va_copy(copy, args);
    const int needed = std::vsnprintf(nullptr, 0, fmt, copy);
    va_end(copy);
    // A formatting error (a negative result) and empty output both give "".
    if (needed <= 0)
        return {};
    std::vector<char> buffer(static_cast<size_t>(needed) + 1);
    std::vsnprintf(buffer.data(), buffer.size(), fmt, args);
    return std::string(buffer.data(), static_cast<size_t>(needed));
}

std::string format(const char* fmt, ...)
{
    va_list args;
    va_start(args, fmt);
    std::string out = formatV(fmt, args);
    va_end(args);
    return out;
}

std::vector<std::string> splitList(std::string_view list, char separator)
{
    std::vector<std::string> entries;
    size_t start = 0;
    // The <= allows one more pass after the last separator, so the final entry is seen; entries
    // are trimmed of spaces and tabs and blank ones dropped, so " a , ,b," gives a and b.
    while (start <= list.size()) {
        size_t end = list.find(separator, start);
        if (end == std::string_view::npos)
            end = list.size();
        std::string_view entry = list.substr(start, end - start);
        const size_t first = entry.find_first_not_of(" \t");
        if (first != std::string_view::npos)
            entries.emplace_back(entry.substr(first, entry.find_last_not_of(" \t") - first + 1));
        start = end + 1;
    }
    return entries;
}

}  // namespace vt
