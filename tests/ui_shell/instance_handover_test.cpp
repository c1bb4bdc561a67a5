// One client per user: a later start of the real program hands its command
// line over to the running one, wakes it and ends without a window; a
// crashed client blocks nothing; the program registers the com.pexlin
// address with the desktop.
#include <gtest/gtest.h>
#include <signal.h>

#include <fstream>
#include <iterator>

#include "core/log_record.h"
#include "core/settings_store.h"
#include "platform/linux/sqlite_hive.h"
#include "platform/local_socket.h"
#include "ui/shell/desktop_registration.h"
#include "tests/support/temp_folder.h"
#include "tests/support/child_process.h"
#include "tests/support/secret_scan.h"
#include "tests/support/wait.h"

using namespace vt;
using namespace std::chrono_literals;
using test::ChildProcess;
using test::eventually;

namespace {

// VT_BIN_DIR gives the folder of the built program, which each test runs as a separate process.
const std::string kProgram = std::string(VT_BIN_DIR) + "/veltrane";

ChildProcess::Options withEnvironment(const std::map<std::string, std::string>& environment)
{
    ChildProcess::Options options;
    options.environment = environment;
    return options;
}

// The program path comes first, as argv[0], followed by the given arguments.
std::vector<std::string> programWith(const std::vector<std::string>& arguments)
{
    std::vector<std::string> words{kProgram};
    words.insert(words.end(), arguments.begin(), arguments.end());
    return words;
}

// Reads the whole file in binary mode; a file that cannot be opened gives an empty string.
std::string readFile(const std::filesystem::path& file)
{
    std::ifstream in(file, std::ios::binary);
    return std::string((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
}

// One user's private environment: runtime, configuration and data folders,
// and the folder of the machine-wide mark.
class HandoverTest : public ::testing::Test {
protected:
    // Every folder the program uses lies under home_, away from the real user's files. Passing
    // "run2" gives a second runtime folder, created in SetUp. The offscreen platform lets windows
    // be built without a display.
    std::map<std::string, std::string> environment(const std::string& runtime = "run") const
    {
        return {{"XDG_RUNTIME_DIR", (home_.path() / runtime).string()},
                {"XDG_CONFIG_HOME", (home_.path() / "config").string()},
                {"XDG_DATA_HOME", (home_.path() / "data").string()},
                {"XDG_STATE_HOME", (home_.path() / "state").string()},
                {"HOME", home_.path().string()},
                {"VELTRANE_LOCK_DIR", (home_.path() / "lock").string()},
                {"QT_QPA_PLATFORM", "offscreen"},
                {"LC_ALL", "C"}};
    }

    void SetUp() override
    {
        for (const char* folder : {"run", "run2", "lock"})
            std::filesystem::create_directories(home_.path() / folder);
        // Both runtime folders are made owner-only, as the XDG base directory rules expect of
        // XDG_RUNTIME_DIR.
        std::filesystem::permissions(home_.path() / "run", std::filesystem::perms::owner_all);
        std::filesystem::permissions(home_.path() / "run2", std::filesystem::perms::owner_all);
    }

    // Starts the program and waits until it serves later starts.
    void startFirst(ChildProcess& first, const std::map<std::string, std::string>& extra = {})
    {
        auto env = environment();
        env.insert(extra.begin(), extra.end());
        ASSERT_TRUE(first.start({kProgram}, withEnvironment(env)));
        // The running instance listens on this socket inside the runtime folder, and a later start
        // reaches it there.
        const auto socket = home_.path() / "run" / "pexlin" / "KVT_PEXLIN.sock";
        ASSERT_TRUE(eventually([&] {
            platform::LocalStream probe;
            // Ready means the process still runs and the socket accepts a connection. A first
            // instance that has already exited never meets this, so the failure message prints its
            // output.
            return !first.waitExit(0ms) && probe.connect(socket, 0) == platform::SocketResult::Ok;
        })) << "the first instance never listened; output: " << first.output();
    }

    std::string logText() const
    {
        std::string text;
        // The lines that logrec::fileLines returns from the log file's text are joined back with
        // newlines for plain substring searches.
        for (const std::string& line : logrec::fileLines(readFile(home_.path() / "data" / "pexlin" / "clientUI.log")))
            text += line + "\n";
        return text;
    }

    bool logEventuallyHas(const std::string& needle) const
    {
        // The log is reread on every poll, because the running instance writes its records on its
        // own schedule.
        return eventually([&] { return logText().find(needle) != std::string::npos; });
    }

    // A later start with `arguments`; it must end by itself, without a window.
    void runLaterStart(const std::vector<std::string>& arguments)
    {
        ChildProcess later;
        auto env = environment();
        env["VELTRANE_EXIT_AFTER_FIRST_PAINT"] = "1";  // a window would end it, and show in its output
        ASSERT_TRUE(later.start(programWith(arguments), withEnvironment(env)));
        // The wait is bounded, so a later start that hangs fails the test instead of blocking it.
        const auto status = later.waitExit(20s);
        ASSERT_TRUE(status.has_value()) << "the later start did not end";
        EXPECT_EQ(*status, 0);
        // The first-paint text is printed only by a start that shows a window, so its absence
        // shows the later start ended without one.
        EXPECT_EQ(later.output().find("first paint"), std::string::npos) << "the later start showed a window";
    }

    test::TempFolder home_;
};

TEST_F(HandoverTest, LaterStartHandsTheRedirectOverAndEnds)
{
    ChildProcess first;
    startFirst(first);
    // The state value repeats the scheme address, so the stored copy below shows that only the
    // code value is masked.
    const std::string redirect = "com.pexlin://redirect?code=c0de&state=com.pexlin://redirect";
    runLaterStart({redirect});

    // Opens the settings database under the config folder and installs it as the hive that
    // settings() reads, until it is cleared again.
    platform::SqliteHive hive(home_.path() / "config" / "pexlin" / "registry.db");
    platform::setHive(&hive);
    EXPECT_EQ(settings().readString("OauthDebugRet"), "com.pexlin://redirect?code=***&state=com.pexlin://redirect")
        << "the debug copy keeps no code";
    // The redirect went over the socket into the running instance's memory:
    // nothing of it is kept in the settings.
    EXPECT_EQ(settings().readProtectedString("OauthBrowerRet"), "");
    platform::setHive(nullptr);
    // Scans every file under the private home, including the log and the database, for the code
    // value.
    EXPECT_TRUE(test::noSecretsUnder(home_.path(), {"c0de"})) << "the code was written somewhere";

    EXPECT_TRUE(logEventuallyHas("Later start handed a browser redirect over"));
    EXPECT_TRUE(logEventuallyHas("Activation request from a later start"));
    EXPECT_TRUE(logEventuallyHas("Send broadcast message"));
    // The first instance must survive the hand-over. SIGTERM then asks it to end, and the wait
    // checks that it does.
    EXPECT_TRUE(first.running());
    first.kill(SIGTERM);
    EXPECT_TRUE(first.waitExit(20s).has_value());
}

TEST_F(HandoverTest, ARedirectThatNothingWaitsForOpensTheWindowAndIsLogged)
{
    // No window runs and no sign-on of veltrane-cli listens: the start is a
    // first one, says why the redirect goes nowhere, and keeps its code out
    // of the log.
    ChildProcess first;
    auto env = environment();
    env["VELTRANE_EXIT_AFTER_FIRST_PAINT"] = "1";
    // The redirect comes with the first start itself, so there is no running instance to take it.
    ASSERT_TRUE(first.start(programWith({"com.pexlin://redirect?code=5ecre7c0de&state=AB12"}), withEnvironment(env)));
    const auto status = first.waitExit(20s);
    ASSERT_TRUE(status.has_value());
    EXPECT_EQ(*status, 0);
    EXPECT_NE(first.output().find("first paint"), std::string::npos) << first.output();
    const std::string log = logText();
    EXPECT_NE(log.find("No sign-on waits for the browser redirect"), std::string::npos) << log;
    // The log explains why the redirect goes nowhere, but the code value itself must not appear in
    // it.
    EXPECT_EQ(log.find("5ecre7c0de"), std::string::npos) << log;
}

TEST_F(HandoverTest, CommandLineWithoutRedirectIsOnlyStoredAsText)
{
    ChildProcess first;
    startFirst(first);
    const auto marker = home_.path() / "ran";
    // Shell syntax given as separate words: if the command line ever reached a shell, the marker
    // file would appear.
    const std::vector<std::string> arguments{"-logout", "$(touch " + marker.string() + ")", ";", "touch",
                                             marker.string()};
    runLaterStart(arguments);

    platform::SqliteHive hive(home_.path() / "config" / "pexlin" / "registry.db");
    platform::setHive(&hive);
    // The arguments are kept joined by single spaces, exactly as given.
    EXPECT_EQ(settings().readString("OauthDebugRet"),
              "-logout $(touch " + marker.string() + ") ; touch " + marker.string());
    EXPECT_EQ(settings().readProtectedString("OauthBrowerRet"), "");
    platform::setHive(nullptr);
    EXPECT_FALSE(std::filesystem::exists(marker));
    EXPECT_TRUE(logEventuallyHas("Activation request from a later start"));
    EXPECT_EQ(logText().find("Later start handed a browser redirect over"), std::string::npos);
}

TEST_F(HandoverTest, CrashedClientDoesNotBlockTheNextStart)
{
    {
        ChildProcess first;
        startFirst(first);
        // SIGKILL lets the program run no cleanup, so its socket file stays behind in the runtime
        // folder.
        first.kill(SIGKILL);
        ASSERT_TRUE(first.waitExit(20s).has_value());
    }
    // The lock went with the process; the stale socket file is replaced.
    ChildProcess next;
    auto env = environment();
    env["VELTRANE_EXIT_AFTER_FIRST_PAINT"] = "1";
    ASSERT_TRUE(next.start({kProgram}, withEnvironment(env)));
    const auto status = next.waitExit(20s);
    ASSERT_TRUE(status.has_value());
    EXPECT_EQ(*status, 0);
    // The first-paint text shows that the next start became the first instance instead of handing
    // over to the dead one.
    EXPECT_NE(next.output().find("first paint"), std::string::npos) << next.output();
}

TEST_F(HandoverTest, StartRegistersTheAddressSchemeWithTheDesktop)
{
    ChildProcess first;
    auto env = environment();
    env["VELTRANE_EXIT_AFTER_FIRST_PAINT"] = "1";
    ASSERT_TRUE(first.start({kProgram}, withEnvironment(env)));
    ASSERT_TRUE(first.waitExit(20s).has_value());
    // The desktop entry is written to the applications folder under XDG_DATA_HOME, where per-user
    // entries go.
    const std::string entry = readFile(home_.path() / "data" / "applications" / "veltrane.desktop");
    EXPECT_NE(entry.find("MimeType=x-scheme-handler/com.pexlin;"), std::string::npos) << entry;
    // The entry is compared against the canonical path of the program. value_or("?") turns a path
    // that quoteExecArgument refuses into a failed match, and %u is the desktop-entry field code
    // for one URL.
    const std::string program = std::filesystem::canonical(kProgram).string();
    EXPECT_NE(entry.find("Exec=" + quoteExecArgument(program).value_or("?") + " %u"), std::string::npos) << entry;
}

}  // namespace
