// The network tests of a diagnosis ("network.log", UTF-16LE): each target,
// a domain or a dotted IPv4 address, is resolved when it is a domain and
// pinged three times (32 bytes, "Data Buffer" zero-filled, 1000 ms each).
#pragma once

#include <filesystem>
#include <string>
#include <vector>

#include "core/deployment.h"

namespace vt {

namespace deployment {
// The four targets in order, comma-separated: a public DNS resolver of the
// Chinese internet, a well-known domain of it, one of the international
// internet, and a public DNS resolver of the international internet. Tests
// point them at loopback.
inline constexpr DeploymentValue kDiagnosisTargets{"DiagnosisTargets",
                                                    "114.114.114.114,www.baidu.com,www.bing.com,8.8.8.8"};
}  // namespace deployment

std::vector<std::string> DiagnosisTargets();

// Runs the tests and appends their text to `file`. True when at least one
// echo reply arrived.
bool WriteNetworkLog(const std::filesystem::path& file, const std::vector<std::string>& targets);

}  // namespace vt
