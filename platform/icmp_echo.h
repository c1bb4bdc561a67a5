// ICMP echo (the Linux side of the IP Helper ICMP calls the network tests of
// the diagnosis use): unprivileged "ping" datagram sockets, which the kernel
// allows for the groups in net.ipv4.ping_group_range.
#pragma once

#include <cstdint>
#include <memory>
#include <string>

namespace vt::platform {

struct EchoReply {
    uint32_t error = 0;      // 0: a reply came; else kIcmpTimedOut or a system error number
    uint32_t roundTripMs = 0;
};

inline constexpr uint32_t kIcmpTimedOut = 11010;  // IP_REQ_TIMED_OUT

class IcmpEcho {
public:
    virtual ~IcmpEcho() = default;
    // One echo request with `payload` to the dotted IPv4 `address`; waits up
    // to `timeoutMs` for its reply.
    virtual EchoReply echo(const std::string& address, const std::string& payload, uint32_t timeoutMs) = 0;
};

// Opens an echo handle: nullptr with `error` (a system error number) when
// this user may not send echo requests.
std::unique_ptr<IcmpEcho> openIcmpEcho(uint32_t& error);

// The system's text for an echo failure ("Request timed out.").
std::string icmpErrorText(uint32_t error);

}  // namespace vt::platform
