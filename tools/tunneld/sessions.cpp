#include "tools/tunneld/sessions.h"

#include <arpa/inet.h>
#include <fcntl.h>
#include <ifaddrs.h>
#include <netdb.h>
#include <poll.h>
#include <net/if.h>
#include <sys/eventfd.h>
#include <sys/syscall.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <csignal>
#include <cstring>
#include <fstream>
#include <iostream>
#include <sstream>
#include <thread>

#include "platform/tunnel_backend.h"
#include "tools/tunneld/link_dns.h"
#include "tools/tunneld/security_associations.h"

namespace vt::tunneld {

namespace {

namespace fs = std::filesystem;
using std::chrono::milliseconds;
using SteadyClock = std::chrono::steady_clock;

constexpr milliseconds kDaemonStartLimit{10000};
constexpr milliseconds kInitiateLimit{60000};  // charon gives up after about 17 s without an answer
constexpr milliseconds kPppLimit{40000};
constexpr milliseconds kStepPoll{50};

bool isNameChar(char c, const char* extra)
{
    return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || std::strchr(extra, c);
}

bool allOf(const std::string& text, const char* extra)
{
    for (const char c : text) {
        if (c == '\0' || !isNameChar(c, extra))
            return false;
    }
    return true;
}

bool hasControlCharacter(const std::string& text)
{
    for (const unsigned char c : text) {
        if (c < 0x20 || c == 0x7f)
            return true;
    }
    return false;
}

std::string resolveGateway(const std::string& gateway, std::string& error)
{
    addrinfo hints{};
    hints.ai_family = AF_UNSPEC;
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

bool interfaceHasAddress(const std::string& name)
{
    ifaddrs* list = nullptr;
    if (::getifaddrs(&list) != 0)
        return false;
    bool found = false;
    for (const ifaddrs* each = list; each && !found; each = each->ifa_next)
        found = each->ifa_name && name == each->ifa_name && each->ifa_addr && each->ifa_addr->sa_family == AF_INET;
    ::freeifaddrs(list);
    return found;
}

std::string stateName(int state)
{
    return state == 1 ? "connected" : state == 0 ? "connecting" : "disconnected";
}

}  // namespace

std::string missingPppSupport()
{
    const int fd = ::open("/dev/ppp", O_RDWR | O_CLOEXEC);
    if (fd >= 0) {
        ::close(fd);
        return {};
    }
    const int error = errno;
    // xl2tpd carries L2TP in user space when the kernel has no L2TP either;
    // PPP it cannot do without.
    const int l2tp = ::socket(24 /* AF_PPPOX */, SOCK_DGRAM | SOCK_CLOEXEC, 1 /* PX_PROTO_OL2TP */);
    const bool haveL2tp = l2tp >= 0;
    if (haveL2tp)
        ::close(l2tp);
    const std::string l2tpNote =
        haveL2tp ? std::string() : "; it has no L2TP support either (CONFIG_L2TP and CONFIG_PPPOL2TP)";
    if (error == ENODEV || error == ENXIO || error == ENOENT)
        return "the kernel has no PPP support (CONFIG_PPP, module ppp_generic: /dev/ppp cannot be opened: " +
               std::string(std::strerror(error)) + ")" + l2tpNote;
    return "/dev/ppp cannot be opened: " + std::string(std::strerror(error)) + l2tpNote;
}

struct Sessions::Session {
    Session(const Programs& programs, const fs::path& sessionFolder)
        : routes(programs.ip, sessionFolder / "routes.batch"), dns(LinkDnsPrograms{programs.resolvconf})
    {
        config.folder = sessionFolder;
    }

    uint64_t handle = 0;
    Owner owner;
    int ownerFd = -1;  // a pidfd of the owner's process: readable once it ended
    TunnelConfig config;
    std::atomic<int> state{0};  // 0 connecting, 1 connected, 2 disconnected (failed or dropped)
    std::atomic<bool> cancelled{false};
    std::mutex busy;  // held by the dial while it builds, by route changes and by the tear-down
    platform::ChildProgram charon, xl2tpd;
    int cancelFd = -1;  // an eventfd: readable once cancelled
    TunnelRoutes routes;
    LinkDns dns;
    bool tornDown = false;

