/*
 * Maps facts about the host to the names the client reports. Windows version numbers and the
 * product type give a version name, a display name and an edition class. Linux os-release fields
 * and the kernel release give a version name, a display name and a build number. The product
 * version gives the client version. All of it is table lookups and string work on the arguments,
 * over constant tables and with no state.
 */
#include "core/os_version.h"

#include <algorithm>
#include <array>
#include <charconv>
#include <initializer_list>

namespace vt {

namespace {

constexpr uint32_t kWorkstation = 1;  // VER_NT_WORKSTATION
constexpr uint32_t kWindows11FirstBuild = 22000;

struct EditionNames {
    const char* english;
    const char* chinese;
};

// Indexed by edition class 0 to 7, so the row order must match the kEdition constants; the last
// row gives the unknown class empty names.
constexpr std::array<EditionNames, 8> kEditionNames = {{
    {"Starter", "简易版"},
    {"Ultimate", "旗舰版"},
    {"Home", "家庭版"},
    {"Education", "教育版"},
    {"Enterprise", "企业版"},
    {"Professional", "专业版"},
    {"Government", "政府版"},
    {"", ""},
}};

struct EditionRow {
    int editionClass;
    std::initializer_list<uint32_t> productTypes;
};

// Looked up in this order; the first row that lists the type wins.
const EditionRow kEditionRows[] = {
    {kEditionHome, {2, 3, 5, 26, 67, 68, 98, 99, 100, 101}},
    {kEditionEducation, {121, 122}},
    {kEditionEnterprise, {4, 27, 70, 72, 84, 125, 126, 129, 130, 171}},
    {kEditionProfessional, {48, 49, 69, 103, 161, 162}},
    {kEditionStarter, {11, 47, 66}},
    {kEditionUltimate, {1, 28, 71}},
};

struct DisplayRow {
    const char* versionName;
    const char* displayName;
};

// Searched in order by windowsDisplayName; every version name appears once, so the order does not
// change results.
constexpr DisplayRow kDisplayNames[] = {
    {"win2016_2019", "Windows Server 2016/2019"},
    {"win10", "Windows 10"},
    {"win11", "Windows 11"},
    {"win2012R2", "Windows Server 2012 R2"},
    {"win8.1", "Windows 8.1"},
    {"win8", "Windows 8"},
    {"win2012", "Windows Server 2012"},
    {"win2008R2", "Windows Server 2008 R2"},
    {"win7", "Windows 7"},
};

char lowerAscii(char c) { return (c >= 'A' && c <= 'Z') ? static_cast<char>(c - 'A' + 'a') : c; }

// Reads the decimal number at the front of `text`; false when there is none.
bool leadingNumber(std::string_view& text, uint32_t& value)
{
    // For an unsigned value, from_chars accepts no sign or space, and an out-of-range number also
    // fails; on success the digits are cut from text so the caller continues after them.
    auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value);
    if (error != std::errc())
        return false;
    text.remove_prefix(static_cast<size_t>(end - text.data()));
    return true;
}

}  // namespace

bool equalsIgnoringCase(std::string_view a, std::string_view b)
{
    // Only ASCII letters are folded; every other byte, UTF-8 ones included, must match exactly.
    return a.size() == b.size() &&
           std::equal(a.begin(), a.end(), b.begin(), [](char x, char y) { return lowerAscii(x) == lowerAscii(y); });
}

std::string windowsVersionName(uint32_t major, uint32_t minor, uint32_t productType, uint32_t build)
{
    bool workstation = productType == kWorkstation;
    // Only the build separates Windows 10 from 11: workstation build 22631 gives "win11" and 19045
    // gives "win10", while any other product type gives "win2016_2019" whatever the build.
    if (major == 10 && minor == 0) {
        if (!workstation)
            return "win2016_2019";
        return build >= kWindows11FirstBuild ? "win11" : "win10";
    }
    if (major == 6 && minor == 3)
        return workstation ? "win8.1" : "win2012R2";
    if (major == 6 && minor == 2)
        return workstation ? "win8" : "win2012";
    if (major == 6 && minor == 1)
        return workstation ? "win7" : "win2008R2";
    // Any other version, 6.0 or 5.x included, gives an empty name.
    return {};
}

