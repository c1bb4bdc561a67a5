// veltrane-tunneld: the privileged side of the client's L2TP/IPsec tunnel.
// It runs as root (a systemd service of the package) and serves one Unix
// socket that any local user may reach; every request is checked against
// the caller the kernel reports (SO_PEERCRED): root, a member of the
// package's group "veltrane-tunnel", or a user whose process polkit allows
// (an active local session; tools/tunneld/caller_access.h). It writes the tunnel's configuration into root-only
// files, starts strongSwan's charon, xl2tpd and pppd without a shell, and
// removes all of it at hang-up, on SIGTERM and (for an earlier run's
// leftovers) at its start; it also owns the tunnel's routes and DNS, and a
// tunnel ends with the process that dialled it. At most 16 requests are
// answered at once. Requests are described in
// platform/linux/tunnel_protocol.h; a request it does not accept gets a
// FAIL with code 87 and changes nothing.
#include <grp.h>
#include <poll.h>
#include <pwd.h>
#include <sys/signalfd.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <csignal>
#include <cstdlib>
#include <cstring>
#include <functional>
#include <optional>
#include <iostream>
#include <string>
#include <thread>
#include <vector>

#include "platform/linux/tunnel_protocol.h"
#include "platform/local_socket.h"
#include "platform/tunnel_backend.h"
#include "tools/tunneld/caller_access.h"
#include "tools/tunneld/link_dns.h"
#include "tools/tunneld/sessions.h"