    ~Session()
    {
        for (const int fd : {cancelFd, ownerFd}) {
            if (fd >= 0)
                ::close(fd);
        }
    }
    // The step under way sees the eventfd and ends what it started itself
    // (a child is only ever signalled by its own, unreaped, ChildProgram).
    void cancel()
    {
        cancelled = true;
        const uint64_t one = 1;
        [[maybe_unused]] const ssize_t ignored = ::write(cancelFd, &one, sizeof one);
    }
    // Waits up to `limit` for `fd` (or -1: nothing) to be readable or for a
    // cancel. 1 readable, 0 time, -1 cancelled.
    int waitFor(int fd, milliseconds limit)
    {
        pollfd entries[2] = {{cancelFd, POLLIN, 0}, {fd, POLLIN, 0}};
        const auto deadline = SteadyClock::now() + limit;
        for (;;) {
            const auto left = std::chrono::duration_cast<milliseconds>(deadline - SteadyClock::now()).count();
            const int ready = ::poll(entries, fd >= 0 ? 2 : 1, static_cast<int>(left < 0 ? 0 : left));
            if (ready < 0 && errno == EINTR)
                continue;
            if (cancelled || (entries[0].revents & POLLIN))
                return -1;
            if (ready > 0)
                return 1;
            return 0;
        }
    }
};

Sessions::Sessions(fs::path stateFolder, Programs programs)
    : folder_(std::move(stateFolder)), programs_(std::move(programs)),
      wakeFd_(::eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK))
{
    watcher_ = std::thread([this] { watchOwners(); });
}

Sessions::~Sessions()
{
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
        if (::poll(entries.data(), entries.size(), -1) < 0)
            continue;
        if (entries[0].revents & POLLIN) {
            uint64_t count = 0;
            [[maybe_unused]] const ssize_t ignored = ::read(wakeFd_, &count, sizeof count);
        }
        for (size_t i = 1; i < entries.size() && !stopping_; ++i) {
            if (entries[i].revents & (POLLIN | POLLHUP))
                hangUp(handles[i], 0);
        }
    }
}

Outcome Sessions::validate(const DialRequest& request)
{
    const auto refuse = [](std::string text) { return Outcome{platform::kTunnelErrorInvalidParameter, std::move(text)}; };
    if (request.entry.empty() || request.entry.size() > 15 || !allOf(request.entry, "_-"))
        return refuse("the connection name must be 1 to 15 letters, digits, \"_\" or \"-\"");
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
    return found == sessions_.end() ? nullptr : found->second;
}

Outcome Sessions::dial(const DialRequest& request, Owner owner, uint64_t& handle)
{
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
            if (owner.uid != 0 && session->owner.uid != owner.uid)
                return {platform::kTunnelErrorPortInUse, "a tunnel of another user is up"};
            earlier.push_back(session);
        }
    }
    for (const SessionPtr& session : earlier)
        hangUp(session->handle, 0);

    uint64_t number = 0;
    {
        std::lock_guard<std::mutex> guard(mutex_);
        number = nextHandle_++;
    }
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
    session->state = outcome.code == 0 ? 1 : 2;
    return outcome;
}

Outcome Sessions::build(Session& session)
{
    const TunnelConfig& config = session.config;
    std::error_code ignored;
    fs::create_directories(folder_, ignored);
    ::chmod(folder_.c_str(), 0700);
    if (::mkdir(config.folder.c_str(), 0700) != 0)
        return {platform::kTunnelErrorNoIpsecSupport,
                "the session folder " + config.folder.string() + " cannot be made: " + std::strerror(errno)};
    const bool written = writePrivate(charonSettingsPath(config), charonSettings(config)) &&
                         writePrivate(swanctlPath(config), swanctlConnection(config)) &&
                         writePrivate(xl2tpdSettingsPath(config), xl2tpdSettings(config)) &&
                         writePrivate(xl2tpdSecretsPath(config), "") &&
                         writePrivate(pppOptionsPath(config), pppOptions(config)) &&
                         writePrivate(config.folder / "gateway", config.gatewayIp + "\n") &&
                         writePrivate(config.folder / "reqid", std::to_string(config.reqid) + "\n");
    if (!written)
        return {platform::kTunnelErrorNoIpsecSupport, "the tunnel's configuration cannot be written to " +
                                                          config.folder.string() + ": " + std::strerror(errno)};
    if (Outcome outcome = startCharon(session); outcome.code)
        return outcome;
    if (Outcome outcome = startXl2tpd(session); outcome.code)
        return outcome;
    if (Outcome outcome = negotiateIpsec(session); outcome.code)
        return outcome;
    return bringUpPpp(session);
}

