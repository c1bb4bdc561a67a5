// Text helpers shared by the whole client. Inside the core text is UTF-8
// std::string; UTF-16 appears only at the boundaries (C API, registry
// strings, the log file). Rules that count characters count UTF-16 code
// units or code points through the helpers below.
#pragma once

#include <cstdarg>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace vt {

// Invalid UTF-8 sequences become U+FFFD; unpaired surrogates in UTF-16 too.
std::u16string toUtf16(std::string_view utf8);
std::string toUtf8(std::u16string_view utf16);
// Reads a zero-terminated UTF-16 string; nullptr gives "".
std::string toUtf8(const char16_t* utf16);

// Length of the text in UTF-16 code units (what "characters" means for
// lengths of user input and settings).
size_t utf16Length(std::string_view utf8);
// Number of Unicode code points.
size_t codePointCount(std::string_view utf8);

// printf-style formatting into a std::string.
std::string format(const char* fmt, ...) __attribute__((format(printf, 1, 2)));
std::string formatV(const char* fmt, va_list args);

// The entries of a list such as "a, b,,c" split at `separator`: blanks
// around each trimmed, empty ones left out.
std::vector<std::string> splitList(std::string_view list, char separator = ',');

}  // namespace vt
