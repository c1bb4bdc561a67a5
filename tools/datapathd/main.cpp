// veltrane-datapathd: a local stand-in for the datapath service. It serves
// the service and route calls, the dispatcher and the datapath notifications
// on Unix sockets in one folder, simulates a datapath that comes up after a
// delay and whose flow counters grow, keeps routes in memory and records
// commands instead of running them. Tests steer it with --fail and the
// Control.* calls on its service socket. SIGTERM or SIGINT stop it; it
// removes its sockets on the way out.
#include <sys/signalfd.h>
#include <sys/stat.h>
#include <unistd.h>

#include <csignal>
#include <cstring>
#include <iostream>
#include <string>

#include "connection/datapath_channel.h"
#include "platform/folders.h"
#include "tools/datapathd/server.h"
#include "tools/datapathd/simulator.h"

namespace {

constexpr const char* kUsage =
    "usage: veltrane-datapathd [--socket-dir DIR] [--up-delay-ms N] [--start-outcome up|down|none]\n"
    "                          [--interface-name NAME] [--interface-index N] [--shared-interface NAME=INDEX]\n"
    "                          [--notice-level N] [--notice-text TEXT] [--datapath-value N] [--tunnels N]\n"
    "                          [--filter-dir DIR] [--fail CALL=CODE]...\n"
    "Serves service.sock, dispatch.sock and events.sock in DIR (default $XDG_RUNTIME_DIR/pexlin).\n"
    "ApplyFilterConfig writes filterConfig.conf in the filter folder (default $VELTRANE_FILTER_DIR,\n"
    "else the program folder).\n"
    "Commands given to RunCommand are recorded, never run; DelFile deletes nothing.\n";

} // namespace

int main(int argc, char** argv)
{
    vt::datapathd::Simulator simulator;
    std::filesystem::path folder = vt::defaultDatapathSocketFolder();
    for (int i = 1; i < argc; ++i) {
        const std::string option = argv[i];
        if (option == "--help" || option == "-h") {
            std::cout << kUsage;
            return 0;
        }
        if (option.rfind("--", 0) != 0 || i + 1 >= argc) {
            std::cerr << kUsage;
            return 2;
        }
        const std::string value = argv[++i];
        std::string error;
        bool ok = true;
        if (option == "--socket-dir")
            folder = value;
        else if (option == "--filter-dir")
            simulator.setFilterFolder(value);
        else if (option == "--fail")
            ok = simulator.setFailure(value, error);
        else
            ok = simulator.set(option.substr(2), value, error);
        if (!ok) {
            std::cerr << "veltrane-datapathd: " << error << "\n" << kUsage;
            return 2;
        }
    }

    std::string error;
    if (!vt::platform::preparePrivateFolder(folder, error)) {
        std::cerr << "veltrane-datapathd: " << error << "\n";
        return 1;
    }

    // Stop signals are read from a descriptor in the poll loop.
    sigset_t stopSignals;
    sigemptyset(&stopSignals);
    sigaddset(&stopSignals, SIGTERM);
    sigaddset(&stopSignals, SIGINT);
    sigprocmask(SIG_BLOCK, &stopSignals, nullptr);
    std::signal(SIGPIPE, SIG_IGN);
    const int stopFd = ::signalfd(-1, &stopSignals, SFD_CLOEXEC);
    if (stopFd < 0) {
        std::cerr << "veltrane-datapathd: signalfd failed: " << std::strerror(errno) << "\n";
        return 1;
    }

    vt::datapathd::Server server(simulator, folder);
    if (!server.open(error)) {
        std::cerr << "veltrane-datapathd: " << error << "\n";
        return 1;
    }
    std::cerr << "veltrane-datapathd: serving in " << folder.string() << std::endl;
    server.run(stopFd);
    server.close();
    ::close(stopFd);
    std::cerr << "veltrane-datapathd: stopped" << std::endl;
    return 0;
}
