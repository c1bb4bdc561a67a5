// The steps of a dial: the configuration files, charon and its IKE
// negotiation, xl2tpd, then L2TP and PPP up to an addressed interface and
// its DNS. Each step is bounded in time and ends early on a hang-up.
#include <arpa/inet.h>
#include <fcntl.h>
#include <ifaddrs.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>

#include <cstring>
#include <fstream>
#include <iostream>

#include "platform/tunnel_backend.h"
#include "tools/tunneld/session.h"

namespace vt::tunneld {

namespace {

namespace fs = std::filesystem;
using std::chrono::milliseconds;
using SteadyClock = std::chrono::steady_clock;

constexpr milliseconds kDaemonStartLimit{10000};
constexpr milliseconds kInitiateLimit{60000};  // charon gives up after about 17 s without an answer
constexpr milliseconds kPppLimit{40000};
// Bounds each pause in the polling loops, so a hang-up or a daemon's exit is seen within about 50
// ms.
constexpr milliseconds kStepPoll{50};
constexpr milliseconds kDnsLogLimit{3000};

// True only when getifaddrs lists an AF_INET address for the named interface, so an interface that
// exists without an IPv4 address still counts as not up. A failing getifaddrs also gives false,
// and the caller keeps polling until its deadline.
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

}  // namespace

// Returns an empty string when /dev/ppp can be opened, and a message otherwise. The device is
// closed at once, since only whether it opens is tested.
std::string missingPppSupport()
{
    const int fd = ::open("/dev/ppp", O_RDWR | O_CLOEXEC);
    if (fd >= 0) {
        ::close(fd);
        return {};
    }
    // errno is saved here because the socket call below may overwrite it.
    const int error = errno;
    // xl2tpd carries L2TP in user space when the kernel has no L2TP either;
    // PPP it cannot do without.
    const int l2tp = ::socket(24 /* AF_PPPOX */, SOCK_DGRAM | SOCK_CLOEXEC, 1 /* PX_PROTO_OL2TP */);
    const bool haveL2tp = l2tp >= 0;
    if (haveL2tp)
        ::close(l2tp);
    const std::string l2tpNote =
        haveL2tp ? std::string() : "; it has no L2TP support either (CONFIG_L2TP and CONFIG_PPPOL2TP)";
    // These three errors mean the device node or its driver is missing and are reported as a
    // kernel without PPP; any other error, such as a denied permission, is reported with its own
    // text.
    if (error == ENODEV || error == ENXIO || error == ENOENT)
        return "the kernel has no PPP support (CONFIG_PPP, module ppp_generic: /dev/ppp cannot be opened: " +
               std::string(std::strerror(error)) + ")" + l2tpNote;
    return "/dev/ppp cannot be opened: " + std::string(std::strerror(error)) + l2tpNote;
}

Outcome Sessions::build(Session& session)
{
    const TunnelConfig& config = session.config;
    std::error_code ignored;
    // The parent folder is made and restricted to its owner, with errors ignored. mkdir of the
    // session folder itself must succeed, so a leftover folder with the same name fails the dial
    // instead of being reused.
    fs::create_directories(folder_, ignored);
    ::chmod(folder_.c_str(), 0700);
    if (::mkdir(config.folder.c_str(), 0700) != 0)
        return {platform::kTunnelErrorNoIpsecSupport,
                "the session folder " + config.folder.string() + " cannot be made: " + std::strerror(errno)};
    // The && chain stops at the first failed write, so errno in the message below describes that
    // write. The empty l2tp-secrets file is the one xl2tpd is given with -s.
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
    // Order matters: charon must hold the connection before swanctl can initiate it. xl2tpd is
    // started before the negotiation but sends nothing until bringUpPpp's connect command, which
    // comes only after the SA is up.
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
    // sun_path needs room for a terminating zero, so a path as long as sun_path is refused. The
    // address was zero-filled, so the memcpy leaves it terminated.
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
    // STRONGSWAN_CONF points charon at this session's settings, and NOTIFY_SOCKET at the socket
    // bound above, where it reports readiness.
    start.environment = {"STRONGSWAN_CONF=" + charonSettingsPath(config).string(), "NOTIFY_SOCKET=" + notifyText,
                         "PATH=/usr/sbin:/usr/bin:/sbin:/bin"};
    start.output = config.folder / "charon.out";
    if (const int error = session.charon.start(start)) {
        ::close(notify);
        return {platform::kTunnelErrorNoIpsecSupport,
                programs_.charon.string() + " cannot be started: " + std::strerror(error)};
    }
    // Starts as the timeout failure and is replaced on readiness, hang-up or early exit, so
    // leaving the loop at the deadline reports the 10 s message.
    Outcome outcome{platform::kTunnelErrorNoIpsecSupport, "charon did not get ready within 10 s"};
    const auto deadline = SteadyClock::now() + kDaemonStartLimit;
    while (SteadyClock::now() < deadline) {
        // Each wait lasts 200 ms, or what is left of the deadline if that is less, so charon's
        // exit is checked between messages.
        const int ready =
            session.waitFor(notify, std::chrono::duration_cast<milliseconds>(std::min(
                                        milliseconds(200), std::chrono::duration_cast<milliseconds>(
                                                               deadline - SteadyClock::now()))));
        if (ready < 0) {
            outcome = {platform::kTunnelErrorUserDisconnected, "the dial was hung up"};
            break;
        }
        char message[512];
        // One byte is kept free for the terminator that strstr needs; a wait that times out sets
        // got to -1 and skips the check.
        const ssize_t got = ready > 0 ? ::recv(notify, message, sizeof message - 1, 0) : -1;
        if (got > 0) {
            message[got] = '\0';
            if (std::strstr(message, "READY=1")) {
                outcome = {};
                break;
            }
        }
        // Checked after every wait: when charon has ended, its file log and captured output are
        // searched for a bind failure, which tells a taken port from other failures at start.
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
    // Loads the connection and secret from the session's swanctl file into this charon through its
    // own vici socket; a nonzero exit ends the dial with swanctl's last three lines.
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
    // -D keeps xl2tpd in the foreground, so session.xl2tpd follows the daemon itself. -c, -s, -p
    // and -C place its config, secrets, pid file and control pipe in the session folder.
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
    // The exit check comes before the deadline check on each pass, so a taken port is reported
    // even when xl2tpd dies near the end of the 10 s.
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
        // With -1 no descriptor is watched, so the call is a 50 ms pause that ends early on a
        // hang-up.
        if (session.waitFor(-1, kStepPoll) < 0)
            return {platform::kTunnelErrorUserDisconnected, "the dial was hung up"};
    }
    return {};
}

Outcome Sessions::negotiateIpsec(Session& session)
{
    const TunnelConfig& config = session.config;
    int pipeFds[2];
    // swanctl writes its output to the write end. The parent closes its own copy right after the
    // start, so read returns 0 once swanctl has exited.
    if (::pipe2(pipeFds, O_CLOEXEC) != 0)
        return {platform::kTunnelErrorNoIpsecSupport, "no pipe for swanctl"};
    platform::ChildProgram initiate;
    // --timeout 50 makes swanctl give up within the 60 s kInitiateLimit, so its exit normally ends
    // the loop before the deadline does.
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
    // Reading starts at the log's current end so that lines from charon's start are not matched
    // against the markers below.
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
        // clear drops the end-of-file state left by the last getline pass, so lines charon
        // appended since then are read.
        charonLog.clear();
        for (std::string line; std::getline(charonLog, line);)
            output += line + "\n";
        char buffer[4096];
        // On a timeout got is set to 1, so the loop neither reads nor ends and only the new log
        // lines are checked.
        const ssize_t got = ready > 0 ? ::read(pipeFds[0], buffer, sizeof buffer) : 1;
        if (got < 0 && errno == EINTR)
            continue;
        // End of output (or a read error) means swanctl is done. Success needs both exit status 0
        // and "established" somewhere in the collected text; otherwise a non-responding peer is
        // told apart from other failures.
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
        // Each pass searches all the text collected so far, in a fixed order, so a key failure is
        // reported ahead of a proposal failure when both appear.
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
    // swanctl may still be running after a failure is decided from the log, so it is stopped here,
    // with up to 2 s allowed.
    initiate.stop(milliseconds(2000));
    return outcome;
}

Outcome Sessions::bringUpPpp(Session& session)
{
    const TunnelConfig& config = session.config;
    // The PPP check comes before the route change and the connect command, so a kernel without PPP
    // ends the dial with neither done.
    if (const std::string missing = missingPppSupport(); !missing.empty())
        return {platform::kTunnelErrorNoPppSupport, missing};
    if (config.defaultRoute) {
        // The gateway keeps its way outside the tunnel once the default
        // route points into it (a route it had already is put back at the end).
        if (Outcome kept = session.routes.add({config.gatewayIp}, RouteWay::Outside); kept.code)
            return {platform::kTunnelErrorRemoteNotResponding, "the gateway's route cannot be kept: " + kept.text};
    }
    // O_NONBLOCK makes open fail at once instead of hanging when nobody is reading the control
    // pipe. The command counts as sent only if it is written whole.
    const int control = ::open(xl2tpdControlPath(config).c_str(), O_WRONLY | O_NONBLOCK | O_CLOEXEC);
    const std::string command = "c " + config.entry + "\n";
    const bool asked = control >= 0 && ::write(control, command.data(), command.size()) ==
                                           static_cast<ssize_t>(command.size());
    if (control >= 0)
        ::close(control);
    if (!asked)
        return {platform::kTunnelErrorNoPppSupport, "xl2tpd does not take the connect command"};
    const auto deadline = SteadyClock::now() + kPppLimit;
    // Polls every 100 ms until the interface has an IPv4 address. On each pass it checks, in
    // order, the pppd log for an authentication failure (in either capitalization), then whether
    // xl2tpd has exited, then the 40 s deadline.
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
    // The interface is handed to the route set and DNS is applied only once it has its address;
    // applyDns returns nothing, so the dial succeeds whatever happens to DNS.
    session.routes.setTunnelInterface(config.entry);
    applyDns(session);
    return {};
}

void Sessions::applyDns(Session& session)
{
    const TunnelConfig& config = session.config;
    // pppd gives the interface its address first and then logs the
    // addresses IPCP agreed on, the DNS servers right after the remote
    // address: wait (bounded) for that line, then read once more.
    std::string log = readText(pppLogPath(config));
    const auto deadline = SteadyClock::now() + kDnsLogLimit;
    bool seen = false;
    // Rereads the log every 50 ms for up to 3 s. The pass that finds "remote IP address" sets
    // seen, and the next pass reads once more and stops, picking up the DNS lines that follow. A
    // nonzero waitFor ends the wait with the log as last read.
    while (SteadyClock::now() < deadline && session.waitFor(-1, kStepPoll) == 0) {
        log = readText(pppLogPath(config));
        if (seen)
            break;
        seen = log.find("remote IP address") != std::string::npos;
    }
    std::vector<std::string> servers = dnsServersFromPppLog(log);
    // The empty braces pass no search domain; the record file is used only if resolvconf takes the
    // servers.
    const Outcome applied = session.dns.apply(config.entry, servers, {}, config.folder / "dns.record");
    std::string list;
    // Joins the servers with commas, so two servers a and b print as "a, b".
    for (const std::string& server : servers)
        list += (list.empty() ? "" : ", ") + server;
    std::cout << "veltrane-tunneld: " << config.entry << " DNS " << (list.empty() ? "none" : list) << ": "
              << (applied.code ? "not applied, " : "") << applied.text << std::endl;
}

}  // namespace vt::tunneld