Outcome Sessions::startCharon(Session& session)
{
    const TunnelConfig& config = session.config;
    // charon-systemd says READY=1 on the notification socket once it serves VICI.
    const int notify = ::socket(AF_UNIX, SOCK_DGRAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0);
    sockaddr_un address{};
    address.sun_family = AF_UNIX;
    const std::string notifyText = notifyPath(config).string();
    if (notify < 0 || notifyText.size() >= sizeof address.sun_path) {
        if (notify >= 0)
            ::close(notify);
        return {platform::kTunnelErrorNoIpsecSupport, "no notification socket for charon"};
    }
    std::memcpy(address.sun_path, notifyText.data(), notifyText.size());
    if (::bind(notify, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0) {
        ::close(notify);
        return {platform::kTunnelErrorNoIpsecSupport, "no notification socket for charon: " +
                                                          std::string(std::strerror(errno))};
    }
    platform::ProgramStart start;
    start.arguments = {programs_.charon.string()};
    start.environment = {"STRONGSWAN_CONF=" + charonSettingsPath(config).string(), "NOTIFY_SOCKET=" + notifyText,
                         "PATH=/usr/sbin:/usr/bin:/sbin:/bin"};
    start.output = config.folder / "charon.out";
    if (const int error = session.charon.start(start)) {
        ::close(notify);
        return {platform::kTunnelErrorNoIpsecSupport,
                programs_.charon.string() + " cannot be started: " + std::strerror(error)};
    }
    Outcome outcome{platform::kTunnelErrorNoIpsecSupport, "charon did not get ready within 10 s"};
    const auto deadline = SteadyClock::now() + kDaemonStartLimit;
    while (SteadyClock::now() < deadline) {
        const int ready =
            session.waitFor(notify, std::chrono::duration_cast<milliseconds>(std::min(
                                        milliseconds(200), std::chrono::duration_cast<milliseconds>(
                                                               deadline - SteadyClock::now()))));
        if (ready < 0) {
            outcome = {platform::kTunnelErrorUserDisconnected, "the dial was hung up"};
            break;
        }
        char message[512];
        const ssize_t got = ready > 0 ? ::recv(notify, message, sizeof message - 1, 0) : -1;
        if (got > 0) {
            message[got] = '\0';
            if (std::strstr(message, "READY=1")) {
                outcome = {};
                break;
            }
        }
        if (!session.charon.running()) {
            const std::string log = readText(charonLogPath(config)) + readText(config.folder / "charon.out");
            const bool portTaken = log.find("Address already in use") != std::string::npos;
            outcome = {portTaken ? platform::kTunnelErrorPortInUse : platform::kTunnelErrorNoIpsecSupport,
                       portTaken ? "another IKE daemon holds UDP port 500 or 4500 (" + lastLines(log, 2) + ")"
                                 : "charon ended at its start: " + lastLines(log, 3)};
            break;
        }
    }
    ::close(notify);
    ::unlink(notifyText.c_str());
    if (outcome.code)
        return outcome;
    // charon keeps running without its IKE socket when another IKE daemon
    // (the system's strongswan.service, say) holds the port.
    const std::string started = readText(charonLogPath(config));
    if (started.find("could not open IPv4 socket") != std::string::npos ||
        started.find("could not create any sockets") != std::string::npos)
        return {platform::kTunnelErrorPortInUse,
                "another IKE daemon holds UDP port 500 or 4500 (a running strongswan.service or ipsec?)"};
    const ToolRun load = runTool({programs_.swanctl.string(), "--load-all", "--noprompt", "--file",
                                  swanctlPath(config).string(), "--uri", "unix://" + viciPath(config).string()});
    if (load.exitStatus != 0)
        return {platform::kTunnelErrorNoIpsecSupport, "charon did not take the connection: " + lastLines(load.output, 3)};
    return {};
}

Outcome Sessions::startXl2tpd(Session& session)
{
    const TunnelConfig& config = session.config;
    platform::ProgramStart start;
    start.arguments = {programs_.xl2tpd.string(), "-D", "-c", xl2tpdSettingsPath(config).string(), "-s",
                       xl2tpdSecretsPath(config).string(), "-p", xl2tpdPidPath(config).string(), "-C",
                       xl2tpdControlPath(config).string()};
    start.environment = {"PATH=/usr/sbin:/usr/bin:/sbin:/bin"};
    start.output = xl2tpdLogPath(config);
    if (const int error = session.xl2tpd.start(start))
        return {platform::kTunnelErrorNoPppSupport,
                programs_.xl2tpd.string() + " cannot be started: " + std::strerror(error)};
    // Ready once it has made its control pipe.
    const auto deadline = SteadyClock::now() + kDaemonStartLimit;
    std::error_code ignored;
    while (!fs::exists(xl2tpdControlPath(config), ignored)) {
        if (!session.xl2tpd.running()) {
            const std::string log = readText(xl2tpdLogPath(config));
            const bool portTaken = log.find("Address already in use") != std::string::npos;
            return {portTaken ? platform::kTunnelErrorPortInUse : platform::kTunnelErrorNoPppSupport,
                    portTaken ? "another program holds UDP port 1701 (a running xl2tpd.service?)"
                              : "xl2tpd ended at its start: " + lastLines(log, 3)};
        }
        if (SteadyClock::now() >= deadline)
            return {platform::kTunnelErrorNoPppSupport, "xl2tpd did not get ready within 10 s"};
        if (session.waitFor(-1, kStepPoll) < 0)
            return {platform::kTunnelErrorUserDisconnected, "the dial was hung up"};
    }
    return {};
}

Outcome Sessions::negotiateIpsec(Session& session)
{
    const TunnelConfig& config = session.config;
    int pipeFds[2];
    if (::pipe2(pipeFds, O_CLOEXEC) != 0)
        return {platform::kTunnelErrorNoIpsecSupport, "no pipe for swanctl"};
    platform::ChildProgram initiate;
    const int error = initiate.start({{programs_.swanctl.string(), "--initiate", "--ike", config.entry, "--child",
                                       "l2tp", "--timeout", "50", "--uri", "unix://" + viciPath(config).string()},
                                      {"PATH=/usr/sbin:/usr/bin:/sbin:/bin"},
                                      {},
                                      pipeFds[1],
                                      {}});
    ::close(pipeFds[1]);
    if (error) {
        ::close(pipeFds[0]);
        return {platform::kTunnelErrorNoIpsecSupport, "swanctl cannot be started: " + std::string(std::strerror(error))};
    }
    // What charon logs while it negotiates decides the outcome as soon as
    // it is clear (a wrong key is known at the first answer). Its file log
    // is written line by line; swanctl's own output comes at its end.
    std::string output;
    std::ifstream charonLog(charonLogPath(config));
    charonLog.seekg(0, std::ios::end);
    Outcome outcome{platform::kTunnelErrorRemoteNotResponding,
                    "the gateway " + config.gatewayIp + " did not complete the IPsec negotiation in time"};
    bool decided = false;
    const auto deadline = SteadyClock::now() + kInitiateLimit;
    while (!decided) {
        const auto left = std::chrono::duration_cast<milliseconds>(deadline - SteadyClock::now());
        if (left.count() <= 0)
            break;
        const int ready = session.waitFor(pipeFds[0], std::min(left, milliseconds(100)));
        if (ready < 0) {
            outcome = {platform::kTunnelErrorUserDisconnected, "the dial was hung up"};
            break;
        }
        charonLog.clear();
        for (std::string line; std::getline(charonLog, line);)
            output += line + "\n";
        char buffer[4096];
        const ssize_t got = ready > 0 ? ::read(pipeFds[0], buffer, sizeof buffer) : 1;
        if (got < 0 && errno == EINTR)
            continue;
        if (got <= 0) {
            initiate.wait(milliseconds(5000));
            if (initiate.exitStatus() == 0 && output.find("established") != std::string::npos)
                outcome = {};
            else if (output.find("peer not responding") != std::string::npos)
                outcome = {platform::kTunnelErrorRemoteNotResponding,
                           "the gateway " + config.gatewayIp + " does not answer IKE on UDP port 500"};
            else
                outcome = {platform::kTunnelErrorSecurityLayer, "the IPsec negotiation with " + config.gatewayIp +
                                                                    " failed: " + lastLines(output, 2)};
            break;
        }
        if (ready > 0)
            output.append(buffer, static_cast<size_t>(got));
        const auto has = [&](const char* text) { return output.find(text) != std::string::npos; };
        if (has("could not decrypt payloads") || has("AUTHENTICATION_FAILED") || has("INVALID_HASH_INFORMATION")) {
            outcome = {platform::kTunnelErrorSecurityLayer,
                       "the gateway " + config.gatewayIp + " did not accept the pre-shared key"};
            decided = true;
        } else if (has("NO_PROPOSAL_CHOSEN") || has("no acceptable proposal") || has("no matching proposal")) {
            outcome = {platform::kTunnelErrorSecurityLayer,
                       "the gateway " + config.gatewayIp + " accepted none of the IPsec proposals"};
            decided = true;
        } else if (has("unable to install inbound and outbound IPsec SA") || has("unable to add SAD entry")) {
            outcome = {platform::kTunnelErrorNoIpsecSupport,
                       has("Protocol not supported") || has("not supported")
                           ? "the kernel cannot carry ESP (CONFIG_INET_ESP, module esp4, is missing): the IPsec "
                             "security association with " + config.gatewayIp + " was negotiated but cannot be installed"
                           : "the kernel refused the IPsec security association: " + lastLines(output, 2)};
            decided = true;
        } else if (has("error writing to socket") || has("from 0.0.0.0[") || has("from ::[")) {
            outcome = {platform::kTunnelErrorRemoteNotResponding,
                       "the gateway " + config.gatewayIp + " cannot be reached: " + lastLines(output, 1)};
            decided = true;
        }
    }
    ::close(pipeFds[0]);
    initiate.stop(milliseconds(2000));
    return outcome;
}

Outcome Sessions::bringUpPpp(Session& session)
{
    const TunnelConfig& config = session.config;
    if (const std::string missing = missingPppSupport(); !missing.empty())
        return {platform::kTunnelErrorNoPppSupport, missing};
    if (config.defaultRoute) {
        // The gateway keeps its way outside the tunnel once the default
        // route points into it (a route it had already is put back at the end).
        if (Outcome kept = session.routes.add({config.gatewayIp}, RouteWay::Outside); kept.code)
            return {platform::kTunnelErrorRemoteNotResponding, "the gateway's route cannot be kept: " + kept.text};
    }
    const int control = ::open(xl2tpdControlPath(config).c_str(), O_WRONLY | O_NONBLOCK | O_CLOEXEC);
    const std::string command = "c " + config.entry + "\n";
    const bool asked = control >= 0 && ::write(control, command.data(), command.size()) ==
                                           static_cast<ssize_t>(command.size());
    if (control >= 0)
        ::close(control);
    if (!asked)
        return {platform::kTunnelErrorNoPppSupport, "xl2tpd does not take the connect command"};
    const auto deadline = SteadyClock::now() + kPppLimit;
    while (!interfaceHasAddress(config.entry)) {
        const std::string pppLog = readText(pppLogPath(config));
        if (pppLog.find("authentication failed") != std::string::npos ||
            pppLog.find("Authentication failed") != std::string::npos)
            return {platform::kTunnelErrorAuthenticationFailed, "the gateway refused the user name or password"};
        if (!session.xl2tpd.running())
            return {platform::kTunnelErrorNoPppSupport, "xl2tpd ended: " + lastLines(readText(xl2tpdLogPath(config)), 3)};
        if (SteadyClock::now() >= deadline)
            return {platform::kTunnelErrorRemoteNotResponding,
                    "the L2TP/PPP session with " + config.gatewayIp + " did not come up within 40 s"};
        if (session.waitFor(-1, milliseconds(100)) < 0)
            return {platform::kTunnelErrorUserDisconnected, "the dial was hung up"};
    }
    session.routes.setTunnelInterface(config.entry);
    applyDns(session);
    return {};
}

void Sessions::applyDns(Session& session)
{
    const TunnelConfig& config = session.config;
    // pppd logs the servers IPCP handed out just before the interface gets its address.
    std::vector<std::string> servers = dnsServersFromPppLog(readText(pppLogPath(config)));
    const Outcome applied = session.dns.apply(config.entry, servers, {}, config.folder / "dns.record");
    std::string list;
    for (const std::string& server : servers)
        list += (list.empty() ? "" : ", ") + server;
    std::cout << "veltrane-tunneld: " << config.entry << " DNS " << (list.empty() ? "none" : list) << ": "
              << (applied.code ? "not applied, " : "") << applied.text << std::endl;
}

void Sessions::tearDown(Session& session)
{
    if (session.tornDown)
        return;
    session.tornDown = true;
    const TunnelConfig& config = session.config;
    session.dns.revert();  // while resolved still knows the link
    session.xl2tpd.stop();  // and the pppd it started, in its process group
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
    session->cancel();
    {
        std::lock_guard<std::mutex> busy(session->busy);
        tearDown(*session);
    }
    {
        std::lock_guard<std::mutex> guard(mutex_);
        sessions_.erase(handle);
    }
    wakeWatcher();
    return {};
}

Outcome Sessions::routes(uint64_t handle, uid_t caller, bool add, std::optional<RouteWay> way,
                         const std::vector<std::string>& destinations, int& interfaceIndex)
{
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
    for (const auto& entry : fs::directory_iterator(folder_, error)) {
        const std::string reqid = readText(entry.path() / "reqid");
        const std::string number = reqid.substr(0, reqid.find('\n'));
        if (!number.empty() && number.size() <= 10 && allOf(number, ""))
            removeSecurityAssociations(programs_.ip, static_cast<uint32_t>(std::stoul(number)));
        std::error_code ignored;
        fs::remove_all(entry.path(), ignored);
    }
}

}  // namespace vt::tunneld
