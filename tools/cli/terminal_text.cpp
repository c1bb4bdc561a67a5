/*
 * Filters server-supplied text in one pass. next() decodes one code point, or yields U+FFFD for a
 * single bad byte. terminalSafe() runs a small state machine (Skip) that swallows escape
 * sequences, drops control and bidirectional characters, maps tab, line feed and return to a
 * space, and re-encodes what it keeps with append(). The skip state carries across code points, so
 * a sequence is removed whole even though it is read one character at a time. Text that ends
 * inside a sequence simply loses the rest.
 */
#include "tools/cli/terminal_text.h"

#include <cstdint>

namespace vt::cli {

namespace {

constexpr char32_t kInvalid = 0xFFFD;

// The code point at `at` (advanced past it); kInvalid for a byte that does
// not start a well-formed, shortest-form UTF-8 sequence (one byte consumed).
char32_t next(std::string_view text, size_t& at)
{
    // Reads bytes as unsigned so that a lead byte such as 0xC3 compares above 0x80 even where char
    // is signed.
    const auto byte = [&](size_t i) { return static_cast<uint8_t>(text[i]); };
    const uint8_t lead = byte(at);
    if (lead < 0x80) {
        ++at;
        return lead;
    }
    size_t length = 0;
    char32_t value = 0;
    char32_t least = 0;
    if ((lead & 0xE0) == 0xC0) {
        length = 2, value = lead & 0x1F, least = 0x80;
    } else if ((lead & 0xF0) == 0xE0) {
        length = 3, value = lead & 0x0F, least = 0x800;
    } else if ((lead & 0xF8) == 0xF0) {
        length = 4, value = lead & 0x07, least = 0x10000;
    } else {
        ++at;
        return kInvalid;
    }
    // A sequence cut off by the end of the text consumes only its lead byte, so each remaining
    // byte is then decoded, and rejected, on its own.
    if (at + length > text.size()) {
        ++at;
        return kInvalid;
    }
    for (size_t i = 1; i < length; ++i) {
        if ((byte(at + i) & 0xC0) != 0x80) {
            ++at;
            return kInvalid;
        }
        value = value << 6 | (byte(at + i) & 0x3F);
    }
    // Rejects overlong forms, values past U+10FFFF and UTF-16 surrogates. For example C0 AF
    // decodes to 0x2F, which is below least (0x80), so it becomes U+FFFD.
    if (value < least || value > 0x10FFFF || (value >= 0xD800 && value <= 0xDFFF)) {
        ++at;
        return kInvalid;
    }
    at += length;
    return value;
}

void append(std::string& out, char32_t c)
{
    if (c < 0x80) {
        out += static_cast<char>(c);
    } else if (c < 0x800) {
        out += static_cast<char>(0xC0 | c >> 6);
        out += static_cast<char>(0x80 | (c & 0x3F));
    } else if (c < 0x10000) {
        out += static_cast<char>(0xE0 | c >> 12);
        out += static_cast<char>(0x80 | (c >> 6 & 0x3F));
        out += static_cast<char>(0x80 | (c & 0x3F));
    } else {
        out += static_cast<char>(0xF0 | c >> 18);
        out += static_cast<char>(0x80 | (c >> 12 & 0x3F));
        out += static_cast<char>(0x80 | (c >> 6 & 0x3F));
        out += static_cast<char>(0x80 | (c & 0x3F));
    }
}

// U+202A–202E are the embeddings and overrides, U+2066–2069 the isolates, U+200E and U+200F the
// left-to-right and right-to-left marks, and U+061C the Arabic letter mark.
bool bidiControl(char32_t c)
{
    return (c >= 0x202A && c <= 0x202E) || (c >= 0x2066 && c <= 0x2069) || c == 0x200E || c == 0x200F ||
           c == 0x061C;
}

enum class Skip { None, Csi, String, OneCharacter };

}  // namespace

std::string terminalSafe(std::string_view text)
{
    std::string out;
    out.reserve(text.size());
    Skip skip = Skip::None;
    // next() always advances `at` by at least one byte, so the loop ends.
    for (size_t at = 0; at < text.size();) {
        const char32_t c = next(text, at);
        switch (skip) {
        case Skip::Csi:
            // Parameter and intermediate bytes, then one final byte.
            if (c >= 0x20 && c <= 0x3F)
                continue;
            // A character outside both ranges ends the sequence and is judged as ordinary text
            // below, so an ESC arriving inside a CSI starts a new escape.
            skip = Skip::None;
            if (c >= 0x40 && c <= 0x7E)
                continue;
            break;
        case Skip::String:
            // Up to BEL, ST (ESC \ or U+009C); ESC alone starts over.
            if (c == 0x07 || c == 0x9C)
                skip = Skip::None;
            else if (c == 0x1B)
                skip = Skip::OneCharacter;
            continue;
        // After ESC, '[' opens a CSI, and ']' 'P' 'X' '^' '_' open the OSC, DCS, SOS, PM and APC
        // strings. Any other printable character completes a two-character escape and is dropped
        // with it. A control character falls through to the checks below.
        case Skip::OneCharacter:
            skip = Skip::None;
            if (c == '[') {
                skip = Skip::Csi;
                continue;
            }
            if (c == ']' || c == 'P' || c == 'X' || c == '^' || c == '_') {
                skip = Skip::String;
                continue;
            }
            if (c >= 0x20 && c <= 0x7E)
                continue;
            break;
        case Skip::None:
            break;
        }
        if (c == 0x1B) {
            skip = Skip::OneCharacter;
        } else if (c == 0x9B) {
            skip = Skip::Csi;
        } else if (c == 0x90 || c == 0x98 || c == 0x9D || c == 0x9E || c == 0x9F) {
            skip = Skip::String;
        } else if (c == '\t' || c == '\n' || c == '\r') {
            // Turning line breaks into spaces keeps server text on one line, so it cannot begin
            // what looks like a separate line of the client's output.
            out += ' ';
        } else if (c < 0x20 || c == 0x7F || (c >= 0x80 && c <= 0x9F) || bidiControl(c)) {
            // dropped
        } else {
            append(out, c);
        }
    }
    return out;
}

}  // namespace vt::cli
