/*
 * Keeps the helper's tunnels in a map from handle to shared Session, guarded by mutex_, while each
 * session's own busy mutex serialises its build, teardown, route changes and liveness check. dial
 * registers the new session before building it, so hangUp and state can reach a tunnel that is
 * still connecting. A watcher thread polls an eventfd plus one pidfd per owner and hangs up a
 * tunnel when its owner exits; each change to the map writes the eventfd so the thread rebuilds
 * its poll set. tearDown runs at most once per session, and the destructor stops the watcher
 * before hanging up what is left.
 */
#include "tools/tunneld/sessions.h"

#include <arpa/inet.h>
#include <netdb.h>
#include <net/if.h>
#include <sys/eventfd.h>
#include <sys/socket.h>
#include <sys/stat.h>

#include <cstring>

#include "platform/tunnel_backend.h"
#include "tools/tunneld/security_associations.h"
#include "tools/tunneld/session.h"

namespace vt::tunneld {

namespace {

namespace fs = std::filesystem;
using std::chrono::milliseconds;

bool isNameChar(char c, const char* extra)
{
    return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || std::strchr(extra, c);
}

bool allOf(const std::string& text, const char* extra)
{
    for (const char c : text) {
        // The NUL test is needed: strchr also matches the terminator of `extra`, so isNameChar
        // alone would accept an embedded '\0'.
        if (c == '\0' || !isNameChar(c, extra))
            return false;
    }
    return true;
}

bool hasControlCharacter(const std::string& text)
{
    // Read as unsigned so bytes of 0x80 and above, such as UTF-8, pass; only C0 controls and DEL
    // are refused.
    for (const unsigned char c : text) {
        if (c < 0x20 || c == 0x7f)
            return true;
    }
    return false;
}

// Returns the numeric text of the first IPv4 result, or else of the first result read as IPv6; on
// failure it returns empty and puts getaddrinfo's message in `error`.
std::string resolveGateway(const std::string& gateway, std::string& error)
{
    addrinfo hints{};
    hints.ai_family = AF_UNSPEC;
    // A socket type keeps getaddrinfo from listing each address once per socket type.
    hints.ai_socktype = SOCK_DGRAM;
    addrinfo* found = nullptr;
    const int result = ::getaddrinfo(gateway.c_str(), nullptr, &hints, &found);
    if (result != 0 || !found) {
        error = ::gai_strerror(result);
        return {};
    }
    char text[INET6_ADDRSTRLEN] = {};
    const addrinfo* chosen = found;
    for (const addrinfo* each = found; each; each = each->ai_next) {
        if (each->ai_family == AF_INET) {
            chosen = each;
            break;
        }
    }
    if (chosen->ai_family == AF_INET)
        ::inet_ntop(AF_INET, &reinterpret_cast<const sockaddr_in*>(chosen->ai_addr)->sin_addr, text, sizeof text);
    else
        ::inet_ntop(AF_INET6, &reinterpret_cast<const sockaddr_in6*>(chosen->ai_addr)->sin6_addr, text, sizeof text);
    ::freeaddrinfo(found);
    return text;
}

std::string stateName(int state)
{
    return state == 1 ? "connected" : state == 0 ? "connecting" : "disconnected";
}

}  // namespace

Sessions::Sessions(fs::path stateFolder, Programs programs)
    : folder_(std::move(stateFolder)), programs_(std::move(programs)),
      wakeFd_(::eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK))
{
    watcher_ = std::thread([this] { watchOwners(); });
}

Sessions::~Sessions()
{
    // The flag is set and the poll woken before joining, so the watcher cannot hang up sessions
    // while hangUpAll runs on this thread.
    stopping_ = true;
    wakeWatcher();
    if (watcher_.joinable())
        watcher_.join();
    hangUpAll();
    if (wakeFd_ >= 0)
        ::close(wakeFd_);
}

void Sessions::wakeWatcher()
{
    const uint64_t one = 1;
    [[maybe_unused]] const ssize_t ignored = ::write(wakeFd_, &one, sizeof one);
}

