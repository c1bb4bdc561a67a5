// Marks of a running program instance (the Linux side of the named events
// whose existence tells that a client runs): an exclusive advisory lock on a
// file, held while the process lives and dropped by the kernel when it ends,
// so a crashed instance never blocks the next one.
#pragma once

#include <filesystem>

namespace vt::platform {

enum class LockResult {
    Acquired,       // this object holds the lock now
    HeldElsewhere,  // another open file (another process) holds it
    Failed,         // the file cannot be created or opened; lastError() has errno
};

class InstanceLock {
public:
    InstanceLock() = default;
    ~InstanceLock();
    InstanceLock(const InstanceLock&) = delete;
    InstanceLock& operator=(const InstanceLock&) = delete;

    // Opens (creating it when missing, mode 0644 so that every user can lock
    // the same file) and locks `file` without waiting. The file may live in a
    // folder every user can write to: symbolic links and anything but a
    // regular file are refused. Calling it while held releases first.
    LockResult acquire(const std::filesystem::path& file);
    bool held() const { return fd_ >= 0; }
    // Drops the lock; the file stays for the next instance.
    void release();
    int lastError() const { return lastError_; }

private:
    int fd_ = -1;
    int lastError_ = 0;
};

// Makes sure `folder` exists as a directory of this user that nobody else can
// enter: missing levels are created with mode 0700, the folder itself is
// tightened to 0700, and a folder (or a parent created here) that is a
// symbolic link or belongs to someone else is refused. 0 or an errno value.
int makePrivateFolder(const std::filesystem::path& folder);

}  // namespace vt::platform
