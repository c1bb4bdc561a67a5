/*
 * Drives L2TP/IPsec tunnels through a separate root-run helper over a local stream socket. Each
 * operation builds a TunnelMessage from a verb and named fields. request connects, checks that the
 * peer runs as root, sends the message and reads until one complete reply decodes; replyCode then
 * turns that reply into a status. Failures store a text under the mutex, which failureText
 * returns. Preshared keys are kept in memory per phone book and entry and sent with the next dial.
 */
#include "platform/linux/l2tp_ipsec_tunnel.h"

#include <atomic>
#include <cstdlib>

#include "platform/clock.h"
#include "platform/linux/loopback_tunnel.h"
#include "platform/linux/phone_book_section.h"
#include "platform/local_socket.h"

namespace vt::platform {

namespace {

// The helper bounds every step of a dial itself (its IKE and PPP waits end
// well within the client's dial watchdog of 120 s); this only guards
// against a helper that hangs.
constexpr uint32_t kDialReplyMs = 150000;
// Reply limit for hang-up, state, list, route and DNS-flush requests.
constexpr uint32_t kShortReplyMs = 15000;

// Accepts only 1 to 10 decimal digits and returns fallback otherwise. For example, "42" gives 42,
// while "-1" or "" gives fallback.
uint32_t parseNumber(const std::string& text, uint32_t fallback)
{
    if (text.empty() || text.size() > 10 || text.find_first_not_of("0123456789") != std::string::npos)
        return fallback;
    return static_cast<uint32_t>(std::strtoul(text.c_str(), nullptr, 10));
}

// Any other text, including empty text, maps to Disconnected.
TunnelState parseState(const std::string& text)
{
    if (text == "connected")
        return TunnelState::Connected;
    if (text == "connecting")
        return TunnelState::Connecting;
    return TunnelState::Disconnected;
}

// Set through setTunnelBackend. When set, it takes precedence over the environment choice. It is
// not owned here.
std::atomic<TunnelBackend*> g_installed{nullptr};

}  // namespace

// A non-empty value in the variable named by kTunneldSocketVariable overrides the built-in path.
std::filesystem::path L2tpIpsecTunnel::socketPath()
{
    const char* chosen = std::getenv(kTunneldSocketVariable);
    return chosen && *chosen ? std::filesystem::path(chosen) : std::filesystem::path(kTunneldSocketPath);
}

// Stores text as the latest failure and returns code unchanged, so callers can write return
// fail(...). A 0 code with empty text clears the last failure.
uint32_t L2tpIpsecTunnel::fail(uint32_t code, std::string text)
{
    std::lock_guard<std::mutex> guard(mutex_);
    failureText_ = std::move(text);
    return code;
}

std::string L2tpIpsecTunnel::failureText() const
{
    std::lock_guard<std::mutex> guard(mutex_);
    return failureText_;
}

// Returns 0 once a complete reply is decoded into reply. A 0 here means only that the helper
// answered; replyCode reads what it said. Every failure stores a reason and returns
// HelperUnavailable, or InvalidParameter when the request cannot be encoded.
uint32_t L2tpIpsecTunnel::request(const TunnelMessage& message, uint32_t timeoutMs, TunnelMessage& reply)
{
    const std::filesystem::path path = socketPath();
    std::string text;
    if (!encodeTunnelMessage(message, text))
        return fail(kTunnelErrorInvalidParameter, "a value of the request holds a line break or is too long");
    LocalStream stream;
    // The connect has its own 1000 ms limit, separate from timeoutMs.
    if (stream.connect(path, 1000) != SocketResult::Ok)
        return fail(kTunnelErrorHelperUnavailable,
                    "the tunnel helper veltrane-tunneld is not running (nothing answers at " + path.string() + ")");
    // Only root's helper: the socket's folder may be another's, the process is not.
    if (!stream.peerIsRoot())
        return fail(kTunnelErrorHelperUnavailable,
                    "the process at " + path.string() + " is not the tunnel helper (it does not run as root)");
    // One deadline covers the send and every receive, so a slow trickle of bytes cannot extend the
    // wait.
    const MonoTime deadline = clock().deadlineAfter(timeoutMs);
    if (stream.sendAll(text.data(), text.size(), deadline) != SocketResult::Ok)
        return fail(kTunnelErrorHelperUnavailable, "the tunnel helper closed the connection");
    std::string received;
    char buffer[4096];
    for (;;) {
        size_t consumed = 0;
        // Decoding is tried before each receive, so a reply that is already complete returns
        // without another read.
        const TunnelDecode decoded = decodeTunnelMessage(received, reply, consumed);
        if (decoded == TunnelDecode::Complete)
            return 0;
        if (decoded == TunnelDecode::Invalid)
            return fail(kTunnelErrorHelperUnavailable, "the tunnel helper sent a reply that cannot be read");
        size_t got = 0;
        const SocketResult result = stream.receiveSome(buffer, sizeof buffer, got, deadline);
        if (result == SocketResult::TimedOut)
            return fail(kTunnelErrorHelperUnavailable, "the tunnel helper did not answer in time");
        if (result != SocketResult::Ok)
            return fail(kTunnelErrorHelperUnavailable, "the tunnel helper closed the connection");
        received.append(buffer, got);
    }
}

// An OK verb clears the failure text and gives 0. Any other verb gives its code field, or
// HelperUnavailable when that field is missing or not numeric, with its text field stored. So an
// error reply carrying code 0 still returns 0.
uint32_t L2tpIpsecTunnel::replyCode(const TunnelMessage& reply)
{
    if (reply.verb == "OK")
        return fail(0, {});
    return fail(parseNumber(reply.get("code"), kTunnelErrorHelperUnavailable), reply.get("text"));
}

// Only checks that the entry exists, then keeps the key in memory under the phone book path and
// entry name; a repeated call replaces it. Nothing is sent to the helper.
uint32_t L2tpIpsecTunnel::setPreSharedKey(const std::filesystem::path& phoneBook, const std::string& entryName,
                                          const std::string& key)
{
    std::map<std::string, std::string> properties;
    if (!readPhoneBookSection(phoneBook, entryName, properties))
        return fail(kTunnelErrorEntryNotFound, "the phone book has no entry " + entryName);
    std::lock_guard<std::mutex> guard(mutex_);
    keys_[{phoneBook.string(), entryName}] = key;
    return 0;
}

uint32_t L2tpIpsecTunnel::dial(const std::filesystem::path& phoneBook, const std::string& entryName,
                               const std::string& userName, const std::string& password, TunnelHandle& handle)
{
    handle = 0;
    std::map<std::string, std::string> properties;
    if (!readPhoneBookSection(phoneBook, entryName, properties))
        return fail(kTunnelErrorEntryNotFound, "the phone book has no entry " + entryName);
    std::string key;
    {
        std::lock_guard<std::mutex> guard(mutex_);
        // An entry with no stored key sends an empty psk field.
        const auto found = keys_.find({phoneBook.string(), entryName});
        if (found != keys_.end())
            key = found->second;
    }
    TunnelMessage message{"DIAL", {}};
    message.add("entry", entryName);
    // operator[] yields empty text for a missing PhoneNumber or Options, which gives an empty
    // gateway and defaultroute 0.
    message.add("gateway", properties["PhoneNumber"]);
    message.add("user", userName);
    message.add("password", password);
    message.add("psk", key);
    // The default route goes through the tunnel unless a white list is in force.
    message.add("defaultroute", properties["Options"].find("RemoteDefaultGateway") != std::string::npos ? "1" : "0");
    TunnelMessage reply;
    // A transport failure returns here, before handle is read, so handle stays 0.
    if (const uint32_t code = request(message, kDialReplyMs, reply))
        return code;
    // The handle is read before replyCode, so it takes whatever the helper sent even in an error
    // reply, and 0 when the field is absent.
    handle = parseNumber(reply.get("handle"), 0);
    return replyCode(reply);
}

uint32_t L2tpIpsecTunnel::hangUp(TunnelHandle handle)
{
    TunnelMessage message{"HANGUP", {}};
    message.add("handle", std::to_string(handle));
    TunnelMessage reply;
    if (const uint32_t code = request(message, kShortReplyMs, reply))
        return code;
    return replyCode(reply);
}

uint32_t L2tpIpsecTunnel::connectionState(TunnelHandle handle, TunnelState& state)
{
    TunnelMessage message{"STATE", {}};
    message.add("handle", std::to_string(handle));
    TunnelMessage reply;
    if (const uint32_t code = request(message, kShortReplyMs, reply))
        return code;
    // state is set from the reply before its verb is checked, so an error reply usually leaves
    // Disconnected.
    state = parseState(reply.get("state"));
    return replyCode(reply);
}

// On success, out holds every listed connection. If there are more than capacity, needed gives the
// count and out stays empty.
uint32_t L2tpIpsecTunnel::enumConnections(size_t capacity, std::vector<TunnelConnection>& out, size_t& needed)
{
    out.clear();
    needed = 0;
    TunnelMessage reply;
    if (const uint32_t code = request(TunnelMessage{"LIST", {}}, kShortReplyMs, reply))
        return code;
    if (const uint32_t code = replyCode(reply))
        return code;
    std::vector<TunnelConnection> all;
    for (const auto& [name, value] : reply.fields) {
        if (name != "connection")
            continue;
        // Each connection value is handle,name,state, split at the first and the last comma, so a
        // name may contain commas. For example, 7,Office,connected gives handle 7, name Office and
        // Connected. Values with fewer than two commas are skipped.
        const size_t first = value.find(',');
        const size_t second = value.rfind(',');
        if (first == std::string::npos || second == first)
            continue;
        all.push_back({parseNumber(value.substr(0, first), 0), value.substr(first + 1, second - first - 1),
                       parseState(value.substr(second + 1))});
    }
    needed = all.size();
    if (needed > capacity)
        return kTunnelErrorBufferTooSmall;
    out = std::move(all);
    return 0;
}

namespace {

// A null way leaves out the way field. Each destination becomes its own repeated field, in order.
TunnelMessage routeRequest(TunnelHandle handle, const char* operation, const std::vector<std::string>& destinations,
                           const TunnelRouteWay* way)
{
    TunnelMessage message{"ROUTES", {}};
    message.add("handle", std::to_string(handle));
    message.add("op", operation);
    if (way)
        message.add("way", *way == TunnelRouteWay::Tunnel ? "tunnel" : "outside");
    for (const std::string& destination : destinations)
        message.add("destination", destination);
    return message;
}

}  // namespace

uint32_t L2tpIpsecTunnel::addRoutes(TunnelHandle handle, const std::vector<std::string>& destinations,
                                    TunnelRouteWay way, int32_t& interfaceIndex)
{
    // interfaceIndex stays -1 unless the reply holds an index other than -1. An index that is not
    // numeric becomes 0.
    interfaceIndex = -1;
    TunnelMessage reply;
    if (const uint32_t code = request(routeRequest(handle, "add", destinations, &way), kShortReplyMs, reply))
        return code;
    const std::string index = reply.get("index");
    if (!index.empty() && index != "-1")
        interfaceIndex = static_cast<int32_t>(parseNumber(index, 0));
    return replyCode(reply);
}

uint32_t L2tpIpsecTunnel::deleteRoutes(TunnelHandle handle, const std::vector<std::string>& destinations,
                                       const TunnelRouteWay* way)
{
    TunnelMessage reply;
    if (const uint32_t code = request(routeRequest(handle, "delete", destinations, way), kShortReplyMs, reply))
        return code;
    return replyCode(reply);
}

uint32_t L2tpIpsecTunnel::flushDnsCache()
{
    TunnelMessage reply;
    if (const uint32_t code = request(TunnelMessage{"FLUSHDNS", {}}, kShortReplyMs, reply))
        return code;
    return replyCode(reply);
}

// This backend always returns 2 and leaves its outputs unchanged.
uint32_t L2tpIpsecTunnel::readMachineValue(const std::string&, const std::string&, uint32_t&) { return 2; }

// The choice is made on every call, so an installed backend or a changed environment variable
// takes effect at once. The real instance is built on its first use.
TunnelBackend& tunnelBackend()
{
    if (TunnelBackend* installed = g_installed.load())
        return *installed;
    const char* chosen = std::getenv(kTunnelBackendVariable);
    if (chosen && std::string(chosen) == kTunnelBackendSimulator)
        return loopbackTunnel();
    static L2tpIpsecTunnel real;
    return real;
}

// Passing nullptr returns the choice to the environment variable and the real backend.
void setTunnelBackend(TunnelBackend* backend) { g_installed.store(backend); }

}  // namespace vt::platform
