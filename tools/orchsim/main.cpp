// orchsim: the auth directory and orchestrator simulator. It serves the
// service's requests over HTTP or HTTPS on a loopback address, answers them
// from a scenario, records every request in a journal, and takes changes
// through its admin endpoint. See tools/orchsim/README.md.
#include <pthread.h>
#include <sys/stat.h>
#include <unistd.h>

#include <csignal>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <memory>
#include <thread>

#include "tools/orchsim/http_transport.h"
#include "tools/orchsim/options.h"
#include "tools/orchsim/simulator.h"
#include "tools/orchsim/tls_identity.h"

namespace {

using namespace vt::orchsim;

std::shared_ptr<const ScenarioData> loadScenario(const std::string& file)
{
    if (file.empty())
        return parseScenario(defaultScenario());
    std::ifstream in(file, std::ios::binary);
    if (!in)
        throw ScenarioError("cannot read " + file);
    Json source = Json::parse(in, nullptr, false);
    if (source.is_discarded())
        throw ScenarioError(file + " is not JSON");
    return parseScenario(source);
}

// The state folder: the one named, created with mode 0700 when missing, or
// a private temporary one that goes away at the end (`temporary` set).
std::filesystem::path prepareStateDir(const Options& options, bool& temporary)
{
    temporary = false;
    if (!options.stateDir.empty()) {
        std::filesystem::create_directories(options.stateDir);
        return std::filesystem::absolute(options.stateDir);
    }
    if (!options.tls)
        return {};
    const char* base = std::getenv("TMPDIR");
    std::string pattern = std::string(base && *base ? base : "/tmp") + "/orchsim-XXXXXX";
    if (!::mkdtemp(pattern.data()))
        throw std::runtime_error("cannot make a temporary folder");
    temporary = true;
    return pattern;
}

std::string baseUrlOf(const Options& options, int port)
{
    const bool v6 = options.host.find(':') != std::string::npos;
    return std::string(options.tls ? "https://" : "http://") + (v6 ? "[" + options.host + "]" : options.host) + ":" +
           std::to_string(port);
}

} // namespace

int main(int argc, char** argv)
{
    Options options;
    std::string error;
    if (!parseOptions(argc, argv, options, error)) {
        std::cerr << "orchsim: " << error << "\n" << kUsage;
        return 2;
    }
    if (options.help) {
        std::cout << kUsage;
        return 0;
    }

    // Signals are taken by sigwait below; every thread inherits the mask.
    std::signal(SIGPIPE, SIG_IGN);
    sigset_t stopSignals;
    sigemptyset(&stopSignals);
    sigaddset(&stopSignals, SIGINT);
    sigaddset(&stopSignals, SIGTERM);
    pthread_sigmask(SIG_BLOCK, &stopSignals, nullptr);

    std::shared_ptr<const ScenarioData> scenario;
    std::filesystem::path stateDir;
    bool temporaryState = false;
    std::unique_ptr<TlsIdentity> tls;
    try {
        scenario = loadScenario(options.scenarioFile);
        stateDir = prepareStateDir(options, temporaryState);
        if (options.tls) {
            tls = std::make_unique<TlsIdentity>(options.host);
            tls->writeCaCertificate(stateDir / "ca.pem");
        }
    } catch (const std::exception& failure) {
        std::cerr << "orchsim: " << failure.what() << "\n";
        return 2;
    }

    Simulator sim(scenario, stateDir.empty() ? std::filesystem::path() : stateDir / "journal.jsonl");
    HttpServer server(tls ? tls->context() : nullptr, options.keepAliveSeconds);
    sim.install(server);
    const int port = options.port == 0 ? server.bind_to_any_port(options.host)
                                       : (server.bind_to_port(options.host, options.port) ? options.port : -1);
    if (port <= 0) {
        std::cerr << "orchsim: cannot listen on " << options.host << ":" << options.port << "\n";
        return 1;
    }
    sim.setBaseUrl(baseUrlOf(options, port));

    std::cout << sim.baseUrl() << "\n";
    if (tls)
        std::cout << (stateDir / "ca.pem").string() << "\n";
    std::cout.flush();

    std::thread listener([&server] {
        server.listen_after_bind();
        ::kill(::getpid(), SIGTERM); // ends the wait below if the listener fails on its own
    });
    int signal = 0;
    sigwait(&stopSignals, &signal);
    logLine("stopping");
    sim.stop();
    server.stop();
    listener.join();
    if (temporaryState) {
        std::error_code ignored;
        std::filesystem::remove_all(stateDir, ignored);
    }
    return 0;
}
