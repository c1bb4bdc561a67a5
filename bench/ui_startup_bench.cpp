// Start-up to the first painted skinned window: each iteration starts
// veltrane-ui-probe (application, a login-style skinned window with its
// caption buttons, edit boxes and button) and times it from the start of
// the process to the line the window prints once its first paint is done.
// Runs on Qt's offscreen platform. Target: under 300 ms.
#include <benchmark/benchmark.h>

#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <string>
#include <vector>

extern char** environ;

namespace {

const std::string kProbe = std::string(VT_BIN_DIR) + "/veltrane-ui-probe";

struct ProbeRun {
    double wallSeconds = -1;  // from the spawn to the "painted" line
    double insideMs = -1;     // the probe's own figure, from its main()
};

ProbeRun runProbe()
{
    ProbeRun run;
    const auto start = std::chrono::steady_clock::now();
    int pipeEnds[2];
    if (::pipe(pipeEnds) != 0)
        return run;
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_adddup2(&actions, pipeEnds[1], STDOUT_FILENO);
    posix_spawn_file_actions_addclose(&actions, pipeEnds[0]);
    posix_spawn_file_actions_addopen(&actions, STDERR_FILENO, "/dev/null", 0, 0);

    std::vector<std::string> env = {"QT_QPA_PLATFORM=offscreen"};
    for (char** entry = environ; *entry; ++entry) {
        if (std::strncmp(*entry, "QT_QPA_PLATFORM=", 16) != 0)
            env.emplace_back(*entry);
    }
    std::vector<char*> envp;
    for (auto& entry : env)
        envp.push_back(entry.data());
    envp.push_back(nullptr);
    std::string program = kProbe;
    char* argv[] = {program.data(), nullptr};

    pid_t pid = 0;
    const int spawned = posix_spawn(&pid, program.c_str(), &actions, nullptr, argv, envp.data());
    posix_spawn_file_actions_destroy(&actions);
    ::close(pipeEnds[1]);
    if (spawned == 0) {
        FILE* out = ::fdopen(pipeEnds[0], "r");
        char line[128];
        while (out && std::fgets(line, sizeof line, out)) {
            if (std::sscanf(line, "painted %lf", &run.insideMs) == 1) {
                run.wallSeconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
                break;
            }
        }
        if (out)
            std::fclose(out);
        else
            ::close(pipeEnds[0]);
        int status = 0;
        ::waitpid(pid, &status, 0);
    } else {
        ::close(pipeEnds[0]);
    }
    return run;
}

void BM_FirstPaintedSkinnedWindow(benchmark::State& state)
{
    if (!std::filesystem::exists(kProbe)) {
        state.SkipWithError("veltrane-ui-probe is not built (the UI is off)");
        return;
    }
    double insideTotal = 0;
    for (auto _ : state) {
        const ProbeRun run = runProbe();
        if (run.wallSeconds < 0) {
            state.SkipWithError("the probe did not report its first paint");
            return;
        }
        insideTotal += run.insideMs;
        state.SetIterationTime(run.wallSeconds);
    }
    state.counters["in_process_ms"] = benchmark::Counter(insideTotal, benchmark::Counter::kAvgIterations);
}
BENCHMARK(BM_FirstPaintedSkinnedWindow)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(10);

}  // namespace
