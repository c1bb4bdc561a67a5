// Echo requests through an unprivileged ICMP datagram socket
// (socket(AF_INET, SOCK_DGRAM, IPPROTO_ICMP)): the kernel fills in the
// identifier and checksum and hands back only replies to this socket. Where
// net.ipv4.ping_group_range leaves the user's groups out, the socket cannot
// be made (EACCES) and the caller says so.
#include "platform/icmp_echo.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <netinet/ip_icmp.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstring>
#include <vector>

#include "platform/error_codes.h"

namespace vt::platform {

namespace {

constexpr uint32_t kIcmpBadDestination = 11010 + 8;  // IP_BAD_DESTINATION (11018)
constexpr uint32_t kIcmpGeneralFailure = 11050;      // IP_GENERAL_FAILURE

// Owns one ICMP datagram socket and closes it on destruction. Every call shares the sequence
// counter, and each call accepts only the reply that carries its own sequence number.
class DatagramEcho final : public IcmpEcho {
public:
    explicit DatagramEcho(int fd) : fd_(fd) {}
    ~DatagramEcho() override { close(fd_); }

    EchoReply echo(const std::string& address, const std::string& payload, uint32_t timeoutMs) override
    {
        EchoReply result;
        sockaddr_in target{};
        target.sin_family = AF_INET;
        // Only numeric IPv4 text is accepted. Host names and IPv6 text fail as a bad destination,
        // and nothing is sent.
        if (inet_pton(AF_INET, address.c_str(), &target.sin_addr) != 1) {
            result.error = kIcmpBadDestination;
            return result;
        }
        // The 16-bit sequence advances once per call and wraps from 65535 to 0.
        ++sequence_;
        std::vector<unsigned char> packet(sizeof(icmphdr) + payload.size());
        icmphdr header{};
        header.type = ICMP_ECHO;
        header.un.echo.sequence = htons(sequence_);
        std::memcpy(packet.data(), &header, sizeof header);
        std::memcpy(packet.data() + sizeof header, payload.data(), payload.size());

        // Timing starts before sendto, so the round trip includes the send.
        const auto start = std::chrono::steady_clock::now();
        if (sendto(fd_, packet.data(), packet.size(), 0, reinterpret_cast<const sockaddr*>(&target), sizeof target) <
            0) {
            result.error = systemErrorFromErrno(errno);
            return result;
        }
        // For example, timeoutMs 1000 with a reply after 30 ms gives roundTripMs 30. timeoutMs 0
        // times out on the first pass, before any poll.
        const auto deadline = start + std::chrono::milliseconds(timeoutMs);
        unsigned char reply[1500];
        while (true) {
            const auto left =
                std::chrono::duration_cast<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now());
            if (left.count() <= 0) {
                result.error = kIcmpTimedOut;
                return result;
            }
            pollfd entry{fd_, POLLIN, 0};
            // Each poll gets only the milliseconds that remain, so interrupts and skipped packets
            // cannot stretch the overall deadline.
            const int ready = poll(&entry, 1, static_cast<int>(left.count()));
            if (ready < 0 && errno != EINTR) {
                result.error = kIcmpGeneralFailure;
                return result;
            }
            // An EINTR or a poll that timed out goes back to the deadline check at the top.
            if (ready <= 0)
                continue;
            sockaddr_in from{};
            socklen_t fromLength = sizeof from;
            const ssize_t got =
                recvfrom(fd_, reply, sizeof reply, 0, reinterpret_cast<sockaddr*>(&from), &fromLength);
            // Datagrams too short to hold an ICMP header are dropped.
            if (got < static_cast<ssize_t>(sizeof(icmphdr)))
                continue;
            icmphdr answer{};
            std::memcpy(&answer, reply, sizeof answer);
            // Replies to an earlier, timed-out request are passed over.
            if (answer.type != ICMP_ECHOREPLY || ntohs(answer.un.echo.sequence) != sequence_ ||
                from.sin_addr.s_addr != target.sin_addr.s_addr)
                continue;
            result.roundTripMs = static_cast<uint32_t>(std::chrono::duration_cast<std::chrono::milliseconds>(
                                                           std::chrono::steady_clock::now() - start)
                                                           .count());
            return result;
        }
    }

private:
    int fd_;
    uint16_t sequence_ = 0;
};

}  // namespace

// On success, error is 0 and the descriptor belongs to the returned echo object.
std::unique_ptr<IcmpEcho> openIcmpEcho(uint32_t& error)
{
    error = 0;
    const int fd = socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, IPPROTO_ICMP);
    if (fd < 0) {
        error = systemErrorFromErrno(errno);
        return nullptr;
    }
    return std::make_unique<DatagramEcho>(fd);
}

// Codes not listed here, including the mapped errno from a failed sendto, are shown as a number.
std::string icmpErrorText(uint32_t error)
{
    switch (error) {
    case kIcmpTimedOut:
        return "Request timed out.";
    case kIcmpBadDestination:
        return "Invalid destination address.";
    case kErrorAccessDenied:
        return "Access is denied.";
    default:
        return "General failure (error " + std::to_string(error) + ").";
    }
}

}  // namespace vt::platform
