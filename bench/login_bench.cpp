// A password sign-in against the real orchsim on loopback: the whole login
// sequence (directory, upgrade, privacy, notice, error texts, configuration,
// public key, login) per iteration. Reports the time per login (CPU time is
// the client's own work) and the round trips one login makes.
#include <benchmark/benchmark.h>

#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <string>

#include "auth/login_sequence.h"
#include "connection/datapath_channel.h"
#include "core/client_log.h"
#include "core/settings_store.h"
#include "orch/http_client.h"
#include "platform/hive.h"
#include "platform/linux/sqlite_hive.h"

// The spawned orchsim inherits this process's environment.
extern char** environ;

namespace {

// orchsim as a child process; its first line of output is its base URL.
class Orchsim {
public:
    // orchsim listens on port 0, so the system picks a free port, and the address can only be
    // learned from the child's output. Any failure leaves baseUrl_ empty, which the benchmark
    // treats as "did not start".
    Orchsim()
    {
        int out[2];
        if (::pipe(out) != 0)
            return;
        posix_spawn_file_actions_t actions;
        posix_spawn_file_actions_init(&actions);
        posix_spawn_file_actions_adddup2(&actions, out[1], STDOUT_FILENO);
        posix_spawn_file_actions_addopen(&actions, STDERR_FILENO, "/dev/null", O_WRONLY, 0);
        const std::string program = std::string(VT_BIN_DIR) + "/orchsim";
        char* argv[] = {const_cast<char*>(program.c_str()), const_cast<char*>("--listen"),
                        const_cast<char*>("127.0.0.1:0"), nullptr};
        if (posix_spawn(&pid_, program.c_str(), &actions, nullptr, argv, environ) != 0)
            pid_ = -1;
        posix_spawn_file_actions_destroy(&actions);
        ::close(out[1]);
        // The parent's write end is already closed. So if the spawn fails, or orchsim exits before
        // printing a newline, read sees end of file and the loop ends instead of blocking.
        char c = 0;
        while (::read(out[0], &c, 1) == 1 && c != '\n')
            baseUrl_ += c;
        ::close(out[0]);  // later request lines go nowhere
    }
    // The child is stopped and reaped before the benchmark removes its folder. A failed spawn
    // leaves pid_ at -1, which skips this.
    ~Orchsim()
    {
        if (pid_ > 0) {
            ::kill(pid_, SIGTERM);
            ::waitpid(pid_, nullptr, 0);
        }
    }
    const std::string& baseUrl() const { return baseUrl_; }

private:
    pid_t pid_ = -1;
    std::string baseUrl_;
};

// Counts the requests in orchsim's journal as occurrences of the "seq" key in the admin reply. The
// status is ignored, so a reply left empty counts 0, and a reply holding three "seq" keys counts
// 3.
size_t journalLength(const std::string& baseUrl)
{
    vt::CHttpClient client;
    std::string reply;
    uint32_t status = 0;
    client.Get(baseUrl + "/__admin/journal", reply, status);
    size_t count = 0;
    for (size_t at = reply.find("\"seq\""); at != std::string::npos; at = reply.find("\"seq\"", at + 1))
        ++count;
    return count;
}

void BM_PasswordLogin(benchmark::State& state)
{
    ::unsetenv("http_proxy");
    ::unsetenv("https_proxy");
    ::unsetenv("all_proxy");
    char folder[] = "/tmp/vt-bench-XXXXXX";
    if (!::mkdtemp(folder)) {
        state.SkipWithError("no temporary folder");
        return;
    }
    ::setenv("XDG_DATA_HOME", folder, 1);
    // setHive(nullptr) near the end runs before this local is destroyed, so the global never
    // points at a dead hive.
    vt::platform::SqliteHive hive(std::filesystem::path(folder) / "registry.db");
    vt::platform::setHive(&hive);
    // Nothing in this benchmark creates this folder.
    vt::setDatapathSocketFolder(std::filesystem::path(folder) / "no-service");
    {
        // Scoped so that orchsim is stopped before the hive is released and the folder removed.
        Orchsim orchsim;
        if (orchsim.baseUrl().empty()) {
            state.SkipWithError("orchsim did not start");
        } else {
            const std::string directory = orchsim.baseUrl() + "/api/mobile/v1/orchinfo";
            vt::settings().writeString("AuthDirectoryPrimary", directory);
            vt::settings().writeString("AuthDirectoryBackup", directory);
            vt::settings().writeProtectedString("PrivacyVersion", "newest");
            size_t logins = 0;
            // round_trips is the journal's growth over the timed loop divided by the successful
            // logins. For example, 0 before and 240 after 30 logins gives 8.
            const size_t before = journalLength(orchsim.baseUrl());
            for (auto _ : state) {
                vt::LoginContext context;
                context.windowless = true;
                context.customerIdText = "demo";
                context.userName = "alice";
                context.password = "Secret123";
                vt::RunLoginSequence(context);
                // A failed login stops the run. Only successful logins are counted, so with none
                // the counter is skipped instead of dividing by zero.
                if (context.resultCode != 0 || context.authToken.empty()) {
                    state.SkipWithError(context.message.c_str());
                    break;
                }
                ++logins;
            }
            if (logins > 0)
                state.counters["round_trips"] =
                    static_cast<double>(journalLength(orchsim.baseUrl()) - before) / static_cast<double>(logins);
        }
    }
    vt::platform::setHive(nullptr);
    vt::setDatapathSocketFolder({});
    std::filesystem::remove_all(folder);
}
BENCHMARK(BM_PasswordLogin)->Unit(benchmark::kMillisecond);

}  // namespace
