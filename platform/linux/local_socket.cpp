/*
 * Wraps Unix-domain stream sockets for a client side (LocalStream) and a server side
 * (LocalListener). Every descriptor is opened non-blocking and close-on-exec. Transfers try the
 * call first and, on EAGAIN, wait in waitReady until the descriptor is ready or the MonoTime
 * deadline passes, so one deadline bounds a whole sendAll or receiveAll. Waiting goes through the
 * process clock(), so a substituted clock drives the timeouts in place of a blocking poll. A
 * listener takes over a stale socket file only after a probe connect finds nobody listening, and
 * on close it removes the file only if its device and inode are still the ones it bound.
 */
#include "platform/local_socket.h"

#include <fcntl.h>
#include <poll.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <climits>
#include <condition_variable>
#include <cstring>
#include <mutex>

namespace vt::platform {

namespace {

// Longest single sleep between connect attempts while the listener's queue is full.
constexpr uint32_t kBusyRetryMs = 50;

// Fills a zeroed sockaddr_un; a path as long as sun_path or longer is refused, so the zeroing
// always leaves a terminating NUL, and an empty path is refused too.
bool makeAddress(const std::filesystem::path& path, sockaddr_un& address)
{
    std::memset(&address, 0, sizeof address);
    address.sun_family = AF_UNIX;
    const std::string& text = path.native();
    if (text.empty() || text.size() >= sizeof address.sun_path)
        return false;
    std::memcpy(address.sun_path, text.data(), text.size());
    return true;
}

// Waits until `fd` is ready for `events` (or has hung up) or `deadline`
// passes. True when ready.
bool waitReady(int fd, short events, MonoTime deadline)
{
    Clock& timeSource = clock();
    // With a substituted clock, the wait is left to the clock's waitUntil, and its predicate polls
    // the descriptor with a zero timeout instead of blocking in poll.
    if (&timeSource != &systemClock()) {
        std::mutex mutex;
        std::condition_variable cv;
        std::unique_lock<std::mutex> lock(mutex);
        return timeSource.waitUntil(lock, cv, deadline, [&] {
            pollfd entry{fd, events, 0};
            return ::poll(&entry, 1, 0) != 0;
        });
    }
    for (;;) {
        int timeoutMs = -1;
        if (deadline != MonoTime::max()) {
            // Rounds up, so 2.4 ms left becomes a 3 ms poll rather than a 2 ms one that would wake
            // before the deadline; MonoTime::max() means poll waits with no limit.
            const auto left = std::chrono::ceil<Millis>(deadline - timeSource.now()).count();
            timeoutMs = static_cast<int>(std::clamp<int64_t>(left, 0, INT_MAX));
        }
        pollfd entry{fd, events, 0};
        const int ready = ::poll(&entry, 1, timeoutMs);
        if (ready > 0 || (ready < 0 && errno != EINTR))
            return true; // the transfer that follows reports what happened
        if (timeSource.now() >= deadline)
            return false;
    }
}

} // namespace

LocalStream::~LocalStream()
{
    close();
}

// The source's descriptor is set to -1 so its destructor does not close the moved socket.
LocalStream::LocalStream(LocalStream&& other) noexcept : fd_(other.fd_), lastError_(other.lastError_)
{
    other.fd_ = -1;
}

LocalStream& LocalStream::operator=(LocalStream&& other) noexcept
{
    if (this != &other) {
        close();
        fd_ = other.fd_;
        lastError_ = other.lastError_;
        other.fd_ = -1;
    }
    return *this;
}

SocketResult LocalStream::connect(const std::filesystem::path& path, uint32_t busyWaitMs)
{
    // Any previous connection is closed first; on failure the stream stays closed.
    close();
    sockaddr_un address;
    if (!makeAddress(path, address)) {
        lastError_ = ENAMETOOLONG;
        return SocketResult::Failed;
    }
    // One deadline covers all retries while the listener reports busy.
    const MonoTime deadline = clock().deadlineAfter(busyWaitMs);
    for (;;) {
        const int fd = ::socket(AF_UNIX, SOCK_STREAM | SOCK_NONBLOCK | SOCK_CLOEXEC, 0);
        if (fd < 0) {
            lastError_ = errno;
            return SocketResult::Failed;
        }
        if (::connect(fd, reinterpret_cast<const sockaddr*>(&address), sizeof address) == 0) {
            fd_ = fd;
            lastError_ = 0;
            return SocketResult::Ok;
        }
        lastError_ = errno;
        ::close(fd);
        // These errors mean no listener is at the path (a missing file or a leftover socket file
        // nobody accepts on), which LocalListener::listen relies on to tell a stale file from a
        // live one.
        if (lastError_ == ENOENT || lastError_ == ECONNREFUSED || lastError_ == ENOTDIR)
            return SocketResult::NotFound;
        if (lastError_ == EINTR)
            continue;
        if (lastError_ != EAGAIN)
            return SocketResult::Failed;
        // The listener's queue is full: it is busy with other clients.
        const MonoTime now = clock().now();
        if (now >= deadline)
            return SocketResult::Busy;
        // Sleeps the smaller of the time left and kBusyRetryMs: 120 ms left sleeps 50, 30 ms left
        // sleeps 30.
        const auto left = std::chrono::ceil<Millis>(deadline - now).count();
        clock().sleepFor(Millis(std::min<int64_t>(left, kBusyRetryMs)));
    }
}

bool LocalStream::peerIsTrusted() const
{
    ucred credentials{};
    socklen_t size = sizeof credentials;
    if (fd_ < 0 || ::getsockopt(fd_, SOL_SOCKET, SO_PEERCRED, &credentials, &size) != 0)
        return false;
    // True when the peer runs as this process's effective user or as uid 0.
    return credentials.uid == ::geteuid() || credentials.uid == 0;
}

bool LocalStream::peerIsRoot() const
{
    uint32_t uid = 0;
    int32_t pid = 0;
    return peerCredentials(uid, pid) && uid == 0;
}

bool LocalStream::peerUser(uint32_t& uid) const
{
    int32_t pid = 0;
    return peerCredentials(uid, pid);
}

bool LocalStream::peerCredentials(uint32_t& uid, int32_t& pid) const
{
    ucred credentials{};
    socklen_t size = sizeof credentials;
    if (fd_ < 0 || ::getsockopt(fd_, SOL_SOCKET, SO_PEERCRED, &credentials, &size) != 0)
        return false;
    uid = credentials.uid;
    pid = credentials.pid;
    return true;
}

SocketResult LocalStream::sendAll(const void* data, size_t size, MonoTime deadline)
{
    const auto* cursor = static_cast<const uint8_t*>(data);
    while (size > 0) {
        if (fd_ < 0)
            return SocketResult::Closed;
        // MSG_NOSIGNAL keeps a closed peer from raising SIGPIPE; EPIPE comes back instead and is
        // reported as Closed.
        const ssize_t sent = ::send(fd_, cursor, size, MSG_NOSIGNAL);
        if (sent > 0) {
            cursor += sent;
            size -= static_cast<size_t>(sent);
            continue;
        }
        const int error = errno;
        if (error == EINTR)
            continue;
        if (error == EAGAIN || error == EWOULDBLOCK) {
            // A timeout leaves lastError_ unchanged; only hard errors record one.
            if (!waitReady(fd_, POLLOUT, deadline))
                return SocketResult::TimedOut;
            continue;
        }
        lastError_ = error;
        return error == EPIPE || error == ECONNRESET ? SocketResult::Closed : SocketResult::Failed;
    }
    return SocketResult::Ok;
}

SocketResult LocalStream::receiveSome(void* data, size_t capacity, size_t& received, MonoTime deadline)
{
    received = 0;
    // Zero capacity returns at once without touching the socket, even when it is closed.
    if (capacity == 0)
        return SocketResult::Ok;
    for (;;) {
        if (fd_ < 0)
            return SocketResult::Closed;
        // Returns after the first chunk, however short; an orderly end of stream (0) is Closed.
        const ssize_t got = ::recv(fd_, data, capacity, 0);
        if (got > 0) {
            received = static_cast<size_t>(got);
            return SocketResult::Ok;
        }
        if (got == 0)
            return SocketResult::Closed;
        const int error = errno;
        if (error == EINTR)
            continue;
        if (error == EAGAIN || error == EWOULDBLOCK) {
            if (!waitReady(fd_, POLLIN, deadline))
                return SocketResult::TimedOut;
            continue;
        }
        lastError_ = error;
        return error == ECONNRESET ? SocketResult::Closed : SocketResult::Failed;
    }
}

SocketResult LocalStream::receiveAll(void* data, size_t size, MonoTime deadline)
{
    auto* cursor = static_cast<uint8_t*>(data);
    while (size > 0) {
        size_t got = 0;
        // On a non-Ok result the bytes already read stay in the buffer with no count returned.
        const SocketResult result = receiveSome(cursor, size, got, deadline);
        if (result != SocketResult::Ok)
            return result;
        cursor += got;
        size -= got;
    }
    return SocketResult::Ok;
}

void LocalStream::shutdown()
{
    if (fd_ >= 0)
        ::shutdown(fd_, SHUT_RDWR);
}

void LocalStream::close()
{
    if (fd_ >= 0)
        ::close(fd_);
    fd_ = -1;
}

LocalListener::~LocalListener()
{
    close();
}

SocketResult LocalListener::listen(const std::filesystem::path& path, int backlog)
{
    // Any socket this listener already owns is closed, and its file removed, before binding again.
    close();
    sockaddr_un address;
    if (!makeAddress(path, address)) {
        lastError_ = ENAMETOOLONG;
        return SocketResult::Failed;
    }
    struct stat existing {};
    if (::lstat(path.c_str(), &existing) == 0) {
        if (!S_ISSOCK(existing.st_mode)) {
            lastError_ = EEXIST; // never replace a file that is not a socket
            return SocketResult::Failed;
        }
        LocalStream probe;
        // Only NotFound counts as stale; a peer that answers, is busy or fails otherwise is
        // treated as still in use, and the file is left alone.
        if (probe.connect(path, 0) != SocketResult::NotFound) {
            lastError_ = EADDRINUSE;
            return SocketResult::Busy;
        }
        ::unlink(path.c_str());
    }
    const int fd = ::socket(AF_UNIX, SOCK_STREAM | SOCK_NONBLOCK | SOCK_CLOEXEC, 0);
    if (fd < 0) {
        lastError_ = errno;
        return SocketResult::Failed;
    }
    // The mode of the socket inode becomes the mode of the file bind creates.
    ::fchmod(fd, 0600);
    // The descriptor is non-blocking, so accept returns EAGAIN and then waits in waitReady.
    if (::bind(fd, reinterpret_cast<const sockaddr*>(&address), sizeof address) != 0 || ::listen(fd, backlog) != 0) {
        lastError_ = errno;
        ::close(fd);
        return lastError_ == EADDRINUSE ? SocketResult::Busy : SocketResult::Failed;
    }
    ::chmod(path.c_str(), 0600);
    struct stat created {};
    // Device and inode of the created file are what close compares before unlinking.
    if (::lstat(path.c_str(), &created) == 0) {
        device_ = created.st_dev;
        inode_ = created.st_ino;
    }
    fd_ = fd;
    path_ = path;
    lastError_ = 0;
    return SocketResult::Ok;
}

SocketResult LocalListener::accept(LocalStream& client, MonoTime deadline)
{
    // The client is closed first, so on any failure it holds no descriptor.
    client.close();
    for (;;) {
        if (fd_ < 0)
            return SocketResult::Closed;
        const int fd = ::accept4(fd_, nullptr, nullptr, SOCK_NONBLOCK | SOCK_CLOEXEC);
        if (fd >= 0) {
            client = LocalStream(fd);
            return SocketResult::Ok;
        }
        const int error = errno;
        // A connection aborted while queued is skipped and the next one is taken.
        if (error == EINTR || error == ECONNABORTED)
            continue;
        if (error == EAGAIN || error == EWOULDBLOCK) {
            if (!waitReady(fd_, POLLIN, deadline))
                return SocketResult::TimedOut;
            continue;
        }
        lastError_ = error;
        return SocketResult::Failed;
    }
}

void LocalListener::close()
{
    if (fd_ < 0)
        return;
    ::close(fd_);
    fd_ = -1;
    // Remove the socket file only while it is still the one this listener
    // created (another instance may have taken the path over since).
    struct stat current {};
    if (::lstat(path_.c_str(), &current) == 0 && current.st_dev == device_ && current.st_ino == inode_)
        ::unlink(path_.c_str());
    path_.clear();
}

} // namespace vt::platform
