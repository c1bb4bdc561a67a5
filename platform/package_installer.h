// The system's package installer. The client never runs a downloaded
// installer itself: once it has been checked, the package is handed to the
// system's package manager, which asks the user for the rights it needs.
//
// What root installs must be exactly what was checked. A file in the user's
// data folder (even in a 0700 folder) can be replaced or rewritten by any
// program of that user between the check and the install, and a name can be
// turned into a symbolic link. So the package is first copied into a sealed
// memory file (memfd with F_SEAL_WRITE, F_SEAL_GROW, F_SEAL_SHRINK and
// F_SEAL_SEAL): nobody, not even its owner, can change its bytes any more.
// Every check reads that copy, and the package manager gets it by the path
// "/proc/<client pid>/fd/<n>", which names this process's descriptor (no
// other process can make it point elsewhere) and which root can open while
// the client waits for the install. The source file is opened without
// following a symbolic link and must be a regular file of this user.
//
// Linux: `pkexec dpkg -i <that path>`. dpkg installs exactly the file given,
// never removes another package and never pulls packages from elsewhere;
// apt-get would want a name ending in ".deb" (which a user-owned link would
// give, and the user could re-point) and may propose removals. A package
// whose dependencies are missing fails and is reported. Programs are looked
// up on PATH and started without a shell.
//
// Threads: installPackage blocks until the package manager is done, which
// may take minutes: call it on a worker, never the GUI thread.
#pragma once

#include <cstdint>
#include <filesystem>
#include <string>

namespace vt::platform {

// An immutable private copy of a file (see above). Move-only.
class SealedFile {
public:
    SealedFile() = default;
    ~SealedFile();
    SealedFile(SealedFile&& other) noexcept;
    SealedFile& operator=(SealedFile&& other) noexcept;
    SealedFile(const SealedFile&) = delete;
    SealedFile& operator=(const SealedFile&) = delete;

    // Copies `file` (opened without following a link: a regular file of this
    // user) into a sealed memory file. 0, or a system error number (2: no
    // such file, 5: not a regular file of this user or a link, 8: no memory).
    static uint32_t copyOf(const std::filesystem::path& file, SealedFile& sealed);

    bool valid() const { return fd_ >= 0; }
    // "/proc/<pid>/fd/<n>": the copy, for programs started by this process
    // (and root's) while this object lives.
    std::string path() const;
    uint64_t size() const { return size_; }

private:
    int fd_ = -1;
    uint64_t size_ = 0;
};

struct PackageInstallResult {
    enum class Via { None, PackageManager };
    // 0 when the package was installed; otherwise a system error number:
    // 2 (pkexec is missing), 5 (the user refused the rights), 87 (no sealed
    // copy), 1603 (the package manager failed).
    uint32_t error = 0;
    Via via = Via::None;
    int exitStatus = 0;  // of pkexec (-1: ended by a signal)
};

PackageInstallResult installPackage(const SealedFile& package);

}  // namespace vt::platform
