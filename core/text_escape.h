// Escaping helpers for values inserted into request bodies and addresses.
// Request bodies are built from fixed format strings; every user- or
// machine-supplied text passes through JsonEscape first. UTF-8 in and out.
// No shared state: any thread may call these.
#pragma once

#include <string>
#include <string_view>

namespace vt {

// Drops control characters (U+0000-U+001F, U+007F-U+009F) and puts a
// backslash before every double quote, backslash and slash. Everything else,
// invalid UTF-8 included, is copied.
std::string JsonEscape(std::string_view text);

// Percent-escapes space " % : [ \ ] ^ { | } (as %20 %22 %25 %3A %5B %5C %5D
// %5E %7B %7C %7D) and copies every other byte, so "/", "?", "&", "=" and
// "+" stay as they are.
std::string UrlEscape(std::string_view text);

// Undoes the JSON escapes of slash, quotation mark and backslash in a text
// read raw from a reply; other backslashes stay.
std::string UnescapeSlashQuoteBackslash(std::string_view text);

// The text without control characters (what dialogs do to typed input).
std::string StripControlChars(std::string_view text);

}  // namespace vt