std::string windowsDisplayName(std::string_view versionName)
{
    for (const DisplayRow& row : kDisplayNames)
        if (equalsIgnoringCase(versionName, row.versionName))
            return row.displayName;
    return {};
}

int editionClassOfProductType(uint32_t productType)
{
    for (const EditionRow& row : kEditionRows)
        if (std::find(row.productTypes.begin(), row.productTypes.end(), productType) != row.productTypes.end())
            return row.editionClass;
    return kEditionUnknown;
}

int windowsEditionClass(const platform::WindowsVersionFacts& facts)
{
    // Both reads must have succeeded before any fact counts, the government text included.
    if (!facts.versionRead || !facts.productInfoRead)
        return kEditionUnknown;
    constexpr std::string_view kGovernment = "政府";
    if (facts.oemModel.find(kGovernment) != std::string::npos ||
        facts.editionSubstring.find(kGovernment) != std::string::npos)
        return kEditionGovernment;
    return editionClassOfProductType(facts.productInfoType);
}

std::string editionName(int editionClass, bool chinese)
{
    // Guards the array index; class 7 is inside and takes the empty names of the table's last row.
    if (editionClass < 0 || editionClass >= static_cast<int>(kEditionNames.size()))
        return {};
    const EditionNames& names = kEditionNames[static_cast<size_t>(editionClass)];
    return chinese ? names.chinese : names.english;
}

std::string linuxVersionName(const platform::LinuxReleaseFacts& facts)
{
    if (facts.id.empty())
        return "linux";
    // No separator is added: "ubuntu" and "22.04" give "ubuntu22.04".
    return facts.id + facts.versionId;
}

std::string linuxDisplayName(const platform::LinuxReleaseFacts& facts)
{
    if (!facts.prettyName.empty())
        return facts.prettyName;
    if (!facts.name.empty())
        return facts.version.empty() ? facts.name : facts.name + " " + facts.version;
    return "Linux";
}

uint32_t linuxBuildNumber(std::string_view kernelRelease)
{
    uint32_t major = 0, minor = 0, patch = 0;
    // The release must start with major, a dot and minor; the patch is optional, and a failed
    // patch parse leaves it 0.
    if (!leadingNumber(kernelRelease, major) || kernelRelease.empty() || kernelRelease.front() != '.')
        return 0;
    kernelRelease.remove_prefix(1);
    if (!leadingNumber(kernelRelease, minor))
        return 0;
    if (!kernelRelease.empty() && kernelRelease.front() == '.') {
        kernelRelease.remove_prefix(1);
        leadingNumber(kernelRelease, patch);
    }
    if (major > 0xFFFF || minor > 0xFF)
        return 0;
    // Example: "6.1.0-18-amd64" gives 6 << 16 | 1 << 8 | 0 = 393472; a patch above 255 is clamped
    // to 255, while a major above 0xFFFF or a minor above 0xFF gives 0.
    return major << 16 | minor << 8 | std::min<uint32_t>(patch, 255);
}

std::string clientVersionFromProductVersion(std::string_view productVersion)
{
    if (productVersion.empty())
        return {};
    std::string full(productVersion);
    for (size_t parts = 1 + static_cast<size_t>(std::count(full.begin(), full.end(), '.')); parts < 4; ++parts)
        full += ".0";
    return full.substr(0, full.rfind('.'));
}

std::string_view clientArchitecture()
{
#if defined(__x86_64__)
    // Chosen at compile time from the target's predefined architecture macros.
    return "x64";
#elif defined(__aarch64__)
    return "arm64";
#elif defined(__i386__)
    return "x86";
#else
    return "unknown";
#endif
}

}  // namespace vt
