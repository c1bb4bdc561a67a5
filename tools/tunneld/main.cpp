// veltrane-tunneld: the privileged side of the client's L2TP/IPsec tunnel.
// It runs as root (a systemd service of the package) and serves one Unix
// socket; every request comes from a caller whose credentials the kernel
// reports (SO_PEERCRED): root, or a member of the package's group
// "veltrane-tunnel". It writes the tunnel's configuration into root-only
// files, starts strongSwan's charon, xl2tpd and pppd without a shell, and
// removes all of it at hang-up, on SIGTERM and (for an earlier run's
// leftovers) at its start. Requests are described in
// platform/linux/tunnel_protocol.h; a request it does not accept gets a
// FAIL with code 87 and changes nothing.
#include <grp.h>
#include <poll.h>
#include <pwd.h>
#include <sys/signalfd.h>
#include <sys/stat.h>
#include <unistd.h>

#include <csignal>
#include <cstdlib>
#include <cstring>
#include <functional>
#include <iostream>
#include <string>
#include <thread>
#include <vector>

#include "platform/linux/tunnel_protocol.h"
#include "platform/local_socket.h"
#include "platform/tunnel_backend.h"
#include "tools/tunneld/sessions.h"

namespace {

using namespace vt;
using platform::TunnelMessage;

constexpr const char* kUsage =
    "usage: veltrane-tunneld [--socket PATH] [--state-dir DIR] [--group NAME]\n"
    "Serves the client's tunnel requests on PATH (default /run/veltrane-tunneld/tunneld.sock)\n"
    "for root and the members of NAME (default veltrane-tunnel); keeps each tunnel's files\n"
    "in DIR (default /run/veltrane-tunneld/sessions). Runs as root.\n";

constexpr uint32_t kRequestMs = 10000;

struct Caller {
    uid_t uid = 0;
    bool allowed = false;
};

// Root, or a member (primary or supplementary, from the user database) of
// `group`, as the kernel reports the caller (SO_PEERCRED).
Caller identify(const platform::LocalStream& stream, bool haveGroup, gid_t group)
{
    Caller caller;
    uint32_t uid = 0;
    if (!stream.peerUser(uid))
        return caller;
    caller.uid = uid;
    if (uid == 0) {
        caller.allowed = true;
        return caller;
    }
    if (!haveGroup)
        return caller;
    passwd entry{};
    passwd* found = nullptr;
    std::vector<char> buffer(16384);
    if (::getpwuid_r(uid, &entry, buffer.data(), buffer.size(), &found) != 0 || !found)
        return caller;
    int count = 64;
    std::vector<gid_t> groups(static_cast<size_t>(count));
    if (::getgrouplist(found->pw_name, found->pw_gid, groups.data(), &count) < 0) {
        groups.resize(static_cast<size_t>(count));
        if (::getgrouplist(found->pw_name, found->pw_gid, groups.data(), &count) < 0)
            return caller;
    }
    groups.resize(static_cast<size_t>(count));
    for (const gid_t each : groups)
        caller.allowed = caller.allowed || each == group;
    return caller;
}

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

TunnelMessage answer(tunneld::Sessions& sessions, const TunnelMessage& request, uid_t caller)
{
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
        const tunneld::Outcome outcome = sessions.dial(dial, caller, handle);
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
    if (request.verb == "LIST") {
        TunnelMessage reply{"OK", {}};
        for (const tunneld::ConnectionInfo& connection : sessions.list(caller))
            reply.add("connection", std::to_string(connection.handle) + "," + connection.entry + "," + connection.state);
        return reply;
    }
    return failure(platform::kTunnelErrorInvalidParameter, "unknown request " + request.verb);
}

void serve(tunneld::Sessions& sessions, platform::LocalStream client, bool haveGroup, gid_t group)
{
    const Caller caller = identify(client, haveGroup, group);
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
    if (!caller.allowed)
        reply = failure(platform::kTunnelErrorAccessDenied,
                        "user " + std::to_string(caller.uid) + " may not run tunnels (not root, not in the group)");
    else if (decoded == platform::TunnelDecode::Invalid)
        reply = failure(platform::kTunnelErrorInvalidParameter, "the request cannot be read");
    else
        reply = answer(sessions, request, caller.uid);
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
    const bool haveGroup = found != nullptr;
    const gid_t gid = haveGroup ? found->gr_gid : 0;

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
    // Root and the group may connect; everyone else is kept out by the file
    // mode, and every request is checked again by the caller's credentials.
    if (haveGroup && ::chown(socketPath.c_str(), 0, gid) == 0)
        ::chmod(socketPath.c_str(), 0660);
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
            if (listener.accept(client, platform::clock().now()) == platform::SocketResult::Ok)
                std::thread(serve, std::ref(sessions), std::move(client), haveGroup, gid).detach();
        }
    }
    listener.close();
    sessions.hangUpAll();
    std::cout << "veltrane-tunneld: stopped" << std::endl;
    // Requests still being answered end with the process (their tunnels are gone).
    std::_Exit(0);
}
