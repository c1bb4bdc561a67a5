/*
 * Holds the socket-folder setting shared by every client, the typed-field encoder and decoder for
 * "service.sock" bodies, and a one-shot request/reply exchange. A WireWriter collects fields, and
 * frame() puts the length in front of them. exchangeOnce connects, checks the peer, sends the
 * frame, then reads a 4-byte prefix and the body under one deadline. The reply body is then walked
 * with a WireReader. The folder override sits behind a mutex, so any thread may read or replace
 * it.
 */
#include "connection/datapath_channel.h"

#include <algorithm>
#include <mutex>

#include "platform/clock.h"
#include "platform/folders.h"
#include "platform/local_socket.h"

namespace vt {

namespace {

// Passed as the connect wait for a full listener queue; it is separate from the caller's
// timeoutMs, which only starts counting after the connection is made.
constexpr uint32_t kBusyWaitMs = 3000;

std::mutex g_folderMutex;
std::filesystem::path g_folder;

} // namespace

std::filesystem::path defaultDatapathSocketFolder()
{
    return platform::runtimeFolder() / "pexlin";
}

std::filesystem::path datapathSocketFolder()
{
    std::lock_guard<std::mutex> guard(g_folderMutex);
    // An empty stored path means no override; the default is recomputed on each call rather than
    // cached.
    return g_folder.empty() ? defaultDatapathSocketFolder() : g_folder;
}

void setDatapathSocketFolder(const std::filesystem::path& folder)
{
    std::lock_guard<std::mutex> guard(g_folderMutex);
    g_folder = folder;
}

WireWriter& WireWriter::putInt(int32_t value)
{
    // Byte 0 is the type tag; storeLe32 then fills bytes 1..4. For example, putInt(-2) appends 'i'
    // FE FF FF FF.
    uint8_t bytes[5] = {kWireInt};
    storeLe32(bytes + 1, static_cast<uint32_t>(value));
    body_.insert(body_.end(), bytes, bytes + sizeof bytes);
    return *this;
}

WireWriter& WireWriter::putString(std::string_view value)
{
    uint8_t bytes[5] = {kWireString};
    // The length counts bytes, not characters. For example, putString("ab") appends 's' 02 00 00
    // 00 'a' 'b'.
    storeLe32(bytes + 1, static_cast<uint32_t>(value.size()));
    body_.insert(body_.end(), bytes, bytes + sizeof bytes);
    body_.insert(body_.end(), value.begin(), value.end());
    return *this;
}

std::vector<uint8_t> WireWriter::frame() const
{
    // Copies the body rather than moving it, so the writer keeps its fields and can be framed
    // again.
    std::vector<uint8_t> out(4 + body_.size());
    storeLe32(out.data(), static_cast<uint32_t>(body_.size()));
    std::copy(body_.begin(), body_.end(), out.begin() + 4);
    return out;
}

bool WireReader::getInt(int32_t& value)
{
    // cursor_ never passes body_.size(), so the subtraction cannot wrap. Because of the
    // short-circuit, the type byte is only read once five bytes are known to remain.
    if (body_.size() - cursor_ < 5 || body_[cursor_] != kWireInt)
        return false;
    value = static_cast<int32_t>(loadLe32(&body_[cursor_ + 1]));
    cursor_ += 5;
    return true;
}

bool WireReader::getString(std::string& value)
{
    if (body_.size() - cursor_ < 5 || body_[cursor_] != kWireString)
        return false;
    const uint32_t size = loadLe32(&body_[cursor_ + 1]);
    // Written as a comparison against the bytes left after the header, so a huge declared length
    // is rejected without any sum that could overflow.
    if (size > body_.size() - cursor_ - 5)
        return false;
    const auto* start = reinterpret_cast<const char*>(&body_[cursor_ + 5]);
    value.assign(start, size);
    // The cursor moves only after every check has passed, so a failed read leaves it where it was.
    cursor_ += 5 + size;
    return true;
}

ExchangeResult exchangeOnce(const std::filesystem::path& socketPath, const WireWriter& request,
                            std::vector<uint8_t>& reply, uint32_t timeoutMs)
{
    // Cleared first so that every non-Ok return leaves `reply` empty, including Broken after a
    // partial read, which is cleared again below.
    reply.clear();
    // Checked before connecting, so an oversized request never opens a connection.
    if (request.body().size() > kWireMaxBody)
        return ExchangeResult::TooLarge;
    platform::LocalStream stream;
    const platform::SocketResult connected = stream.connect(socketPath, kBusyWaitMs);
    if (connected != platform::SocketResult::Ok)
        return ExchangeResult::Unreachable;
    if (!stream.peerIsTrusted())
        return ExchangeResult::Untrusted;

    // One deadline covers the send and both receives, so timeoutMs bounds the whole exchange after
    // connect rather than each step.
    const platform::MonoTime deadline = platform::clock().deadlineAfter(timeoutMs);
    const std::vector<uint8_t> frame = request.frame();
    if (stream.sendAll(frame.data(), frame.size(), deadline) != platform::SocketResult::Ok)
        return ExchangeResult::Broken;
    uint8_t prefix[4];
    if (stream.receiveAll(prefix, sizeof prefix, deadline) != platform::SocketResult::Ok)
        return ExchangeResult::Broken;
    const uint32_t size = loadLe32(prefix);
    // Rejected before resize, so a bogus prefix cannot make the client allocate more than
    // kWireMaxBody.
    if (size > kWireMaxBody)
        return ExchangeResult::Broken;
    reply.resize(size);
    if (stream.receiveAll(reply.data(), size, deadline) != platform::SocketResult::Ok) {
        reply.clear();
        return ExchangeResult::Broken;
    }
    return ExchangeResult::Ok;
}

} // namespace vt
