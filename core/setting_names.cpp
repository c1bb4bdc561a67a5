/*
 * Holds the fixed table of Settings values, each with a name, a kind and a default, and answers
 * lookups on it. settingTable exposes the whole array as a span, findSetting scans it for one name
 * with ASCII case ignored, and settingKindName gives the short label of a kind. The table is
 * constexpr and never changes, so every pointer and span handed out stays valid for the whole run.
 */
#include "core/setting_names.h"

namespace vt {

namespace {

using K = SettingKind;

// Entries that give only a name and a kind take intDefault 0 and an empty textDefault from the
// member initializers; only Integer entries set a third field. findSetting returns the first entry
// that matches, so a later entry whose name differed only in ASCII case would never be found.
constexpr SettingInfo kSettings[] = {
    {"Username", K::Protected},
    {"Password", K::Protected},
    {"CustomerId", K::Protected},
    {"CustomerIdStr", K::BinaryText},
    {"AuthUrl", K::Protected},
    {"AuthToken", K::Protected},
    {"ThirdUser", K::BinaryText},
    {"OtpToken", K::Integer, 0},
    {"OtpRecover", K::Protected},
    {"ShowChangePass", K::Integer, 1},
    {"EnableOuterAuth2", K::Integer, 0},
    {"ShowForgetPass", K::Integer, 1},
    {"LastSupportDingDing", K::Integer, 0},
    {"LastSupportSso", K::Integer, 0},
    {"SupportCustomLogo", K::Integer, 0},
    {"LastSsoAuthMethod", K::Protected},
    {"OauthBrowerRet", K::Protected},
    {"OauthDebugRet", K::Plain},  // written only
    {"LastDingDingid", K::Protected},
    {"InnerLoginAutoLogin", K::Integer, 0},
    {"OuterLoginAutoLogin", K::Integer, 0},
    {"InnerLoginRememberPass", K::Integer, 0},
    {"IninialCustomerId", K::Plain},  // set by the installer, only read
    {"AgreePrivacyPolicy", K::Integer, 0},
    {"PrivacyVersion", K::Protected},
    {"UpgradeNoteId", K::Protected},
    {"QueryNoteInterval", K::Integer, 60},
    {"SkipVersion", K::Protected},
    {"UpgradeRefusedVersion", K::Protected},
    {"UpgradeLaterBtnClickDate", K::Protected},
    {"UpgradeLaterBtnClickVersion", K::Protected},
    {"DisableUpgrade", K::Integer, 0},
    {"EnableEcbPublicKey", K::Integer, 1},
    {"DebugOrchUrl", K::Plain},
    {"OrchErroResVersion", K::Protected},
    {"OrchErroResBinary", K::BinaryText},
    {"GeoId", K::Protected},
    {"LangId", K::Integer, 0},
    {"Serial", K::Protected},
    {"GatewayIp", K::Protected},
    {"CpeId", K::Integer, -1},
    {"HeartbeatUrl", K::Protected},
    {"HeartbeatInterval", K::Integer, 10},
    {"HeartbeatTimeout", K::Integer, 120000},
    {"FilterVerify", K::Protected},
    {"FilterVersion", K::Protected},
    {"OldCustomerId", K::Protected},
    {"OldUsername", K::Protected},
    {"DisableStopDPWhenSleep", K::Integer, 0},
    {"ProcessList", K::Protected},
    {"OsList", K::Protected},
    {"EnableHotspot", K::Integer, 1},
    {"ErrorHasFix", K::Integer, -1},
    {"DisableRegistryCheck", K::Integer, 0},
    {"DiagnosisResult", K::Integer, 0},
    {"CrashFileName", K::Plain},
};

}  // namespace

// The span covers the static array itself, so it never dangles.
std::span<const SettingInfo> settingTable() { return kSettings; }

// Linear scan in table order; for example "heartbeatinterval" finds the HeartbeatInterval entry.
// An unknown name, the empty one included, gives nullptr.
const SettingInfo* findSetting(std::string_view name)
{
    // Value names compare as the registry compares them: ASCII case ignored.
    const auto sameName = [](std::string_view a, std::string_view b) {
        if (a.size() != b.size())
            return false;
        for (size_t i = 0; i < a.size(); ++i) {
            // Only A to Z are folded; any byte outside ASCII, such as part of a UTF-8 sequence,
            // must match exactly.
            const auto lower = [](char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c; };
            if (lower(a[i]) != lower(b[i]))
                return false;
        }
        return true;
    };
    for (const SettingInfo& info : kSettings)
        if (sameName(info.name, name))
            return &info;
    return nullptr;
}

std::string_view settingKindName(SettingKind kind)
{
    switch (kind) {
    case SettingKind::Integer:
        return "dword";
    case SettingKind::Plain:
        return "sz";
    case SettingKind::Protected:
        return "protected";
    case SettingKind::BinaryText:
        return "binary";
    }
    // Reached only for a value outside the four enumerators, for example one produced by a cast.
    return "unknown";
}

}  // namespace vt
