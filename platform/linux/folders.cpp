/*
 * Finds the per-user folders a Linux build uses and opens files in them with ownership checks. The
 * data, state and config folders use an XDG variable when it holds an absolute path, and otherwise
 * a path under the home folder. The runtime and shared folders fall back to per-uid names under
 * /tmp and /var/tmp. The program folder comes from the path of the loaded module itself, and the
 * resource lookup searches beside and above it. preparePrivateFolder and the two open functions
 * refuse symbolic links, foreign owners and write access for others, and they narrow permissions
 * to the owner where they can.
 */
#include "platform/folders.h"
#include "platform/linux/owned_file.h"

#include <dlfcn.h>
#include <fcntl.h>
#include <pwd.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

namespace vt::platform {

namespace {

// $HOME, else the home of this user's password entry.
std::optional<std::filesystem::path> homeFolder()
{
    // An empty or relative HOME counts as unset and falls through to the password database.
    const char* home = std::getenv("HOME");
    if (home && *home == '/')
        return std::filesystem::path(home);
    // sysconf returns -1 when the system sets no limit, so a 16384-byte buffer is used in that
    // case.
    long size = ::sysconf(_SC_GETPW_R_SIZE_MAX);
    std::vector<char> buffer(size > 0 ? static_cast<size_t>(size) : 16384);
    struct passwd entry {};
    struct passwd* found = nullptr;
    // getpwuid_r can return 0 and still leave found null when the effective uid has no entry, so
    // both are checked. The entry's folder must also be absolute.
    if (::getpwuid_r(::geteuid(), &entry, buffer.data(), buffer.size(), &found) == 0 && found &&
        found->pw_dir && *found->pw_dir == '/')
        return std::filesystem::path(found->pw_dir);
    return std::nullopt;
}

// Returns the variable's value when it is absolute, otherwise the home folder joined with
// homeRelative. For example, with XDG_CONFIG_HOME unset and HOME=/home/u, the result is
// /home/u/.config. The result is nullopt only when no home folder can be found.
std::optional<std::filesystem::path> xdgFolder(const char* variable, const char* homeRelative)
{
    const char* value = std::getenv(variable);
    if (value && *value == '/')
        return std::filesystem::path(value);
    if (auto home = homeFolder())
        return *home / homeRelative;
    return std::nullopt;
}

// Any address inside this module: dladdr names the executable or the
// shared library that contains it.
void anchor() {}

}  // namespace

std::optional<std::filesystem::path> appDataFolder() { return xdgFolder("XDG_DATA_HOME", ".local/share"); }

std::optional<std::filesystem::path> localAppDataFolder() { return xdgFolder("XDG_STATE_HOME", ".local/state"); }

std::optional<std::filesystem::path> configFolder() { return xdgFolder("XDG_CONFIG_HOME", ".config"); }

// The result is never empty. Without an absolute XDG_RUNTIME_DIR it builds /tmp/pexlin-<uid>, for
// example /tmp/pexlin-1000 for uid 1000. Nothing is created here.
std::filesystem::path runtimeFolder()
{
    const char* value = std::getenv("XDG_RUNTIME_DIR");
    if (value && *value == '/')
        return std::filesystem::path(value);
    return std::filesystem::path("/tmp") / ("pexlin-" + std::to_string(getuid()));
}

// The name uses the real uid from getuid, not the effective one, as runtimeFolder does.
std::filesystem::path sharedUserFolder()
{
    return std::filesystem::path("/var/tmp") / ("pexlin-" + std::to_string(getuid()));
}

std::filesystem::path programFolder()
{
    Dl_info info{};
    // dladdr on a function of this module gives the file that holds this code. In a shared-library
    // build that is the library's own folder, not the folder of the executable that loaded it.
    if (dladdr(reinterpret_cast<void*>(&anchor), &info) && info.dli_fname && *info.dli_fname) {
        std::error_code error;
        // canonical resolves symbolic links, so the parent is the real install folder and not a
        // link's location.
        auto path = std::filesystem::canonical(info.dli_fname, error);
        if (!error)
            return path.parent_path();
    }
    std::error_code error;
    // /proc/self/exe names the executable. If even this fails, the current working folder is
    // returned.
    auto self = std::filesystem::read_symlink("/proc/self/exe", error);
    return error ? std::filesystem::current_path() : self.parent_path();
}

std::filesystem::path resourceFolder()
{
    // A non-empty VELTRANE_RES_DIR skips the search and is returned without checking that it
    // exists.
    if (const char* value = std::getenv("VELTRANE_RES_DIR"); value && *value)
        return std::filesystem::path(value);
    return resourceFolderFor(programFolder());
}

// Returns the first candidate that is an existing folder. For example, with program /opt/a/bin the
// order is /opt/a/res, /opt/a/share/veltrane/res, /opt/share/veltrane/res, then /opt/a/bin/res.
// When none exists, /opt/a/res is returned anyway.
std::filesystem::path resourceFolderFor(const std::filesystem::path& program)
{
    const auto parent = program.parent_path();
    const auto installed = std::filesystem::path("share") / "veltrane" / "res";
    for (const auto& candidate : {parent / "res", parent / installed, parent.parent_path() / installed,
                                  program / "res"}) {
        // With the error_code form, a missing path or denied access counts as absent instead of
        // throwing.
        std::error_code error;
        if (std::filesystem::is_directory(candidate, error))
            return candidate;
    }
    return parent / "res";
}

// Creates every component of folder from the root down, then checks the final folder. Returns
// false with a message in error at the first failure.
bool preparePrivateFolder(const std::filesystem::path& folder, std::string& error)
{
    std::filesystem::path partial;
    for (const auto& part : folder) {
        partial /= part;
        // Components that already exist keep their own modes. The umask may narrow new ones
        // further. Any mkdir error other than EEXIST stops the walk and names the partial path.
        if (::mkdir(partial.c_str(), 0700) != 0 && errno != EEXIST) {
            error = partial.string() + ": " + std::strerror(errno);
            return false;
        }
    }
    struct stat info {};
    // lstat is used so that a symbolic link at the final path fails as "not a folder".
    if (::lstat(folder.c_str(), &info) != 0 || !S_ISDIR(info.st_mode)) {
        error = folder.string() + ": not a folder";
        return false;
    }
    // Group or world write access fails outright, while read and search bits are removed below.
    // For example, 0755 becomes 0700, but 0775 is refused.
    if (info.st_uid != ::geteuid() || (info.st_mode & 022) != 0) {
        error = folder.string() + ": must belong to this user and not be writable by others";
        return false;
    }
    if ((info.st_mode & 077) != 0 && ::chmod(folder.c_str(), 0700) != 0) {
        error = folder.string() + ": cannot be made private: " + std::strerror(errno);
        return false;
    }
    return true;
}

// Only the four mode strings below are accepted; any other fails with EINVAL. O_NOFOLLOW makes the
// open fail if the final component is a symbolic link.
std::FILE* openPrivateFile(const std::filesystem::path& file, const char* mode)
{
    const std::string_view m(mode);
    int flags = O_CLOEXEC | O_NOFOLLOW;
    if (m == "rb")
        flags |= O_RDONLY;
    else if (m == "ab")
        flags |= O_WRONLY | O_CREAT | O_APPEND;
    else if (m == "wb")
        flags |= O_WRONLY | O_CREAT | O_TRUNC;
    else if (m == "wbx")
        flags |= O_WRONLY | O_CREAT | O_EXCL;
    else {
        errno = EINVAL;
        return nullptr;
    }
    // Non-blocking so that a FIFO put in the file's place cannot hang the
    // open; the flag is dropped again once the file is known to be regular.
    const int fd = ::open(file.c_str(), flags | O_NONBLOCK, 0600);
    if (fd < 0)
        return nullptr;
    auto fail = [fd](int error) -> std::FILE* {
        ::close(fd);
        errno = error;
        return nullptr;
    };
    struct stat info {};
    if (::fstat(fd, &info) != 0)
        return fail(errno);
    if (!S_ISREG(info.st_mode))
        return fail(EINVAL);
    // Write modes narrow a file this user owns to its owner bits, so 0644 becomes 0600. Read-only
    // opens and files owned by others keep their mode.
    if ((flags & O_ACCMODE) != O_RDONLY && info.st_uid == ::geteuid() && (info.st_mode & 077) != 0 &&
        ::fchmod(fd, info.st_mode & 0700) != 0)
        return fail(errno);
    if (::fcntl(fd, F_SETFL, ::fcntl(fd, F_GETFL) & ~O_NONBLOCK) != 0)
        return fail(errno);
    // wbx becomes wb because open already did the exclusive create. After fdopen succeeds, the
    // stream holds fd and closes it on fclose.
    std::FILE* stream = ::fdopen(fd, m == "rb" ? "rb" : m == "ab" ? "ab" : "wb");
    if (!stream)
        return fail(errno);
    return stream;
}

// Opens with the caller's flags plus no-follow, non-blocking and close-on-exec, and accepts only a
// regular file owned by this user or by root. Returns the descriptor, or -1 with errno set. On a
// refusal, problem gives the reason; on other failures it stays empty.
int openOwnedFile(const std::filesystem::path& file, int flags, OthersAccess others, std::string& problem)
{
    problem.clear();
    const int fd = ::open(file.c_str(), flags | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC, 0600);
    if (fd < 0) {
        // O_NOFOLLOW reports a symbolic link as ELOOP. This is turned into EPERM with a reason, so
        // callers see a refusal and not a lookup error.
        if (errno == ELOOP) {
            problem = "it is a symbolic link";
            errno = EPERM;
        }
        return -1;
    }
    auto refuse = [&](const char* why) {
        problem = why;
        ::close(fd);
        errno = EPERM;
        return -1;
    };
    struct stat info {};
    if (::fstat(fd, &info) != 0) {
        const int error = errno;
        ::close(fd);
        errno = error;
        return -1;
    }
    const bool mine = info.st_uid == ::geteuid();
    if (!S_ISREG(info.st_mode))
        return refuse("it is not a regular file");
    if (!mine && info.st_uid != 0)
        return refuse("it belongs to another user");
    // A file with group or world write bits is refused under Refuse, and a root-owned one is
    // refused in every mode. Under other modes this user's own file is let through.
    if ((info.st_mode & 022) != 0 && (others == OthersAccess::Refuse || !mine))
        return refuse("others may write to it");
    // Under Narrow, this user's file loses its group and world bits, so 0664 becomes 0600.
    if (others == OthersAccess::Narrow && mine && (info.st_mode & 077) != 0 && ::fchmod(fd, info.st_mode & 0700) != 0) {
        const int error = errno;
        ::close(fd);
        errno = error;
        return -1;
    }
    // Non-blocking was needed only for the open itself. Clearing it gives the caller ordinary
    // blocking reads and writes.
    if (::fcntl(fd, F_SETFL, ::fcntl(fd, F_GETFL) & ~O_NONBLOCK) != 0) {
        const int error = errno;
        ::close(fd);
        errno = error;
        return -1;
    }
    return fd;
}

}  // namespace vt::platform
