// Local stream connections between processes of the same user (the Linux
// side of named pipes and local component calls): Unix domain stream
// sockets named by a path. Every timed wait takes a deadline of the platform
// clock. With the real clock the kernel waits; with a test clock the wait is
// a clock wait whose condition polls the socket, so time-outs fire when the
// test moves time (the test clock re-checks conditions on its own).
#pragma once

#include <cstddef>
#include <cstdint>
#include <filesystem>

#include "platform/clock.h"

namespace vt::platform {

enum class SocketResult {
    Ok,
    NotFound, // no socket at the path, or nobody listens on it
    Busy,     // the listener's queue stayed full until the deadline
    TimedOut, // the deadline passed before the transfer completed
    Closed,   // the peer closed (or the stream was shut down) before the transfer completed
    Failed,   // any other error; lastError() has the errno value
};

class LocalStream {
public:
    LocalStream() = default;
    ~LocalStream();
    LocalStream(LocalStream&& other) noexcept;
    LocalStream& operator=(LocalStream&& other) noexcept;
    LocalStream(const LocalStream&) = delete;
    LocalStream& operator=(const LocalStream&) = delete;

    // Connects to the listener at `path`. While its queue is full, tries again
    // every 50 ms until `busyWaitMs` have passed (0: one attempt only).
    SocketResult connect(const std::filesystem::path& path, uint32_t busyWaitMs);
    bool isOpen() const { return fd_ >= 0; }

    // True when the process at the other end runs as this user or as the
    // superuser (anyone else could have planted the socket).
    bool peerIsTrusted() const;
    // True when the process at the other end runs as the superuser (a
    // privileged helper's socket).
    bool peerIsRoot() const;
    // The user id of the process at the other end (false when unknown).
    bool peerUser(uint32_t& uid) const;
    // Its user and process ids as the kernel saw them at connect time.
    bool peerCredentials(uint32_t& uid, int32_t& pid) const;

    // Sends all `size` bytes before `deadline`.
    SocketResult sendAll(const void* data, size_t size, MonoTime deadline);
    // Receives exactly `size` bytes before `deadline`; never more.
    SocketResult receiveAll(void* data, size_t size, MonoTime deadline);
    // Receives between 1 and `capacity` bytes before `deadline`.
    SocketResult receiveSome(void* data, size_t capacity, size_t& received, MonoTime deadline);

    // Ends every pending and later transfer (they report Closed). Safe to
    // call from another thread while this one waits in a receive, as long as
    // the owner does not close the stream at the same time.
    void shutdown();
    void close();

    // errno of the last Failed result (or of the failed connect).
    int lastError() const { return lastError_; }

private:
    friend class LocalListener;
    explicit LocalStream(int fd) : fd_(fd) {}

    int fd_ = -1;
    int lastError_ = 0;
};

class LocalListener {
public:
    LocalListener() = default;
    ~LocalListener();
    LocalListener(const LocalListener&) = delete;
    LocalListener& operator=(const LocalListener&) = delete;

    // Creates the socket at `path` (mode 0600) and listens with the given
    // queue length. A leftover socket file is replaced only when nobody
    // answers on it; a live one gives Busy.
    SocketResult listen(const std::filesystem::path& path, int backlog);
    bool isOpen() const { return fd_ >= 0; }

    // Waits until `deadline` for a client and hands its stream over.
    SocketResult accept(LocalStream& client, MonoTime deadline);

    // Stops listening and removes the socket file.
    void close();

    // The descriptor, for programs that run their own poll loop.
    int nativeHandle() const { return fd_; }
    int lastError() const { return lastError_; }

private:
    int fd_ = -1;
    int lastError_ = 0;
    std::filesystem::path path_;
    uint64_t device_ = 0, inode_ = 0; // of the socket file this listener created
};

} // namespace vt::platform
