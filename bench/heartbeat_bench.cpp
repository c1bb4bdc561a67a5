// Cost of a connected headless client in datapath mode: signed in and
// connected through the exported functions, the client keeps the session
// with a 10 s heartbeat (the statistics and monitor threads on the real
// clock) against orchsim and veltrane-datapathd for
// VT_HEARTBEAT_BENCH_SECONDS (default 30) seconds.
// Reported: CPU of the whole process as percent of one core over that time,
// and its resident memory (current and peak). Targets: below 0.5 % of a
// core and below 20 MiB.
#include <benchmark/benchmark.h>

#include <sys/resource.h>

#include <chrono>
#include <cstdlib>
#include <fstream>
#include <filesystem>
#include <string>
#include <thread>

#include "connection/datapath_channel.h"
#include "core/settings_store.h"
#include "core/text.h"
#include "platform/hive.h"
#include "platform/linux/sqlite_hive.h"
#include "tests/support/datapathd_process.h"
#include "tests/support/orchsim_process.h"
#include "veltrane.h"

namespace {

constexpr char kScenario[] = R"({"credentialMaxSkewSeconds": 600, "customers": {"demo": {"id": 10001,
  "accounts": {"alice": {"password": "Secret123"}},
  "filterList": {"siteTemplateId": "t1", "version": 1, "ipSetMode": 0, "whiteIpSet": ["10.20.0.0/16"],
                 "blackIpSet": ["192.0.2.200"]}}}})";

double cpuSeconds()
{
    rusage usage{};
    ::getrusage(RUSAGE_SELF, &usage);
    const auto seconds = [](const timeval& t) { return t.tv_sec + t.tv_usec / 1e6; };
    return seconds(usage.ru_utime) + seconds(usage.ru_stime);
}

double residentMiB()
{
    std::ifstream status("/proc/self/status");
    std::string line;
    while (std::getline(status, line))
        if (line.rfind("VmRSS:", 0) == 0)
            return std::stod(line.substr(6)) / 1024.0;
    return 0;
}

void BM_ConnectedDatapathHeartbeat(benchmark::State& state)
{
    const char* configured = std::getenv("VT_HEARTBEAT_BENCH_SECONDS");
    const int seconds = configured ? std::max(1, std::atoi(configured)) : 30;

    char pattern[] = "/tmp/vt-hbbench-XXXXXX";
    const std::filesystem::path home = ::mkdtemp(pattern);
    ::setenv("XDG_DATA_HOME", (home / "data").c_str(), 1);
    ::setenv("XDG_CONFIG_HOME", (home / "config").c_str(), 1);
    ::setenv("VELTRANE_FILTER_DIR", home.c_str(), 1);
    vt::platform::SqliteHive hive(home / "registry.db");
    vt::platform::setHive(&hive);

    vt::test::OrchsimProcess orchsim;
    vt::test::DatapathdProcess datapathd;
    if (!orchsim.start({false, kScenario, {}}) ||
        !datapathd.start({"--up-delay-ms", "20"})) {
        state.SkipWithError("the simulators did not start");
        return;
    }
    vt::setDatapathSocketFolder(datapathd.socketFolder());
    vt::settings().writeString("AuthDirectoryPrimary", orchsim.directoryUrl());
    vt::settings().writeString("AuthDirectoryBackup", orchsim.directoryUrl());
    vt::settings().writeProtectedString("PrivacyVersion", "newest");

    char16_t error[256];
    if (Init(nullptr, nullptr) != 1 || ValidateUser(u"demo", u"alice", u"Secret123", error, 256) != 0) {
        state.SkipWithError(("the sign-in failed: " + vt::toUtf8(error)).c_str());
        return;
    }
    for (auto _ : state) {
        if (Connect(error, 256) != 0) {
            state.SkipWithError(("the connect failed: " + vt::toUtf8(error)).c_str());
            break;
        }
        std::this_thread::sleep_for(std::chrono::seconds(3));  // past the start-up pause
        const double cpuBefore = cpuSeconds();
        const auto wallBefore = std::chrono::steady_clock::now();
        std::this_thread::sleep_for(std::chrono::seconds(seconds));
        const double cpu = cpuSeconds() - cpuBefore;
        const double wall = std::chrono::duration<double>(std::chrono::steady_clock::now() - wallBefore).count();
        state.counters["cpu_percent_of_core"] = cpu / wall * 100.0;
        state.counters["rss_mib"] = residentMiB();
        Disconnect(error, 256);
    }
    rusage usage{};
    ::getrusage(RUSAGE_SELF, &usage);
    state.counters["peak_rss_mib"] = usage.ru_maxrss / 1024.0;

    Exit();
    vt::setDatapathSocketFolder({});
    vt::platform::setHive(nullptr);
    std::filesystem::remove_all(home);
}

BENCHMARK(BM_ConnectedDatapathHeartbeat)->Iterations(1)->UseRealTime()->Unit(benchmark::kSecond);

}  // namespace
