// The sealed copy of a package and its hand-off to dpkg through pkexec,
// which asks the user for the administrator's rights (see the header for
// why a sealed memory file and dpkg -i).
#include "platform/package_installer.h"

#include <fcntl.h>
#include <spawn.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <string>
#include <vector>

#include "platform/error_codes.h"

// Handed to the child, so pkexec runs with this process's environment.
extern char** environ;

namespace vt::platform {

namespace {

// Reported for every nonzero exit of pkexec other than the two below, and for an end by a signal
// (exit status -1).
constexpr uint32_t kErrorInstallFailure = 1603;
// pkexec: the user dismissed the dialog (126) or is not authorised (127).
constexpr int kPkexecDismissed = 126;
constexpr int kPkexecNotAuthorised = 127;

struct Run {
    int spawnError = 0;  // errno of the start; 0 when the program ran
    int exitStatus = 0;  // -1 when a signal ended it
};

// Runs args[0], found on PATH, with standard input from /dev/null and waits for it, retrying
// waitpid when a signal interrupts it.
Run runAndWait(const std::vector<std::string>& args)
{
    std::vector<char*> argv;
    for (const std::string& arg : args)
        argv.push_back(const_cast<char*>(arg.c_str()));
    // The argument vector must end with a null pointer; its entries point into `args` and stay
    // valid only while it lives.
    argv.push_back(nullptr);

    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    // No terminal to ask on: pkexec uses the desktop's agent.
    posix_spawn_file_actions_addopen(&actions, 0, "/dev/null", O_RDONLY, 0);
    pid_t pid = 0;
    Run run;
    run.spawnError = posix_spawnp(&pid, argv[0], &actions, nullptr, argv.data(), environ);
    posix_spawn_file_actions_destroy(&actions);
    if (run.spawnError != 0)
        return run;
    int status = 0;
    while (waitpid(pid, &status, 0) < 0 && errno == EINTR) {
    }
    run.exitStatus = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    return run;
}

// Repeats short writes; writing zero bytes counts as failure, so the loop cannot spin.
bool writeAll(int fd, const char* data, size_t size)
{
    while (size > 0) {
        const ssize_t written = ::write(fd, data, size);
        if (written < 0 && errno == EINTR)
            continue;
        if (written <= 0)
            return false;
        data += written;
        size -= static_cast<size_t>(written);
    }
    return true;
}

}  // namespace

SealedFile::~SealedFile()
{
    if (fd_ >= 0)
        ::close(fd_);
}

// The source is left with -1 so that only one object closes the descriptor.
SealedFile::SealedFile(SealedFile&& other) noexcept : fd_(other.fd_), size_(other.size_) { other.fd_ = -1; }

SealedFile& SealedFile::operator=(SealedFile&& other) noexcept
{
    if (this != &other) {
        if (fd_ >= 0)
            ::close(fd_);
        fd_ = other.fd_;
        size_ = other.size_;
        other.fd_ = -1;
    }
    return *this;
}

// Resets `sealed` first, so it stays invalid on failure. A missing file gives file-not-found, any
// other open failure access-denied.
uint32_t SealedFile::copyOf(const std::filesystem::path& file, SealedFile& sealed)
{
    sealed = SealedFile();
    const int source = ::open(file.c_str(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC);
    if (source < 0)
        return errno == ENOENT ? kErrorFileNotFound : kErrorAccessDenied;
    struct stat info {};
    // Only a regular file owned by the effective user is copied.
    if (::fstat(source, &info) != 0 || !S_ISREG(info.st_mode) || info.st_uid != ::geteuid()) {
        ::close(source);
        return kErrorAccessDenied;
    }
    const int copy = ::memfd_create("veltrane-upgrade.deb", MFD_CLOEXEC | MFD_ALLOW_SEALING);
    if (copy < 0) {
        ::close(source);
        return kErrorNotEnoughMemory;
    }
    uint64_t total = 0;
    bool ok = true;
    char buffer[65536];
    for (;;) {
        const ssize_t got = ::read(source, buffer, sizeof buffer);
        if (got < 0 && errno == EINTR)
            continue;
        if (got < 0) {
            ok = false;
            break;
        }
        if (got == 0)
            break;
        if (!writeAll(copy, buffer, static_cast<size_t>(got))) {
            ok = false;
            break;
        }
        total += static_cast<uint64_t>(got);
    }
    ::close(source);
    // Sealed, the copy can no longer be written, resized or unsealed, so dpkg reads exactly the
    // copied bytes; a failed seal gives access-denied, a failed read or write read-fault.
    if (!ok || ::fcntl(copy, F_ADD_SEALS, F_SEAL_WRITE | F_SEAL_GROW | F_SEAL_SHRINK | F_SEAL_SEAL) != 0) {
        ::close(copy);
        return ok ? kErrorAccessDenied : kErrorReadFault;
    }
    sealed.fd_ = copy;
    sealed.size_ = total;
    return 0;
}

// For example /proc/4242/fd/7 for pid 4242 and descriptor 7; it names the copy only while this
// process holds it, and is empty when invalid.
std::string SealedFile::path() const
{
    if (fd_ < 0)
        return {};
    return "/proc/" + std::to_string(::getpid()) + "/fd/" + std::to_string(fd_);
}

// Any failure to start pkexec is reported as file-not-found; once it ran, the result carries its
// exit status and via is PackageManager, even when the install failed.
PackageInstallResult installPackage(const SealedFile& package)
{
    PackageInstallResult result;
    if (!package.valid()) {
        result.error = kErrorInvalidParameter;
        return result;
    }
    const Run manager = runAndWait({"pkexec", "dpkg", "-i", package.path()});
    if (manager.spawnError != 0) {
        result.error = kErrorFileNotFound;
        return result;
    }
    result.via = PackageInstallResult::Via::PackageManager;
    result.exitStatus = manager.exitStatus;
    if (manager.exitStatus == kPkexecDismissed || manager.exitStatus == kPkexecNotAuthorised)
        result.error = kErrorAccessDenied;
    else if (manager.exitStatus != 0)
        result.error = kErrorInstallFailure;
    return result;
}

}  // namespace vt::platform
