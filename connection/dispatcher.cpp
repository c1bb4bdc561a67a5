/*
 * Sends framed commands to the datapath dispatcher over one local stream socket and turns each
 * platform socket outcome into the header's negative result codes. open, close and isOpen take the
 * lock themselves. transact checks the text size first, then takes the lock, connects through
 * openLocked if needed, writes header and text, and reads the reply header and body. Every failure
 * after the connect goes through fail, which closes the stream so the next call reconnects. The
 * command helpers are thin wrappers over transact.
 */
#include "connection/dispatcher.h"

#include <algorithm>
#include <charconv>
#include <vector>

#include "connection/datapath_channel.h"
#include "core/text.h"

namespace vt {

namespace {

// Ok gives 0 and four outcomes get their fixed codes; Failed falls through to the negated error
// value, or -5 when that value is not positive.
int32_t socketFailure(platform::SocketResult result, int error)
{
    switch (result) {
    case platform::SocketResult::Ok:
        return 0;
    case platform::SocketResult::NotFound:
        return kDispatchUnavailable;
    case platform::SocketResult::Busy:
        return kDispatchBusy;
    case platform::SocketResult::TimedOut:
        return kDispatchTimedOut;
    case platform::SocketResult::Closed:
        return kDispatchClosed;
    case platform::SocketResult::Failed:
        break;
    }
    return error > 0 ? -error : -5;
}

} // namespace

int32_t Dispatcher::open()
{
    std::lock_guard<std::mutex> guard(mutex_);
    return openLocked();
}

void Dispatcher::close()
{
    std::lock_guard<std::mutex> guard(mutex_);
    stream_.close();
}

bool Dispatcher::isOpen()
{
    std::lock_guard<std::mutex> guard(mutex_);
    return stream_.isOpen();
}

// Needs mutex_ held. The folder is resolved at every connect, not at construction.
int32_t Dispatcher::openLocked()
{
    if (stream_.isOpen())
        return 0;
    const auto folder = socketFolder_.empty() ? datapathSocketFolder() : socketFolder_;
    const platform::SocketResult result = stream_.connect(folder / kDispatchSocketName, kDispatchWaitMs);
    if (result != platform::SocketResult::Ok)
        return fail(socketFailure(result, stream_.lastError()));
    if (!stream_.peerIsTrusted())
        return fail(kDispatchAccessDenied);
    return 0;
}

int32_t Dispatcher::fail(int32_t code)
{
    stream_.close();
    return code;
}

int32_t Dispatcher::transact(uint32_t command, std::string_view text, std::string& reply)
{
    reply.clear();
    // Checked before the lock so an oversized text never connects: at most 4096 - 8 = 4088 text
    // bytes pass.
    if (text.size() > kDispatchRequestBuffer - kDispatchHeaderSize)
        return kDispatchInvalid;
    std::lock_guard<std::mutex> guard(mutex_);
    if (const int32_t opened = openLocked(); opened != 0)
        return opened;

    std::vector<uint8_t> request(kDispatchHeaderSize + text.size());
    storeLe32(request.data(), command);
    // The length counts the header too: a 5-byte text gives 13.
    storeLe32(request.data() + 4, static_cast<uint32_t>(request.size()));
    std::copy(text.begin(), text.end(), request.begin() + kDispatchHeaderSize);
    auto& clock = platform::clock();
    platform::SocketResult result =
        stream_.sendAll(request.data(), request.size(), clock.deadlineAfter(kDispatchWaitMs));
    if (result != platform::SocketResult::Ok)
        return fail(socketFailure(result, stream_.lastError()));

    // One deadline covers header and body, so the whole reply must arrive within kDispatchWaitMs.
    const platform::MonoTime replyDeadline = clock.deadlineAfter(kDispatchWaitMs);
    uint8_t header[kDispatchHeaderSize];
    result = stream_.receiveAll(header, sizeof header, replyDeadline);
    if (result != platform::SocketResult::Ok)
        return fail(socketFailure(result, stream_.lastError()));
    const uint32_t total = loadLe32(header + 4);
    if (total < kDispatchHeaderSize || total > kDispatchMaxReply)
        return fail(kDispatchBadReply);
    std::string body(total - kDispatchHeaderSize, '\0');
    result = stream_.receiveAll(body.data(), body.size(), replyDeadline);
    if (result != platform::SocketResult::Ok)
        return fail(socketFailure(result, stream_.lastError()));
    // Checked only after the body is drained, so socket failures while reading it take precedence
    // over a refusal.
    if (header[0] != 0)
        return fail(kDispatchRefused);
    reply = std::move(body);
    return 0;
}

int32_t Dispatcher::getFlow(std::string& replyText)
{
    return transact(kDispatchGetFlow, {}, replyText);
}

int32_t Dispatcher::setInterfaceIndex(int32_t index)
{
    std::string reply;
    return transact(kDispatchSetIfIndex, format("ifindex=%d", index < 0 ? 0 : index), reply);
}

int32_t Dispatcher::getSharedInterface(std::string& name, int32_t& index)
{
    name.clear();
    index = -1;
    std::string reply;
    const int32_t result = transact(kDispatchGetSharedInterface, {}, reply);
    if (result == 0)
        parseSharedInterface(reply, name, index);
    return result;
}

int32_t Dispatcher::stop()
{
    std::string reply;
    return transact(kDispatchStop, {}, reply);
}

Dispatcher& processDispatcher()
{
    static Dispatcher shared;
    return shared;
}

void parseSharedInterface(std::string_view text, std::string& name, int32_t& index)
{
    index = -1;
    name.clear();
    const size_t equals = text.find('=');
    if (equals == std::string_view::npos)
        return;
    name = std::string(text.substr(0, equals));
    // The line feed is searched from the start of the text. "eth0=3\n" gives eth0 and 3; a line
    // feed before or right after the "=", as in "eth0=\n", leaves -1.
    const size_t lineEnd = text.find('\n');
    if (lineEnd == std::string_view::npos || lineEnd <= equals + 1)
        return;
    const std::string_view digits = text.substr(equals + 1, lineEnd - equals - 1);
    int32_t value = 0;
    // from_chars parses a leading number and ignores what follows, so "3x" still gives 3.
    if (std::from_chars(digits.data(), digits.data() + digits.size(), value).ec == std::errc())
        index = value;
}

} // namespace vt