namespace {

using namespace vt;
using platform::TunnelMessage;

constexpr const char* kUsage =
    "usage: veltrane-tunneld [--socket PATH] [--state-dir DIR] [--group NAME]\n"
    "Serves the client's tunnel requests on PATH (default /run/veltrane-tunneld/tunneld.sock)\n"
    "for root, the members of NAME (default veltrane-tunnel) and the users polkit allows;\n"
    "keeps each tunnel's files\n"
    "in DIR (default /run/veltrane-tunneld/sessions). Runs as root.\n";

constexpr uint32_t kRequestMs = 10000;
// Requests answered at once; a caller beyond that finds its connection closed.
constexpr int kMaxConnections = 16;
std::atomic<int> g_connections{0};

TunnelMessage failure(uint32_t code, const std::string& text)
{
    TunnelMessage reply{"FAIL", {}};
    reply.add("code", std::to_string(code));
    // A text that cannot travel (it never should) is left out rather than cut.
    if (platform::isTunnelValue(text))
        reply.add("text", text);
    return reply;
}

bool parseHandle(const TunnelMessage& request, uint64_t& handle)
{
    const std::string text = request.get("handle");
    if (text.empty() || text.size() > 19 || text.find_first_not_of("0123456789") != std::string::npos)
        return false;
    handle = std::stoull(text);
    return true;
}

// "way" of a ROUTES request: "tunnel", "outside", or (removals only) absent.
bool parseWay(const TunnelMessage& request, std::optional<tunneld::RouteWay>& way)
{
    const std::string text = request.get("way");
    if (text == "tunnel")
        way = tunneld::RouteWay::Tunnel;
    else if (text == "outside")
        way = tunneld::RouteWay::Outside;
    else if (request.has("way"))
        return false;
    return true;
}

TunnelMessage answer(tunneld::Sessions& sessions, const TunnelMessage& request, const tunneld::Caller& owner)
{
    const uid_t caller = owner.uid;
    if (request.verb == "DIAL") {
        for (const char* field : {"entry", "gateway", "user", "password", "psk", "defaultroute"}) {
            if (!request.has(field))
                return failure(platform::kTunnelErrorInvalidParameter, std::string("the request has no ") + field);
        }
        const std::string route = request.get("defaultroute");
        if (route != "0" && route != "1")
            return failure(platform::kTunnelErrorInvalidParameter, "defaultroute must be 0 or 1");
        const tunneld::DialRequest dial{request.get("entry"), request.get("gateway"), request.get("user"),
                                        request.get("password"), request.get("psk"), route == "1"};
        uint64_t handle = 0;
        const tunneld::Outcome outcome = sessions.dial(dial, tunneld::Owner{owner.uid, owner.pid}, handle);
        TunnelMessage reply = outcome.code ? failure(outcome.code, outcome.text) : TunnelMessage{"OK", {}};
        if (handle)
            reply.add("handle", std::to_string(handle));
        return reply;
    }
    if (request.verb == "HANGUP" || request.verb == "STATE") {
        uint64_t handle = 0;
        if (!parseHandle(request, handle))
            return failure(platform::kTunnelErrorInvalidParameter, "the request has no valid handle");
        std::string state;
        const tunneld::Outcome outcome =
            request.verb == "HANGUP" ? sessions.hangUp(handle, caller) : sessions.state(handle, caller, state);
        if (outcome.code)
            return failure(outcome.code, outcome.text);
        TunnelMessage reply{"OK", {}};
        if (!state.empty())
            reply.add("state", state);
        return reply;
    }
    if (request.verb == "ROUTES") {
        uint64_t handle = 0;
        std::optional<tunneld::RouteWay> way;
        const std::string operation = request.get("op");
        if (!parseHandle(request, handle) || (operation != "add" && operation != "delete") || !parseWay(request, way) ||
            (operation == "add" && !way))
            return failure(platform::kTunnelErrorInvalidParameter,
                           "a route request needs a valid handle, op add or delete and way tunnel or outside");
        std::vector<std::string> destinations;
        for (const auto& [name, value] : request.fields) {
            if (name == "destination")
                destinations.push_back(value);
        }
        int index = -1;
        const tunneld::Outcome outcome = sessions.routes(handle, caller, operation == "add", way, destinations, index);
        TunnelMessage reply = outcome.code ? failure(outcome.code, outcome.text) : TunnelMessage{"OK", {}};
        reply.add("index", std::to_string(index));
        return reply;
    }
    if (request.verb == "FLUSHDNS") {
        std::string why;
        if (!tunneld::flushDnsCaches(why))
            return failure(2, "no DNS cache was flushed: " + why);
        return TunnelMessage{"OK", {}};
    }
    if (request.verb == "LIST") {
        TunnelMessage reply{"OK", {}};
        for (const tunneld::ConnectionInfo& connection : sessions.list(caller))
            reply.add("connection", std::to_string(connection.handle) + "," + connection.entry + "," + connection.state);
        return reply;
    }
    return failure(platform::kTunnelErrorInvalidParameter, "unknown request " + request.verb);
}

void serve(tunneld::Sessions& sessions, platform::LocalStream client, const tunneld::AccessRules& rules)
{
    struct Leave {
        ~Leave() { --g_connections; }
    } leave;
    const platform::MonoTime deadline = platform::clock().deadlineAfter(kRequestMs);
    TunnelMessage reply;
    std::string received;
    TunnelMessage request;
    platform::TunnelDecode decoded = platform::TunnelDecode::Incomplete;
    while (decoded == platform::TunnelDecode::Incomplete) {
        size_t consumed = 0;
        decoded = platform::decodeTunnelMessage(received, request, consumed);
        if (decoded != platform::TunnelDecode::Incomplete)
            break;
        char buffer[4096];
        size_t got = 0;
        if (client.receiveSome(buffer, sizeof buffer, got, deadline) != platform::SocketResult::Ok)
            return;
        received.append(buffer, got);
    }
    // Who asks is decided once the request is complete (polkit is asked
    // only then, and only for a caller outside root and the group).
    const tunneld::Caller caller = tunneld::identifyCaller(client, rules);
    if (!caller.allowed)
        reply = failure(platform::kTunnelErrorAccessDenied, caller.refusal);
    else if (decoded == platform::TunnelDecode::Invalid)
        reply = failure(platform::kTunnelErrorInvalidParameter, "the request cannot be read");
    else
        reply = answer(sessions, request, caller);
    std::string text;
    if (!platform::encodeTunnelMessage(reply, text))
        platform::encodeTunnelMessage(failure(reply.verb == "OK" ? 0 : platform::kTunnelErrorInvalidParameter, ""),
                                      text);
    client.sendAll(text.data(), text.size(), platform::clock().deadlineAfter(kRequestMs));
}

}  // namespace

