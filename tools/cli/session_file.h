// The pid file of a running `veltrane-cli connect`: the C API keeps a
// session only as long as the process that connected lives, so `status`
// and `disconnect` find that process here.
//
// The connect process holds an open-file-description write lock on the file
// for its whole life; a file without the lock is a leftover of a process
// that was killed and counts as no session (its pid may already belong to
// someone else, so it is never signalled).
#pragma once

#include <sys/types.h>

#include <filesystem>
#include <optional>
#include <string>

namespace vt::cli {

// $XDG_RUNTIME_DIR/pexlin/veltrane-cli.pid (the datapath sockets' folder).
std::filesystem::path defaultSessionFilePath();

class SessionFile {
public:
    explicit SessionFile(std::filesystem::path path) : path_(std::move(path)) {}
    ~SessionFile() { release(); }
    SessionFile(const SessionFile&) = delete;
    SessionFile& operator=(const SessionFile&) = delete;

    // Takes the file for this process (folder 0700, file 0600) and writes
    // the pid. False when another live process holds it (`holder` is its
    // pid, 0 when unreadable) or on a failure (`error`).
    bool acquire(pid_t& holder, std::string& error);
    // Removes the file and drops the lock; done by the destructor too.
    void release();

    // The pid of the process holding the file at `path`, if one does and
    // it is alive.
    static std::optional<pid_t> runningSession(const std::filesystem::path& path);

private:
    std::filesystem::path path_;
    int fd_ = -1;
};

} // namespace vt::cli