// Ends each tunnel whose owning process has ended: a client that crashed or
// was killed leaves no tunnel, routes or DNS behind.
void Sessions::watchOwners()
{
    while (!stopping_) {
        // Slot 0 is the wake eventfd, with a placeholder handle 0 so `handles[i]` matches
        // `entries[i]`; sessions without a pidfd are not watched.
        std::vector<pollfd> entries{{wakeFd_, POLLIN, 0}};
        std::vector<uint64_t> handles{0};
        {
            std::lock_guard<std::mutex> guard(mutex_);
            for (const auto& [handle, session] : sessions_) {
                if (session->ownerFd >= 0) {
                    entries.push_back({session->ownerFd, POLLIN, 0});
                    handles.push_back(handle);
                }
            }
        }
        // No timeout: the thread sleeps until an owner exits or wakeWatcher writes; a poll error
        // such as EINTR just starts the next pass.
        if (::poll(entries.data(), entries.size(), -1) < 0)
            continue;
        if (entries[0].revents & POLLIN) {
            uint64_t count = 0;
            // Draining the counter keeps the eventfd from reporting readable on every later poll.
            [[maybe_unused]] const ssize_t ignored = ::read(wakeFd_, &count, sizeof count);
        }
        for (size_t i = 1; i < entries.size() && !stopping_; ++i) {
            // A pidfd turns readable when its process exits; hangUp takes mutex_ itself, which is
            // why it runs only after the lock above was released.
            if (entries[i].revents & (POLLIN | POLLHUP))
                hangUp(handles[i], 0);
        }
    }
}

Outcome Sessions::validate(const DialRequest& request)
{
    const auto refuse = [](std::string text) { return Outcome{platform::kTunnelErrorInvalidParameter, std::move(text)}; };
    // The entry names the ppp interface (see linkAlive and routes), so it is held to 15
    // characters, the kernel's interface name limit.
    if (request.entry.empty() || request.entry.size() > 15 || !allOf(request.entry, "_-"))
        return refuse("the connection name must be 1 to 15 letters, digits, \"_\" or \"-\"");
    // 253 characters is the longest DNS name; colons let an IPv6 literal through.
    if (request.gateway.empty() || request.gateway.size() > 253 || !allOf(request.gateway, ".-:") ||
        request.gateway.front() == '-')
        return refuse("the gateway must be a host name or an address");
    if (request.user.empty() || request.password.empty() || request.preSharedKey.empty())
        return refuse("the user name, the password and the pre-shared key must not be empty");
    if (hasControlCharacter(request.user) || hasControlCharacter(request.password))
        return refuse("the user name and the password must not hold control characters");
    return {};
}

Sessions::SessionPtr Sessions::find(uint64_t handle)
{
    std::lock_guard<std::mutex> guard(mutex_);
    const auto found = sessions_.find(handle);
    // Returns a shared copy, so the session stays alive for the caller even if another thread
    // erases it from the map.
    return found == sessions_.end() ? nullptr : found->second;
}

