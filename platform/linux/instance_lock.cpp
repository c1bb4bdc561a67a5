#include "platform/instance_lock.h"

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>

namespace vt::platform {

namespace {

// Opens an existing lock file, or creates it. O_CREAT is used only for a new
// file (O_EXCL): on an existing file in a sticky world-writable folder that
// another user owns, O_CREAT is refused by the kernel's protected_regular
// rule even though opening it is allowed.
int openLockFile(const std::filesystem::path& file, int& error)
{
    constexpr int kFlags = O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC;
    for (int attempt = 0; attempt < 3; ++attempt) {
        int fd = ::open(file.c_str(), kFlags);
        if (fd >= 0)
            return fd;
        if (errno != ENOENT) {
            error = errno;
            return -1;
        }
        fd = ::open(file.c_str(), kFlags | O_CREAT | O_EXCL, 0644);
        if (fd >= 0) {
            ::fchmod(fd, 0644);  // whatever the umask: other users lock it too
            return fd;
        }
        if (errno != EEXIST) {
            error = errno;
            return -1;
        }
        // Created by someone else in between: open theirs.
    }
    error = EAGAIN;
    return -1;
}

}  // namespace

InstanceLock::~InstanceLock() { release(); }

LockResult InstanceLock::acquire(const std::filesystem::path& file)
{
    release();
    int error = 0;
    const int fd = openLockFile(file, error);
    if (fd < 0) {
        lastError_ = error;
        return LockResult::Failed;
    }
    struct stat info {};
    if (::fstat(fd, &info) != 0 || !S_ISREG(info.st_mode)) {
        lastError_ = EINVAL;
        ::close(fd);
        return LockResult::Failed;
    }
    for (;;) {
        if (::flock(fd, LOCK_EX | LOCK_NB) == 0)
            break;
        const int lockError = errno;
        if (lockError == EINTR)
            continue;
        ::close(fd);
        lastError_ = lockError;
        return lockError == EWOULDBLOCK ? LockResult::HeldElsewhere : LockResult::Failed;
    }
    fd_ = fd;
    lastError_ = 0;
    return LockResult::Acquired;
}

void InstanceLock::release()
{
    if (fd_ < 0)
        return;
    ::close(fd_);  // closing the only descriptor drops the lock
    fd_ = -1;
}

int makePrivateFolder(const std::filesystem::path& folder)
{
    if (folder.empty() || !folder.is_absolute())
        return EINVAL;
    const uid_t self = ::geteuid();
    struct stat info {};
    if (::lstat(folder.c_str(), &info) != 0) {
        if (errno != ENOENT)
            return errno;
        // Missing parents are created private as well; existing ones are
        // left as they are (the runtime folder, /tmp).
        const std::filesystem::path parent = folder.parent_path();
        struct stat parentInfo {};
        if (parent != folder && ::lstat(parent.c_str(), &parentInfo) != 0) {
            if (errno != ENOENT)
                return errno;
            if (const int error = makePrivateFolder(parent); error != 0)
                return error;
        }
        if (::mkdir(folder.c_str(), 0700) != 0 && errno != EEXIST)
            return errno;
        if (::lstat(folder.c_str(), &info) != 0)
            return errno;
    }
    if (S_ISLNK(info.st_mode) || !S_ISDIR(info.st_mode))
        return ENOTDIR;
    if (info.st_uid != self)
        return EPERM;
    // The parent must not let anyone else swap this folder for another one.
    struct stat parentInfo {};
    if (::lstat(folder.parent_path().c_str(), &parentInfo) != 0)
        return errno;
    const bool parentShared = (parentInfo.st_mode & S_IWOTH) != 0 || (parentInfo.st_mode & S_IWGRP) != 0;
    if (parentInfo.st_uid != self && parentInfo.st_uid != 0)
        return EPERM;
    if (parentShared && (parentInfo.st_mode & S_ISVTX) == 0)
        return EPERM;
    if ((info.st_mode & 0777) != 0700 && ::chmod(folder.c_str(), 0700) != 0)
        return errno;
    return 0;
}

}  // namespace vt::platform
