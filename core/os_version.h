// Naming rules for the operating system the client runs on: the Windows
// version and edition tables, the Linux equivalents, and the client's own
// version text. Pure functions of the facts handed in, so that every table
// can be checked with made-up facts on any platform.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

#include "platform/host_info.h"

namespace vt {

// Edition classes and their fixed names.
inline constexpr int kEditionStarter = 0;
inline constexpr int kEditionUltimate = 1;
inline constexpr int kEditionHome = 2;
inline constexpr int kEditionEducation = 3;
inline constexpr int kEditionEnterprise = 4;
inline constexpr int kEditionProfessional = 5;
inline constexpr int kEditionGovernment = 6;
inline constexpr int kEditionUnknown = 7;

inline constexpr uint16_t kLanguageChinese = 2052;

// "win10", "win11", "win2016_2019", ... from RtlGetVersion's numbers; empty
// for versions outside the table.
std::string windowsVersionName(uint32_t major, uint32_t minor, uint32_t productType, uint32_t build);

// "Windows 10" for "win10" and so on (case-insensitive); empty otherwise.
std::string windowsDisplayName(std::string_view versionName);

// Government test first (OEM model or edition substring containing "政府"),
// then the product type table; 7 when the version or product information
// could not be read or the type is not listed.
int windowsEditionClass(const platform::WindowsVersionFacts& facts);
int editionClassOfProductType(uint32_t productType);

// The class's Chinese name when `chinese`, else its English name; empty for
// class 7 and anything outside 0 to 7.
std::string editionName(int editionClass, bool chinese);

// A Linux host's version name: os-release ID and VERSION_ID run together
// ("debian12"); ID alone without a version; "linux" without either.
std::string linuxVersionName(const platform::LinuxReleaseFacts& facts);
// PRETTY_NAME, else NAME and VERSION, else "Linux".
std::string linuxDisplayName(const platform::LinuxReleaseFacts& facts);
// The kernel release as one number, encoded like the kernel's own
// KERNEL_VERSION(a, b, c) = a << 16 | b << 8 | min(c, 255); 0 when the
// release does not start with "a.b".
uint32_t linuxBuildNumber(std::string_view kernelRelease);

// The product version without its last dot-separated component: "5.8.66.0"
// gives "5.8.66". A version of fewer than four components is first padded
// with ".0" to the four of a version resource, so "1.0.0" gives "1.0.0".
std::string clientVersionFromProductVersion(std::string_view productVersion);

// The architecture the client was built for, in Windows terms ("x64").
std::string_view clientArchitecture();

bool equalsIgnoringCase(std::string_view a, std::string_view b);

}  // namespace vt
