// The system's package installer. The client never runs a downloaded
// installer itself: once its checksum has been checked, the package is
// handed to the installer of the system, which asks the user for the
// rights it needs.
//
// Linux: `pkexec apt-get install -y <absolute path>`; where pkexec is
// missing, or the user refused it the rights (its exit status 126 or 127),
// the desktop's handler for the file through `xdg-open <absolute path>`.
// Both are looked up on PATH and started without a shell, with the path as
// one argument.
//
// Threads: blocks until the package manager (or the handler's start) is
// done, which may take minutes: call it on a worker, never the GUI thread.
#pragma once

#include <cstdint>
#include <filesystem>

namespace vt::platform {

struct PackageInstallResult {
    enum class Via { None, PackageManager, DesktopHandler };
    // 0 when the package was installed or handed to the desktop's handler;
    // otherwise a system error number: 2 (no such file, or neither program
    // exists), 5 (refused), 87 (not an absolute path of a ".deb" file),
    // 1603 (the package manager or the handler failed).
    uint32_t error = 0;
    Via via = Via::None;
    int exitStatus = 0;  // of the last program that ran (-1: ended by a signal)
};

PackageInstallResult installPackage(const std::filesystem::path& package);

}  // namespace vt::platform
