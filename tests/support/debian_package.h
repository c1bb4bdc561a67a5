// Small Debian packages made with dpkg-deb for the upgrade tests: a control
// file (package name, version, architecture: the machine's unless named),
// the files given, and optionally a detached signature made with the
// openssl program and a key of the test's own.
#pragma once

#include <filesystem>
#include <string>
#include <utility>
#include <vector>

namespace vt::test {

struct DebianPackageSpec {
    std::string name = "veltrane";
    std::string version = "2.0.0";
    std::string architecture;  // empty: this machine's (dpkg --print-architecture)
    // Files of the package: {source file, path inside the package}.
    std::vector<std::pair<std::filesystem::path, std::string>> files;
};

// Builds the package into `folder` under the name the package build gives
// it ("<name>_<version>_<arch>.deb"); the path, or empty after an ADD_FAILURE.
std::filesystem::path buildDebianPackage(const std::filesystem::path& folder, const DebianPackageSpec& spec);

// This machine's Debian architecture ("" after an ADD_FAILURE).
std::string machineArchitecture();

// An EC P-256 key pair made by openssl in `folder`: "<name>.key" (private)
// and "<name>.pem" (public). False after an ADD_FAILURE.
bool makeSigningKey(const std::filesystem::path& folder, const std::string& name);
// The detached SHA-256 signature of `file` with `privateKey` written to
// `signature`, as a release would make it. False after an ADD_FAILURE.
bool signFile(const std::filesystem::path& privateKey, const std::filesystem::path& file,
              const std::filesystem::path& signature);

}  // namespace vt::test