int main(int argc, char** argv)
{
    std::filesystem::path socketPath = platform::kTunneldSocketPath;
    std::filesystem::path stateFolder = "/run/veltrane-tunneld/sessions";
    std::string groupName = "veltrane-tunnel";
    for (int i = 1; i < argc; ++i) {
        const std::string option = argv[i];
        if (option == "--help" || option == "-h") {
            std::cout << kUsage;
            return 0;
        }
        if (i + 1 >= argc) {
            std::cerr << kUsage;
            return 2;
        }
        const std::string value = argv[++i];
        if (option == "--socket")
            socketPath = value;
        else if (option == "--state-dir")
            stateFolder = value;
        else if (option == "--group")
            groupName = value;
        else {
            std::cerr << kUsage;
            return 2;
        }
    }
    if (::geteuid() != 0) {
        std::cerr << "veltrane-tunneld: must run as root\n";
        return 1;
    }
    ::umask(077);
    const group* found = ::getgrnam(groupName.c_str());
    tunneld::AccessRules rules;
    rules.haveGroup = found != nullptr;
    rules.group = rules.haveGroup ? found->gr_gid : 0;

    sigset_t stopSignals;
    sigemptyset(&stopSignals);
    sigaddset(&stopSignals, SIGTERM);
    sigaddset(&stopSignals, SIGINT);
    sigaddset(&stopSignals, SIGPIPE);
    pthread_sigmask(SIG_BLOCK, &stopSignals, nullptr);
    const int signals = ::signalfd(-1, &stopSignals, SFD_CLOEXEC);

    tunneld::Sessions sessions(stateFolder, tunneld::Programs{});
    std::error_code ignored;
    std::filesystem::create_directories(socketPath.parent_path(), ignored);
    std::filesystem::create_directories(stateFolder, ignored);
    ::chmod(stateFolder.c_str(), 0700);
    sessions.clearLeftovers();

    platform::LocalListener listener;
    if (listener.listen(socketPath, 16) != platform::SocketResult::Ok) {
        std::cerr << "veltrane-tunneld: cannot listen on " << socketPath << ": " << std::strerror(listener.lastError())
                  << "\n";
        return 1;
    }
    // Any local user may connect, as to NetworkManager: every request is
    // checked by the caller's credentials (root, the group, or polkit for a
    // user at an active local session).
    ::chmod(socketPath.c_str(), 0666);
    std::cout << "veltrane-tunneld: listening on " << socketPath.string() << std::endl;

    for (;;) {
        pollfd entries[2] = {{listener.nativeHandle(), POLLIN, 0}, {signals, POLLIN, 0}};
        if (::poll(entries, 2, -1) < 0)
            continue;
        if (entries[1].revents & POLLIN) {
            signalfd_siginfo info{};
            [[maybe_unused]] const ssize_t got = ::read(signals, &info, sizeof info);
            if (info.ssi_signo != SIGPIPE)
                break;
        }
        if (entries[0].revents & POLLIN) {
            platform::LocalStream client;
            if (listener.accept(client, platform::clock().now()) == platform::SocketResult::Ok) {
                if (g_connections.load() >= kMaxConnections)
                    continue;  // closed unanswered: the caller sees the helper as busy
                ++g_connections;
                std::thread(serve, std::ref(sessions), std::move(client), rules).detach();
            }
        }
    }
    listener.close();
    sessions.hangUpAll();
    std::cout << "veltrane-tunneld: stopped" << std::endl;
    // Requests still being answered end with the process (their tunnels are gone).
    std::_Exit(0);
}
