// veltrane-cli status and disconnect: they reach the session of a running
// `veltrane-cli connect` through its pid file.
#include <signal.h>

#include <cerrno>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <thread>

#include "platform/interface_table.h"
#include "tools/cli/commands.h"
#include "tools/cli/session_file.h"
#include "tools/cli/status_text.h"
#include "veltrane.h"

namespace vt::cli {

namespace {

constexpr long kDefaultWaitSeconds = 30;
constexpr auto kPollStep = std::chrono::milliseconds(50);

} // namespace

int runStatus(const std::vector<std::string>& args)
{
    if (!args.empty())
        return usage(("unknown argument: " + args.front()).c_str());
    const auto session = SessionFile::runningSession(defaultSessionFilePath());
    if (session)
        std::printf("A connect session is running (process %d)\n", static_cast<int>(*session));
    else
        std::printf("No connect session is running\n");

    // The remote-access modes' tunnel is a kernel interface named after its
    // entry: its counters are there for any process to read.
    std::vector<platform::InterfaceRow> rows;
    if (platform::interfaceTable().read(rows) == 0) {
        for (const platform::InterfaceRow& row : rows) {
            if (row.description != "PEXLIN")
                continue;
            std::printf("Tunnel counters (from the interface PEXLIN): sent %s, received %s\n",
                        humanBytes(static_cast<int64_t>(row.outOctets)).c_str(),
                        humanBytes(static_cast<int64_t>(row.inOctets)).c_str());
            return session ? 0 : kExitFailed;
        }
    }
    // Otherwise a fresh process is in the datapath mode: CheckStatus asks the
    // datapath service's dispatcher, which serves every process of the user.
    int64_t sent = 0;
    int64_t received = 0;
    if (CheckStatus(&sent, &received) == 1)
        std::printf("Tunnel counters (from the datapath service): sent %s, received %s\n", humanBytes(sent).c_str(),
                    humanBytes(received).c_str());
    else
        std::printf("Tunnel counters: not available (the datapath service's dispatcher gave none)\n");
    return session ? 0 : kExitFailed;
}

int runDisconnect(const std::vector<std::string>& args)
{
    long waitSeconds = kDefaultWaitSeconds;
    for (size_t i = 0; i < args.size(); ++i) {
        if (args[i] == "--wait-seconds" && i + 1 < args.size()) {
            if (!parseCount(args[++i], 3600, waitSeconds))
                return usage("--wait-seconds needs a whole number of seconds");
        } else {
            return usage(("unknown argument: " + args[i]).c_str());
        }
    }
    const auto path = defaultSessionFilePath();
    const auto session = SessionFile::runningSession(path);
    if (!session) {
        std::printf("No connect session is running\n");
        return kExitFailed;
    }
    const pid_t pid = *session;
    if (::kill(pid, SIGTERM) != 0) {
        std::printf("Could not signal the connect process %d: %s\n", static_cast<int>(pid), std::strerror(errno));
        return kExitFailed;
    }
    std::printf("Asked the connect process %d to disconnect; waiting up to %ld s\n", static_cast<int>(pid),
                waitSeconds);
    std::fflush(stdout);
    // The process keeps its pid file locked until it has disconnected and
    // left the C API.
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(waitSeconds);
    while (SessionFile::runningSession(path) == pid) {
        if (std::chrono::steady_clock::now() >= deadline) {
            std::printf("The connect process %d is still running after %ld s\n", static_cast<int>(pid), waitSeconds);
            return kExitFailed;
        }
        std::this_thread::sleep_for(kPollStep);
    }
    std::printf("Disconnected: the connect process %d has ended\n", static_cast<int>(pid));
    return 0;
}

} // namespace vt::cli
