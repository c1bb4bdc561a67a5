// The key-search reader for server replies. Replies of the auth directory,
// the orchestrator and the upgrade server are compact JSON; they are never
// parsed as a whole. A member is found by searching for its quoted key, and
// the value is cut out of the text around it:
//
//  - the first occurrence of the key with a double quote right before and
//    right after it wins, wherever it is (also inside a nested object or a
//    string value); unquoted occurrences are skipped;
//  - a string value starts 3 characters after the key (past `":"`) and ends
//    before the first `",` that follows, or failing that before the first
//    `"}`; it is trimmed of white space and no escape is decoded;
//  - a number or boolean starts 2 characters after the key (past `":`) and
//    ends before the next `,`, or failing that the next `}`;
//  - an array's text lies between the first `[` after the key and the next
//    `]`.
//
// Many replies rely on these rules, quirks included (a string value with a
// quote-comma inside is cut there), so they are kept exactly. Every function
// returns the default when the key is not found, and also when the value has
// no end in the text (a truncated reply). Nothing is read outside `json`.
// No shared state: any thread may call these.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace vt {

std::string JsonGetString(std::string_view json, std::string_view key, std::string_view def = {});

// Decimal with an optional sign; conversion stops at the first non-digit.
// No digit at all gives the default; values beyond the type saturate.
int32_t JsonGetInt(std::string_view json, std::string_view key, int32_t def);
int64_t JsonGetInt64(std::string_view json, std::string_view key, int64_t def);

// "true" or "false"; anything else gives the default.
bool JsonGetBool(std::string_view json, std::string_view key, bool def);

// The text between the first "[" after the key and the next "]".
std::string JsonGetArrayText(std::string_view json, std::string_view key, std::string_view def = {});

// The objects of an array of objects, each from "{" to the next "}"; the
// array runs from the first "[" after the key to "}]". An empty array gives
// an empty list.
std::vector<std::string> JsonGetObjectList(std::string_view json, std::string_view key,
                                           const std::vector<std::string>& def = {});

// A string value that may contain `",` itself: starts like a string value
// and ends only at the first `","`, or failing that at the first `"]`;
// trimmed like a string value.
std::string JsonGetLongString(std::string_view json, std::string_view key, std::string_view def = {});

}  // namespace vt
