// Start-up of the real client to its first painted window: each iteration
// starts build/bin/veltrane (log, settings hive, single-instance marks,
// desktop entry, login window) in a private home and times it from the
// spawn to the line it prints once the login window's first paint is done
// (VELTRANE_EXIT_AFTER_FIRST_PAINT); the program then closes by itself.
// Runs on Qt's offscreen platform. Target: under 300 ms.
#include <benchmark/benchmark.h>

#include <spawn.h>
#include <sys/stat.h>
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

const std::string kProgram = std::string(VT_BIN_DIR) + "/veltrane";

struct StartRun {
    double wallSeconds = -1;  // spawn to the "first paint" line
    double insideMs = -1;     // the program's own figure, from its main()
};

// A private home for the runs: runtime, configuration, data, lock folders.
class Home {
public:
    Home()
    {
        char pattern[] = "/tmp/vt-bench-XXXXXX";
        if (::mkdtemp(pattern))
            root_ = pattern;
        for (const char* folder : {"run", "lock"})
            std::filesystem::create_directories(root_ / folder);
        ::chmod((root_ / "run").c_str(), 0700);
    }
    ~Home()
    {
        std::error_code ignored;
        if (!root_.empty())
            std::filesystem::remove_all(root_, ignored);
    }
    std::vector<std::string> environment() const
    {
        std::vector<std::string> env = {
            "QT_QPA_PLATFORM=offscreen",
            "VELTRANE_EXIT_AFTER_FIRST_PAINT=1",
            "XDG_RUNTIME_DIR=" + (root_ / "run").string(),
            "XDG_CONFIG_HOME=" + (root_ / "config").string(),
            "XDG_DATA_HOME=" + (root_ / "data").string(),
            "XDG_STATE_HOME=" + (root_ / "state").string(),
            "VELTRANE_LOCK_DIR=" + (root_ / "lock").string(),
        };
        for (char** entry = environ; *entry; ++entry) {
            const std::string text = *entry;
            const std::string name = text.substr(0, text.find('='));
            bool replaced = false;
            for (const std::string& own : env)
                replaced = replaced || own.compare(0, name.size() + 1, name + "=") == 0;
            if (!replaced)
                env.push_back(text);
        }
        return env;
    }

private:
    std::filesystem::path root_;
};

StartRun runOnce(const Home& home)
{
    StartRun run;
    int pipeEnds[2];
    if (::pipe(pipeEnds) != 0)
        return run;
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_adddup2(&actions, pipeEnds[1], STDOUT_FILENO);
    posix_spawn_file_actions_addclose(&actions, pipeEnds[0]);
    posix_spawn_file_actions_addopen(&actions, STDERR_FILENO, "/dev/null", 0, 0);
    std::vector<std::string> env = home.environment();
    std::vector<char*> envp;
    for (auto& entry : env)
        envp.push_back(entry.data());
    envp.push_back(nullptr);
    std::string program = kProgram;
    char* argv[] = {program.data(), nullptr};

    const auto start = std::chrono::steady_clock::now();
    pid_t pid = 0;
    const int spawned = ::posix_spawn(&pid, program.c_str(), &actions, nullptr, argv, envp.data());
    posix_spawn_file_actions_destroy(&actions);
    ::close(pipeEnds[1]);
    if (spawned != 0) {
        ::close(pipeEnds[0]);
        return run;
    }
    FILE* out = ::fdopen(pipeEnds[0], "r");
    char line[128];
    while (out && std::fgets(line, sizeof line, out)) {
        if (std::sscanf(line, "first paint after %lf", &run.insideMs) == 1) {
            run.wallSeconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
            break;
        }
    }
    if (out)
        std::fclose(out);
    else
        ::close(pipeEnds[0]);
    int status = 0;
    ::waitpid(pid, &status, 0);  // the program ends by itself after the paint
    return run;
}

void BM_ClientStartToFirstPaint(benchmark::State& state)
{
    if (!std::filesystem::exists(kProgram)) {
        state.SkipWithError("build/bin/veltrane is not built");
        return;
    }
    const Home home;
    double inside = 0;
    int64_t runs = 0;
    for (auto _ : state) {
        const StartRun run = runOnce(home);
        if (run.wallSeconds < 0) {
            state.SkipWithError("the program did not report its first paint");
            return;
        }
        state.SetIterationTime(run.wallSeconds);
        inside += run.insideMs;
        ++runs;
    }
    if (runs > 0)
        state.counters["inside_ms"] = inside / static_cast<double>(runs);
}
BENCHMARK(BM_ClientStartToFirstPaint)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(20);

}  // namespace
