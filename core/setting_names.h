// The one table of the values kept in the Settings section: name, kind and
// the default that readers pass. Readers take defaults from here; the
// veltrane-reg tool uses the kinds to show protected values as such.
#pragma once

#include <cstdint>
#include <optional>
#include <span>
#include <string_view>

namespace vt {

enum class SettingKind {
    Integer,     // REG_DWORD
    Plain,       // REG_SZ
    Protected,   // REG_SZ holding the protected form
    BinaryText,  // REG_BINARY holding UTF-16LE code units
};

struct SettingInfo {
    std::string_view name;
    SettingKind kind;
    int32_t intDefault = 0;          // integers
    std::string_view textDefault{};  // strings (all empty today)
};

std::span<const SettingInfo> settingTable();

// The entry of `name` (ASCII case ignored, as the registry does), or nothing.
const SettingInfo* findSetting(std::string_view name);

// "dword", "sz", "protected" or "binary".
std::string_view settingKindName(SettingKind kind);

}  // namespace vt