Outcome Sessions::dial(const DialRequest& request, Owner owner, uint64_t& handle)
{
    // The handle stays 0 for a dial refused before registration; once registered it is set even if
    // the build fails, since the failed tunnel remains until hung up.
    handle = 0;
    if (Outcome refused = validate(request); refused.code)
        return refused;
    // A programme that is not installed fails the dial before anything is built.
    struct Need {
        const fs::path& path;
        uint32_t code;
        const char* package;
    };
    for (const Need& need : {Need{programs_.charon, platform::kTunnelErrorNoIpsecSupport, "charon-systemd"},
                             Need{programs_.swanctl, platform::kTunnelErrorNoIpsecSupport, "strongswan-swanctl"},
                             Need{programs_.xl2tpd, platform::kTunnelErrorNoPppSupport, "xl2tpd"},
                             Need{programs_.pppd, platform::kTunnelErrorNoPppSupport, "ppp"},
                             Need{programs_.ip, platform::kTunnelErrorNoIpsecSupport, "iproute2"}}) {
        // The paths are checked in order, and the first one that is not executable decides the
        // error code.
        if (::access(need.path.c_str(), X_OK) != 0)
            return {need.code, need.path.string() + " is not installed (package " + need.package + ")"};
    }

    // One tunnel at a time (charon and xl2tpd hold UDP 500 and 1701): the
    // caller's earlier tunnel goes first; another user's stays and this dial
    // is refused (root may replace any).
    std::vector<SessionPtr> earlier;
    {
        std::lock_guard<std::mutex> guard(mutex_);
        for (const auto& [number, session] : sessions_) {
            // A non-root caller is refused as soon as any tunnel belongs to another user, before
            // anything is hung up.
            if (owner.uid != 0 && session->owner.uid != owner.uid)
                return {platform::kTunnelErrorPortInUse, "a tunnel of another user is up"};
            earlier.push_back(session);
        }
    }
    // The hang-ups run after the lock is released, because hangUp takes mutex_ and std::mutex is
    // not recursive.
    for (const SessionPtr& session : earlier)
        hangUp(session->handle, 0);

    uint64_t number = 0;
    {
        std::lock_guard<std::mutex> guard(mutex_);
        number = nextHandle_++;
    }
    // The session folder is named from the entry and the handle, e.g. "work-3" for entry work and
    // handle 3.
    auto session = std::make_shared<Session>(programs_, folder_ / (request.entry + "-" + std::to_string(number)));
    session->handle = number;
    session->owner = owner;
    session->cancelFd = ::eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK);
    if (owner.pid > 0)
        session->ownerFd = static_cast<int>(::syscall(SYS_pidfd_open, owner.pid, 0));
    session->config.entry = request.entry;
    session->config.user = request.user;
    session->config.password = request.password;
    session->config.preSharedKey = request.preSharedKey;
    session->config.defaultRoute = request.defaultRoute;
    // busy is held from before registration until dial returns, so hangUp and routes wait for the
    // build, while state only tries the lock.
    std::unique_lock<std::mutex> busy(session->busy);
    {
        std::lock_guard<std::mutex> guard(mutex_);
        session->config.reqid = reqidFor(session->handle);
        sessions_[session->handle] = session;
    }
    wakeWatcher();
    handle = session->handle;

    std::string error;
    session->config.gatewayIp = resolveGateway(request.gateway, error);
    Outcome outcome;
    if (session->config.gatewayIp.empty()) {
        outcome = {868, "the gateway's name " + request.gateway + " did not resolve: " + error};
    } else if (Outcome way = session->routes.learnOutsideWay(session->config.gatewayIp); way.code) {
        outcome = {platform::kTunnelErrorRemoteNotResponding, way.text};
    } else {
        outcome = build(*session);
    }
    if (session->cancelled)
        outcome = {platform::kTunnelErrorUserDisconnected, "the dial was hung up"};
    // A failed dial keeps its map entry with state 2; the unique_lock on busy is released on
    // return.
    session->state = outcome.code == 0 ? 1 : 2;
    return outcome;
}

void Sessions::tearDown(Session& session)
{
    // tornDown makes a second call return at once, so racing hangUp, state and the destructor end
    // a session only once.
    if (session.tornDown)
        return;
    session.tornDown = true;
    const TunnelConfig& config = session.config;
    session.dns.revert();  // while resolved still knows the link
    session.xl2tpd.stop();  // and the pppd it started, in its process group
    // swanctl can only reach charon's socket while charon runs; the 4 s limit covers swanctl's own
    // 2 s timeout.
    if (session.charon.running()) {
        // The gateway learns that the security associations end.
        runTool({programs_.swanctl.string(), "--terminate", "--ike", config.entry, "--force", "--timeout", "2",
                 "--uri", "unix://" + viciPath(config).string()},
                milliseconds(4000));
    }
    session.charon.stop();
    if (config.reqid)
        removeSecurityAssociations(programs_.ip, config.reqid);
    session.routes.restoreAll();
    std::error_code ignored;
    // Errors removing the folder are ignored; state 2 marks the session as torn down for list.
    if (!config.folder.empty())
        fs::remove_all(config.folder, ignored);
    session.state = 2;
}

Sessions::SessionPtr Sessions::findOwned(uint64_t handle, uid_t caller, Outcome& refused)
{
    SessionPtr session = find(handle);
    if (!session)
        refused = {platform::kTunnelErrorInvalidHandle, "no such connection"};
    else if (caller != 0 && caller != session->owner.uid)
        refused = {platform::kTunnelErrorAccessDenied, "the connection belongs to another user"};
    return refused.code ? nullptr : session;
}

