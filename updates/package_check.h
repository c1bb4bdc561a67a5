// What a downloaded upgrade must be before the package manager installs it
// as root: offered and fetched over https only; a Debian package of this
// product ("veltrane") at exactly the offered version, newer than the
// running client by Debian's version order, for this machine's
// architecture; and, when the deployment names a signing key, signed by
// it (a detached signature beside the download, "<url>.sig").
//
// The package's fields come from `dpkg-deb -f`, the architecture from
// `dpkg --print-architecture` and the version order from
// `dpkg --compare-versions`, each started with an argument vector (no
// shell) after the versions were checked to be version texts. Blocking:
// workers only.
#pragma once

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

#include "core/deployment.h"

namespace vt {

class CHttpClient;
struct UpgradeInfo;

inline constexpr const char* kProductPackage = "veltrane";

namespace deployment {

// The PEM file of the public key that signs upgrades; none by default (then
// no signature is asked for).
inline constexpr DeploymentValue kUpgradeSigningKey{"UpgradeSigningKey", ""};

}  // namespace deployment

// A text that Debian accepts as a version: an optional "<digits>:" epoch,
// then a digit, then letters, digits and ".+~-:" only.
bool IsDebianVersion(std::string_view version);

// <0, 0, >0 by Debian's version order; nullopt when either text is not a
// version or dpkg cannot be run.
std::optional<int> CompareDebianVersions(const std::string& a, const std::string& b);

// Why an offer cannot be fetched safely ("" when it can): the reply came
// from an address that is not https (`replyAddress`), or the download
// address is not https. The text names the offered version.
std::string UpgradeTransportRefusal(const std::string& replyAddress, const UpgradeInfo& info);

// Why the package at `package` (the sealed copy) must not be installed for
// the offer `info` ("" when it may): not a Debian package, another package,
// another version, not newer than info.currentVersion, another
// architecture, or no valid signature while a signing key is set (the
// signature is fetched from "<info.url>.sig" with `client`).
std::string PackageRefusal(const std::filesystem::path& package, const UpgradeInfo& info, CHttpClient& client);

}  // namespace vt
