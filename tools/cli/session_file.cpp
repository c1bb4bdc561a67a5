#include "tools/cli/session_file.h"

#include <fcntl.h>
#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstring>
#include <thread>

#include "platform/folders.h"

namespace vt::cli {

namespace {

constexpr int kAcquireAttempts = 5;

struct flock wholeFile(short type)
{
    struct flock lock {};
    lock.l_type = type;
    lock.l_whence = SEEK_SET;
    lock.l_start = 0;
    lock.l_len = 0;
    lock.l_pid = 0; // required for the open-file-description locks
    return lock;
}

// The pid written in the file; 0 when there is none (yet).
pid_t readPid(int fd)
{
    char text[32] = {};
    const ssize_t got = ::pread(fd, text, sizeof text - 1, 0);
    if (got <= 0)
        return 0;
    char* end = nullptr;
    const long value = std::strtol(text, &end, 10);
    if (end == text || value <= 0 || (*end != '\n' && *end != '\0'))
        return 0;
    return static_cast<pid_t>(value);
}

bool sameFile(int fd, const std::filesystem::path& path)
{
    struct stat opened {};
    struct stat named {};
    return ::fstat(fd, &opened) == 0 && ::lstat(path.c_str(), &named) == 0 && opened.st_dev == named.st_dev &&
           opened.st_ino == named.st_ino;
}

// True when a lock on `fd`'s file is held through another description.
bool lockedElsewhere(int fd)
{
    struct flock probe = wholeFile(F_WRLCK);
    return ::fcntl(fd, F_OFD_GETLK, &probe) == 0 && probe.l_type != F_UNLCK;
}

} // namespace

std::filesystem::path defaultSessionFilePath()
{
    return platform::runtimeFolder() / "pexlin" / "veltrane-cli.pid";
}

bool SessionFile::acquire(pid_t& holder, std::string& error)
{
    holder = 0;
    if (fd_ >= 0)
        return true;
    if (!platform::preparePrivateFolder(path_.parent_path(), error))
        return false;
    for (int attempt = 0; attempt < kAcquireAttempts; ++attempt) {
        const int fd = ::open(path_.c_str(), O_RDWR | O_CREAT | O_NOFOLLOW | O_CLOEXEC, 0600);
        if (fd < 0) {
            error = path_.string() + ": " + std::strerror(errno);
            return false;
        }
        struct flock lock = wholeFile(F_WRLCK);
        if (::fcntl(fd, F_OFD_SETLK, &lock) != 0) {
            const int why = errno;
            if (why == EAGAIN || why == EACCES) {
                // A live holder; it may still be writing its pid.
                for (int wait = 0; wait < 10 && holder == 0; ++wait) {
                    holder = readPid(fd);
                    if (holder == 0)
                        std::this_thread::sleep_for(std::chrono::milliseconds(10));
                }
                ::close(fd);
                return false;
            }
            ::close(fd);
            error = path_.string() + ": cannot lock: " + std::strerror(why);
            return false;
        }
        // The previous holder may have removed the file between our open and
        // our lock: then the lock is on a name nobody sees; start again.
        if (!sameFile(fd, path_)) {
            ::close(fd);
            continue;
        }
        const std::string pid = std::to_string(::getpid()) + "\n";
        if (::fchmod(fd, 0600) != 0 || ::ftruncate(fd, 0) != 0 ||
            ::pwrite(fd, pid.data(), pid.size(), 0) != static_cast<ssize_t>(pid.size())) {
            error = path_.string() + ": " + std::strerror(errno);
            ::unlink(path_.c_str());
            ::close(fd);
            return false;
        }
        fd_ = fd;
        return true;
    }
    error = path_.string() + ": kept changing while it was being taken";
    return false;
}

void SessionFile::release()
{
    if (fd_ < 0)
        return;
    // Remove the name while the lock is still held, so that nobody takes
    // over a file that is about to disappear.
    if (sameFile(fd_, path_))
        ::unlink(path_.c_str());
    ::close(fd_);
    fd_ = -1;
}

std::optional<pid_t> SessionFile::runningSession(const std::filesystem::path& path)
{
    const int fd = ::open(path.c_str(), O_RDONLY | O_NOFOLLOW | O_CLOEXEC);
    if (fd < 0)
        return std::nullopt;
    std::optional<pid_t> running;
    if (lockedElsewhere(fd)) {
        pid_t pid = 0;
        for (int wait = 0; wait < 10 && pid == 0; ++wait) {
            pid = readPid(fd);
            if (pid == 0)
                std::this_thread::sleep_for(std::chrono::milliseconds(10));
        }
        if (pid > 0 && (::kill(pid, 0) == 0 || errno == EPERM))
            running = pid;
    }
    ::close(fd);
    return running;
}

} // namespace vt::cli