Outcome Sessions::hangUp(uint64_t handle, uid_t caller)
{
    Outcome refused;
    const SessionPtr session = findOwned(handle, caller, refused);
    if (!session)
        return refused;
    // cancel comes before waiting on busy, which a dial in progress holds until its build returns.
    session->cancel();
    {
        std::lock_guard<std::mutex> busy(session->busy);
        tearDown(*session);
    }
    {
        std::lock_guard<std::mutex> guard(mutex_);
        // A second hangUp that waited on busy finds tornDown set, and its erase of the missing key
        // does nothing.
        sessions_.erase(handle);
    }
    wakeWatcher();
    return {};
}

Outcome Sessions::routes(uint64_t handle, uid_t caller, bool add, std::optional<RouteWay> way,
                         const std::vector<std::string>& destinations, int& interfaceIndex)
{
    // -1 reports that no session was reached; if_nametoindex gives 0 when the interface no longer
    // exists.
    interfaceIndex = -1;
    Outcome refused;
    const SessionPtr session = findOwned(handle, caller, refused);
    if (!session)
        return refused;
    if (destinations.size() > kMaxRouteDestinations)
        return {platform::kTunnelErrorInvalidParameter, "too many destinations in one request"};
    std::lock_guard<std::mutex> busy(session->busy);
    if (session->tornDown || session->state != 1)
        return {platform::kTunnelErrorInvalidHandle, "the connection is not up"};
    interfaceIndex = static_cast<int>(::if_nametoindex(session->config.entry.c_str()));
    if (add)
        return session->routes.add(destinations, way.value_or(RouteWay::Tunnel));
    return session->routes.remove(destinations, way);
}

bool Sessions::linkAlive(Session& session)
{
    std::error_code ignored;
    return session.xl2tpd.running() && session.charon.running() &&
           fs::exists(fs::path("/sys/class/net") / session.config.entry, ignored);
}

Outcome Sessions::state(uint64_t handle, uid_t caller, std::string& state)
{
    Outcome refused;
    const SessionPtr session = findOwned(handle, caller, refused);
    if (!session)
        return refused;
    // While a dial or hang-up holds busy, the stored state is reported without the liveness check.
    std::unique_lock<std::mutex> busy(session->busy, std::try_to_lock);
    if (busy.owns_lock() && session->state == 1 && !linkAlive(*session)) {
        // The link dropped: the tunnel is gone and what it left is removed.
        tearDown(*session);
        busy.unlock();
        {
            std::lock_guard<std::mutex> guard(mutex_);
            sessions_.erase(handle);
        }
        wakeWatcher();
        return {platform::kTunnelErrorInvalidHandle, "the connection dropped"};
    }
    state = stateName(session->state);
    return {};
}

std::vector<ConnectionInfo> Sessions::list(uid_t caller)
{
    std::vector<ConnectionInfo> connections;
    std::lock_guard<std::mutex> guard(mutex_);
    for (const auto& [handle, session] : sessions_) {
        if (caller == 0 || caller == session->owner.uid)
            connections.push_back({handle, session->config.entry, stateName(session->state)});
    }
    return connections;
}

void Sessions::hangUpAll()
{
    std::vector<uint64_t> handles;
    {
        std::lock_guard<std::mutex> guard(mutex_);
        for (const auto& entry : sessions_)
            handles.push_back(entry.first);
    }
    for (const uint64_t handle : handles)
        hangUp(handle, 0);
}

void Sessions::clearLeftovers()
{
    // A folder of an earlier run: its daemons ended with that run (they are
    // in its control group, or were stopped with it); what may remain are
    // security associations towards its gateway and the folder.
    std::error_code error;
    // With the error_code overload a missing or unreadable state folder gives an empty loop.
    for (const auto& entry : fs::directory_iterator(folder_, error)) {
        const std::string reqid = readText(entry.path() / "reqid");
        // Only the first line of the reqid file is used, at most 10 characters; "42\n" gives 42,
        // and an empty file removes no associations.
        const std::string number = reqid.substr(0, reqid.find('\n'));
        if (!number.empty() && number.size() <= 10 && allOf(number, ""))
            removeSecurityAssociations(programs_.ip, static_cast<uint32_t>(std::stoul(number)));
        std::error_code ignored;
        fs::remove_all(entry.path(), ignored);
    }
}

}  // namespace vt::tunneld
