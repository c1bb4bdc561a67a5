// platform::LocalStream over the scripted peer (see scripted_stream.h).
#include "fuzz/scripted_stream.h"

#include <cstring>

#include "platform/local_socket.h"

namespace vt::fuzz {

// One function-local static, so every LocalStream in the process shares this peer, and `answered`
// keeps counting across connections: answers are consumed in order over all of them.
ScriptedPeer& scriptedPeer()
{
    static ScriptedPeer peer;
    return peer;
}

}  // namespace vt::fuzz

namespace vt::platform {

using fuzz::ScriptedPeer;
using fuzz::scriptedPeer;

LocalStream::~LocalStream() { close(); }

LocalStream::LocalStream(LocalStream&& other) noexcept : fd_(other.fd_), lastError_(other.lastError_)
{
    other.fd_ = -1;
}

LocalStream& LocalStream::operator=(LocalStream&& other) noexcept
{
    fd_ = other.fd_;
    lastError_ = other.lastError_;
    other.fd_ = -1;
    return *this;
}

// Connecting succeeds only while the peer is listening; fd 1 is only a non-negative marker checked
// by sendAll and receiveSome.
SocketResult LocalStream::connect(const std::filesystem::path&, uint32_t)
{
    if (!scriptedPeer().listening)
        return SocketResult::NotFound;
    fd_ = 1;
    return SocketResult::Ok;
}

bool LocalStream::peerIsTrusted() const { return scriptedPeer().trusted; }

// The scripted peer stands for the privileged helper too.
bool LocalStream::peerIsRoot() const { return scriptedPeer().trusted; }

SocketResult LocalStream::sendAll(const void* data, size_t size, MonoTime)
{
    if (fd_ < 0)
        return SocketResult::Closed;
    // Whatever any connection sends is appended to `received`, in order, for the target to
    // inspect.
    scriptedPeer().received.append(static_cast<const char*>(data), size);
    return SocketResult::Ok;
}

SocketResult LocalStream::receiveSome(void* data, size_t capacity, size_t& received, MonoTime)
{
    ScriptedPeer& peer = scriptedPeer();
    // Hands out the next unread slice of the answer; e.g. a 10-byte answer with 7 answered and
    // capacity 5 gives received 3 and answered 10.
    received = std::min(capacity, peer.answer.size() - peer.answered);
    if (received > 0)
        std::memcpy(data, peer.answer.data() + peer.answered, received);
    peer.answered += received;
    // Once the answer is used up, a read of a non-zero capacity reports Closed: that is how the
    // peer closes.
    return fd_ >= 0 && (received > 0 || capacity == 0) ? SocketResult::Ok : SocketResult::Closed;
}

SocketResult LocalStream::receiveAll(void* data, size_t size, MonoTime deadline)
{
    size_t received = 0;
    const SocketResult result = receiveSome(data, size, received, deadline);
    // A single receiveSome call, so a short read counts as Closed instead of waiting for more.
    return result == SocketResult::Ok && received == size ? SocketResult::Ok : SocketResult::Closed;
}

void LocalStream::shutdown() {}

// Only marks this stream closed; the shared peer keeps its state.
void LocalStream::close() { fd_ = -1; }

}  // namespace vt::platform
