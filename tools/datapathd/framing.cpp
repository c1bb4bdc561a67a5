/*
 * Splits raw client bytes into requests for the two request sockets, and builds dispatcher
 * replies. It uses no sockets, and the server calls it on a connection's input buffer after each
 * read.
 */
#include "tools/datapathd/framing.h"

#include "connection/datapath_channel.h"
#include "connection/dispatcher.h"

namespace vt::datapathd {

Cut takeServiceRequest(const std::vector<uint8_t>& in, std::vector<uint8_t>& body)
{
    if (in.size() < 4)
        return Cut::NeedMore;
    const uint32_t size = loadLe32(in.data());
    if (size > kWireMaxBody)
        return Cut::Bad;
    // Written as a subtraction so that no sum of 4 and the length is formed; in.size() is at least
    // 4 here.
    if (in.size() - 4 < size)
        return Cut::NeedMore;
    body.assign(in.begin() + 4, in.begin() + 4 + size);
    return Cut::Done;
}

Cut takeDispatchMessage(std::vector<uint8_t>& in, uint32_t& command, std::string& text)
{
    if (in.size() < kDispatchHeaderSize)
        return Cut::NeedMore;
    const uint32_t total = loadLe32(in.data() + 4);
    // A total below the header size could not cover its own header, and one above the buffer limit
    // would never be accepted whole, so both end the client.
    if (total < kDispatchHeaderSize || total > kDispatchRequestBuffer)
        return Cut::Bad;
    if (in.size() < total)
        return Cut::NeedMore;
    command = loadLe32(in.data());
    text.assign(in.begin() + kDispatchHeaderSize, in.begin() + total);
    in.erase(in.begin(), in.begin() + total);
    return Cut::Done;
}

std::vector<uint8_t> dispatchReply(uint32_t command, uint8_t status, const std::string& text)
{
    std::vector<uint8_t> reply(kDispatchHeaderSize + text.size());
    // For example, command 0x00000100 with status 2 becomes 0x00000102.
    storeLe32(reply.data(), (command & ~0xFFu) | status);
    storeLe32(reply.data() + 4, static_cast<uint32_t>(reply.size()));
    std::copy(text.begin(), text.end(), reply.begin() + kDispatchHeaderSize);
    return reply;
}

} // namespace vt::datapathd
