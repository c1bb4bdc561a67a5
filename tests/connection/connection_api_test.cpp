// The exported frame with a scripted engine: argument checks, the step
// machine, busy answers, the threads and the reconnect routine.
#include "connection/connection_api.h"

#include <gtest/gtest.h>

#include <atomic>
#include <deque>
#include <filesystem>
#include <functional>
#include <mutex>
#include <thread>
#include <utility>
#include <vector>

#include "connection/link_statistics.h"
#include "connection/reconnect_backoff.h"
#include "core/client_log.h"
#include "core/settings_store.h"
#include "platform/interface_table.h"
#include "tests/support/client_log_text.h"
#include "tests/support/memory_hive.h"
#include "tests/support/virtual_clock.h"
#include "tests/support/wait.h"

using namespace vt;
using platform::Event;

namespace {

// Scripted connection work. Controller results are taken from a queue
// (empty queue: success); heartbeats end on the stop event or return the
// scripted exit code.
class ScriptedEngine final : public ConnectionEngine {
public:
    // Every runLoginSequence call returns this outcome. The default has code 0 and a non-empty
    // third field (the token) and fourth field (stored as AuthUrl), so validateUser succeeds
    // unless a test replaces it.
    LoginOutcome login{0, "", "token-1", "https://orch.example", ""};
    // runController pops one entry per attempt, front first, under mutex_. script() replaces the
    // whole queue, so a test can set up a run of attempts before calling connect.
    std::deque<OperationResult> controllerResults;
    // A default OperationResult counts as success in these tests: assigning {} makes every later
    // attempt succeed.
    OperationResult whenScriptEmpty;        // controller result once the queue is empty
    std::deque<uint32_t> heartbeatResults;  // empty: run until stopped
    // The event belongs to the test and must outlive any controller run that might wait on it.
    // Resetting the pointer to nullptr returns the controller to a single poll of the cancel
    // event.
    Event* blockController = nullptr;       // when set, the controller waits for it
    // Manual reset keeps it signalled after the first entry, so a test that starts several
    // attempts resets it before each one.
    Event controllerEntered{Event::Reset::Manual};
    // Tests call waitFor on it to block until a given number of attempts has run.
    test::Counter controllerRuns;
    // Starts at 0 and counts every teardown call. Tests snapshot it and compare against the
    // snapshot plus one.
    std::atomic<int> teardowns{0};
    // Starts at -1, so a test can tell that no teardown has happened yet.
    std::atomic<int> lastTeardownReason{-1};
    std::atomic<bool> lastTeardownReport{false};
    // Connect is expected to call flushDnsCache exactly once.
    std::atomic<int> dnsFlushes{0};
    test::Counter heartbeatRuns;

    // Written through setConnectStop. runController checks it after the cancel wait, so either
    // this flag or the event stops an attempt.
    std::atomic<bool> stopFlag{false};
    // Stays -1 until the first controller run records the context's reason.
    std::atomic<int> lastConnectReason{-1};
    // How many callers are inside runLoginSequence right now. The highest value seen goes to
    // mostLoginsAtOnce.
    std::atomic<int> loginsInside{0};
    std::atomic<int> mostLoginsAtOnce{0};

    // The counter is raised before mutex_ is taken. If the API let two sign-ins overlap, both
    // would be counted before one of them blocked, and mostLoginsAtOnce would rise above 1.
    LoginOutcome runLoginSequence(const std::string&, const std::string&, const std::string&) override
    {
        const int inside = ++loginsInside;
        // Raises the maximum without a lock. On failure, compare_exchange_weak reloads seen, and
        // the loop ends once inside is not above seen or the store succeeds. Example: seen 1,
        // inside 2 stores 2; seen 2, inside 2 ends at once.
        for (int seen = mostLoginsAtOnce; inside > seen && !mostLoginsAtOnce.compare_exchange_weak(seen, inside);) {
        }
        // Yielding widens the window in which a second, unserialised caller could enter and be
        // counted.
        std::this_thread::yield();
        std::lock_guard<std::mutex> guard(mutex_);
        // The counter is lowered only while the lock is held, so a blocked caller cannot be
        // counted as leaving early.
        --loginsInside;
        return login;
    }

    // Ends like the real controller when a disconnect stops it: its waits
    // end on the cancel-connect event (a blocked attempt waits for that or
    // its release; any attempt's first wait sees a cancel left signalled).
    OperationResult runController(ConnectionContext& context) override
    {
        lastConnectReason = context.connectReason;
        ++controllerRuns;
        // Signalled after the run is counted, so a test that wakes on this event already sees
        // controllerRuns raised.
        controllerEntered.set();
        Event& cancel = ConnectionApi::instance().events()->cancelConnect;
        // waitAny returns the index of the event that ended the wait, so 1 means the cancel event
        // and 0 the test's release. Without a block event, wait(0) polls once, which catches a
        // cancel left signalled from before.
        const bool cancelled = blockController ? Event::waitAny({blockController, &cancel}, platform::kInfinite) == 1
                                               : cancel.wait(0);
        // Both stop paths give kErrorBusy and the exact text the interrupt tests compare.
        if (cancelled || stopFlag)
            return {kErrorBusy, "Stopped because of a disconnect command"};
        std::lock_guard<std::mutex> guard(mutex_);
        // Once the queue runs dry, every attempt returns whenScriptEmpty. This is how tests make
        // reconnects fail forever.
        if (controllerResults.empty())
            return whenScriptEmpty;
        OperationResult result = controllerResults.front();
        controllerResults.pop_front();
        return result;
    }
    void setConnectStop(bool stop) override { stopFlag = stop; }
    void teardown(const TeardownRequest& request) override
    {
        // The statistics thread is joined with an unbounded wait before anything is recorded.
        // Seeing the teardown count change therefore also means that thread has ended.
        if (request.statisticsThread)
            request.statisticsThread->wait(platform::kInfinite);
        lastTeardownReason = request.reason;
        lastTeardownReport = request.report;
        // Counted last; the atomics are sequentially consistent, so a test that sees the new count
        // also sees this teardown's reason and report flag.
        ++teardowns;
    }
    void clearRasRoutesAndHangUp() override {}
    void flushDnsCache() override { ++dnsFlushes; }
    // Pops one scripted exit code per run. With the queue empty, the run blocks until
    // heartbeatStop is signalled and then returns 0.
    uint32_t runHeartbeat(const ConnectionContext&) override
    {
        ++heartbeatRuns;
        {
            std::lock_guard<std::mutex> guard(mutex_);
            if (!heartbeatResults.empty()) {
                const uint32_t code = heartbeatResults.front();
                heartbeatResults.pop_front();
                return code;
            }
        }
        // Unbounded wait: a test that leaves a heartbeat running must end the session, or the
        // monitor never finishes.
        ConnectionApi::instance().events()->heartbeatStop.wait(platform::kInfinite);
        return 0;
    }
    // Replaces both queues under the lock and drops any entries left from an earlier script.
    void script(std::deque<OperationResult> results, std::deque<uint32_t> heartbeats)
    {
        std::lock_guard<std::mutex> guard(mutex_);
        controllerResults = std::move(results);
        heartbeatResults = std::move(heartbeats);
    }

private:
    std::mutex mutex_;
};

// A thread factory whose every start fails. It reports 8 through the error out-parameter, which
// connect is expected to pass back.
class RefusingThreads final : public platform::ThreadFactory {
public:
    std::unique_ptr<platform::Thread> start(const std::string&, std::function<uint32_t()>, uint32_t& error) override
    {
        error = 8;  // not enough memory
        return nullptr;
    }
};

class ConnectionApiTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        // The random seed and test name give each test its own directory, so settings and log
        // files are not shared between tests.
        home_ = std::filesystem::temp_directory_path() /
                ("vt-api-" + std::to_string(::testing::UnitTest::GetInstance()->random_seed()) + "-" +
                 ::testing::UnitTest::GetInstance()->current_test_info()->name());
        std::filesystem::create_directories(home_);
        // The last argument 1 overwrites any value already set, so the client's data goes under
        // home_.
        setenv("XDG_DATA_HOME", home_.c_str(), 1);
        ClientLog::resetForTests();
        // The engine is installed before init, and init is expected to return 1 on success.
        api().setEngine(&engine_);
        ASSERT_EQ(api().init(std::nullopt, std::nullopt), 1);
    }
    void TearDown() override
    {
        // Runs before the members are destroyed, so the API drops its pointer to engine_ while the
        // engine still exists.
        api().resetForTests();
        ClientLog::resetForTests();
        std::filesystem::remove_all(home_);
    }
    static ConnectionApi& api() { return ConnectionApi::instance(); }
    std::string logText() { return test::clientLogText(); }
    size_t occurrences(const std::string& text) { return test::clientLogCount(text); }

    // Declared before installedHive_, so it is built first and destroyed last, and the scoped
    // install never points at a destroyed hive.
    test::MemoryHive hive_;
    test::ScopedHive installedHive_{hive_};
    ScriptedEngine engine_;
    std::filesystem::path home_;
};

// Ends the session before a test's virtual clock goes away, also when the
// test stops early: the session's threads wait on that clock.
struct DisconnectOnExit {
    // Declared after the clock and its ScopedClock, this object is destroyed before them, because
    // locals die in reverse order. That includes the case where an ASSERT returns early.
    ~DisconnectOnExit()
    {
        // disconnect refuses a null text pointer with 87, so a buffer is always passed.
        std::string ignored;
        ConnectionApi::instance().disconnect(&ignored);
    }
};

struct InputCase {
    const char* customerId;
    const char* userName;
    const char* password;
    uint32_t code;
    const char* text;
};

TEST_F(ConnectionApiTest, ValidateUserChecksItsArgumentsInOrder)
{
    // 30 characters is the longest accepted user name; 31 is refused with 2016.
    const std::string name30(30, 'u');
    const std::string name31(31, 'u');
    // The first row is refused for the customer ID even though its user name is also too long,
    // which shows the order of checks. For passwords, 5 and 17 characters are refused and 6 and 16
    // accepted, as is an empty string refused. The last row is accepted: its password is six
    // characters but 18 UTF-8 bytes, over the 16 limit if bytes counted.
    const InputCase cases[] = {
        {"", name31.c_str(), "x", 87, "2015 Invalid customer ID"},  // customer ID is checked first
        {"c1", "", "secret1", 87, "2016 Invalid username"},
        {"c1", name31.c_str(), "secret1", 87, "2016 Invalid username"},
        {"c1", name30.c_str(), "12345", 87, "2017 Invalid password"},
        {"c1", "user", "12345678901234567", 87, "2017 Invalid password"},
        {"c1", "user", "", 87, "2017 Invalid password"},
        {"c1", name30.c_str(), "123456", 0, ""},
        {"c1", "user", "1234567890123456", 0, ""},
        {"c1", "用户", "密码密码密码", 0, ""},  // lengths count characters, not bytes
    };
    for (const auto& c : cases) {
        // Starting from "stale" shows that validateUser overwrites the text on success too,
        // leaving it empty.
        std::string text = "stale";
        EXPECT_EQ(api().validateUser(c.customerId, c.userName, c.password, &text), c.code) << c.userName;
        EXPECT_EQ(text, c.text) << c.userName << "/" << c.password;
    }
}

TEST_F(ConnectionApiTest, ValidateUserWithoutBufferTouchesNothing)
{
    // With no buffer, the call returns 87 before signing in, and nothing is written under the
    // settings key listed below.
    EXPECT_EQ(api().validateUser("c1", "user", "secret1", nullptr), 87u);
    std::vector<platform::HiveEntry> values;
    hive_.list("Software\\KVT PEXLIN\\Veltrane\\Settings", values);
    EXPECT_TRUE(values.empty());
}

TEST_F(ConnectionApiTest, SuccessfulValidateUserStoresTheAccountButNotThePassword)
{
    std::string text;
    ASSERT_EQ(api().validateUser("c1", "alice", "secret", &text), 0u);
    EXPECT_EQ(text, "");
    EXPECT_EQ(settings().readProtectedString("Username", ""), "alice");
    // The stored password reads back as asterisks, never the text passed in.
    EXPECT_EQ(settings().readProtectedString("Password", ""), "******");
    EXPECT_EQ(settings().readProtectedString("CustomerId", ""), "c1");
    // The stored URL is the fourth field of the engine's login outcome.
    EXPECT_EQ(settings().readProtectedString("AuthUrl", ""), "https://orch.example");
    EXPECT_NE(logText().find("[INFO] Authorization succeeded\n"), std::string::npos);
}

TEST_F(ConnectionApiTest, FailedValidateUserClearsPasswordAndTokenAndHandsBackTheText)
{
    // Preset values show that a failed sign-in clears them, rather than them never having been
    // written.
    settings().writeProtectedString("Password", "old");
    settings().writeProtectedString("AuthToken", "old-token");
    engine_.login = {1003, "1003 Wrong user name or password", "", "", ""};
    std::string text;
    EXPECT_EQ(api().validateUser("c1", "alice", "secret", &text), 1003u);
    EXPECT_EQ(text, "1003 Wrong user name or password");
    // The default "x" would come back for a missing value, so an empty result means an empty value
    // is stored.
    EXPECT_EQ(settings().readProtectedString("Password", "x"), "");
    EXPECT_EQ(settings().readProtectedString("AuthToken", "x"), "");
}

TEST_F(ConnectionApiTest, ASignInWithoutTokenIsNotASuccess)
{
    // Code 0 with an empty token must still be treated as a failure.
    engine_.login = {0, "", "", "https://orch.example", ""};
    std::string text;
    EXPECT_EQ(api().validateUser("c1", "alice", "secret", &text), 2014u);
    EXPECT_EQ(text, "2014 Unable to parse the authorization result");
    // The account is not stored when the result cannot be used.
    EXPECT_EQ(settings().readProtectedString("Username", ""), "");
}

TEST_F(ConnectionApiTest, ConnectAnswersBusyWhileConnectedAndDisconnectWhenIdle)
{
    std::string text;
    // Disconnect while idle is not an error: it returns 0 with a text.
    EXPECT_EQ(api().disconnect(&text), 0u);
    EXPECT_EQ(text, "Already disconnected");

    ASSERT_EQ(api().connect(&text), 0u);
    EXPECT_EQ(api().step(), ConnectionStep::Connected);
    EXPECT_EQ(engine_.dnsFlushes.load(), 1);
    // A second connect while connected is refused with 329, and the session is left alone.
    EXPECT_EQ(api().connect(&text), 329u);
    EXPECT_EQ(text, "Already connected");

    EXPECT_EQ(api().disconnect(&text), 0u);
    EXPECT_EQ(text, "");
    EXPECT_EQ(api().step(), ConnectionStep::Disconnected);
    // A normal disconnect tears down with reason 5 and the report flag set.
    EXPECT_EQ(engine_.lastTeardownReason.load(), 5);
    EXPECT_TRUE(engine_.lastTeardownReport.load());
    // Connect started exactly one heartbeat, and disconnect ended it.
    EXPECT_EQ(engine_.heartbeatRuns.load(), 1);
    // Null text pointers are refused with 87 by both calls.
    EXPECT_EQ(api().connect(nullptr), 87u);
    EXPECT_EQ(api().disconnect(nullptr), 87u);
}

TEST_F(ConnectionApiTest, StepIsConnectingWhileTheControllerRuns)
{
    Event release(Event::Reset::Manual);
    // The controller blocks until release, so the step can be read while the attempt is still
    // running.
    engine_.blockController = &release;
    std::atomic<uint32_t> code{1};
    std::thread caller([&] {
        std::string text;
        code = api().connect(&text);
    });
    // The bounded wait turns a hang into a test failure instead of a stall.
    const bool entered = engine_.controllerEntered.wait(test::kWaitLimit.count());
    EXPECT_TRUE(entered) << "the controller never ran";
    EXPECT_EQ(api().step(), ConnectionStep::Connecting);
    // Once released, the controller falls through to the empty queue and returns success.
    release.set();
    caller.join();
    EXPECT_EQ(code.load(), 0u);
    EXPECT_EQ(api().step(), ConnectionStep::Connected);
}

TEST_F(ConnectionApiTest, ControllerFailureLeavesDisconnectedWithItsText)
{
    // One failing attempt: connect returns its code and text, and no heartbeat is started.
    engine_.script({{2019, "2019 Can not start datapath"}}, {});
    std::string text;
    EXPECT_EQ(api().connect(&text), 2019u);
    EXPECT_EQ(text, "2019 Can not start datapath");
    EXPECT_EQ(api().step(), ConnectionStep::Disconnected);
    EXPECT_EQ(engine_.heartbeatRuns.load(), 0);
}

TEST_F(ConnectionApiTest, HeartbeatAskingForRebuildReconnects)
{
    // Two successful attempts and one heartbeat exit code. The second heartbeat finds its queue
    // empty and blocks until Disconnect.
    engine_.script({{}, {}}, {kHeartbeatRebuild});
    std::string text;
    ASSERT_EQ(api().connect(&text), 0u);
    // The first heartbeat asks for a rebuild; the monitor tears down and
    // connects again, and the second heartbeat runs until Disconnect.
    ASSERT_TRUE(engine_.heartbeatRuns.waitFor(2)) << "the monitor never started the second heartbeat";
    // Two runs: the attempt made by Connect and the one made by the monitor's reconnect.
    EXPECT_EQ(engine_.controllerRuns.load(), 2);
    EXPECT_EQ(api().step(), ConnectionStep::Connected);
    EXPECT_EQ(api().disconnect(&text), 0u);
    EXPECT_EQ(api().step(), ConnectionStep::Disconnected);
    EXPECT_NE(logText().find("Before reconnect"), std::string::npos);
    EXPECT_NE(logText().find("Monitor thread exit"), std::string::npos);
}

TEST_F(ConnectionApiTest, FailedReconnectsPauseLongerEachTimeUntilDisconnectEndsThePause)
{
    // Sleeps on this clock end only when the test finishes them, so each pause is released by
    // hand.
    test::VirtualClock clock;
    test::ScopedClock installed(clock);
    DisconnectOnExit disconnectFirst;
    // A jitter of 0 leaves each pause at its full base length.
    api().setJitterSource([](uint32_t) { return 0u; });
    // The first attempt succeeds; every attempt after it fails with 12029 through whenScriptEmpty.
    engine_.script({{}}, {kHeartbeatRebuild});
    engine_.whenScriptEmpty = {12029, "12029 cannot connect"};
    std::string text;
    ASSERT_EQ(api().connect(&text), 0u);

    // Run 1 was Connect, run 2 the first reconnect attempt; each later run
    // comes only once the pause before it has passed on the clock.
    const int pauses[] = {1000, 2000, 4000, 8000, 16000, 32000, 60000, 60000};
    int64_t total = 0;
    for (size_t i = 0; i < std::size(pauses); ++i) {
        // Attempt i+2 must have run before pause i is released. This ties each pause to the
        // failure before it.
        ASSERT_TRUE(engine_.controllerRuns.waitFor(static_cast<int>(i) + 2)) << "no attempt before pause " << i;
        // A false result is reported as no pause of that length being under way.
        ASSERT_TRUE(clock.finishSleep(platform::Millis(pauses[i]))) << "no pause of " << pauses[i] << " ms";
        total += pauses[i];
    }
    // Eight pauses released after the first two runs give 2 + 8 = 10 attempts.
    ASSERT_TRUE(engine_.controllerRuns.waitFor(10));
    ASSERT_TRUE(clock.waitForSleepers(1)) << "the loop does not pause after its tenth attempt";
    EXPECT_EQ(engine_.controllerRuns.load(), 10);
    // Two pauses of 60 s have passed; the third is under way.
    EXPECT_EQ(occurrences("[WARN] Reconnect failed with code 12029; next attempt in 60000 ms"), 3u);
    EXPECT_TRUE(api().reconnecting());
    // While the loop is reconnecting, Connect answers 329 with a different text than when
    // connected.
    EXPECT_EQ(api().connect(&text), 329u);
    EXPECT_EQ(text, "Already reconnecting");

    // Disconnect ends the pause at once, not when its time has passed.
    EXPECT_EQ(api().disconnect(&text), 0u);
    EXPECT_EQ(text, "");
    EXPECT_EQ(api().step(), ConnectionStep::Disconnected);
    EXPECT_FALSE(api().reconnecting());
    // Only the released pauses moved the clock: 63000 ms for the first six plus 2 × 60000 = 183000
    // ms. The interrupted pause adds nothing.
    EXPECT_EQ(clock.elapsed(), platform::Millis(total));
    // No attempt follows the interrupted pause.
    EXPECT_EQ(engine_.controllerRuns.load(), 10);
}

TEST(ReconnectBackoff, JitterTakesUpToAFifthOffEachPause)
{
    const uint32_t bases[] = {1000, 2000, 4000, 8000, 16000, 32000, 60000, 60000};
    ReconnectBackoff none([](uint32_t) { return 0u; });
    // A jitter value above the allowed range is taken as the largest cut. For example, 1000
    // becomes 800 and 60000 becomes 48000.
    ReconnectBackoff most([](uint32_t) { return 0xFFFFFFFFu; });  // more than allowed counts as the most
    // The default constructor draws its own jitter, so only the range can be checked.
    ReconnectBackoff random;
    for (const uint32_t base : bases) {
        EXPECT_EQ(none.nextPauseMs(), base);
        EXPECT_EQ(most.nextPauseMs(), base - base / 5);
        const uint32_t pause = random.nextPauseMs();
        EXPECT_GE(pause, base - base / 5);
        EXPECT_LE(pause, base);
    }
}

// How a heartbeat ends decides what the monitor does without a window.
TEST_F(ConnectionApiTest, TheMonitorActsOnHowTheHeartbeatEnded)
{
    // One way a heartbeat can end, with what the monitor is expected to do about it.
    struct EndCase {
        const char* name;
        uint32_t heartbeatExit;
        int teardownReason;  // of the teardown the monitor runs
        bool reconnects;
        const char* logged;
    };
    // Only the server-reconnect exit starts another attempt. Each of the other three ends the
    // monitor with its own teardown reason and log line, and every case reports on teardown.
    const EndCase cases[] = {
        {"server asks for a reconnect", kHeartbeatServerReconnect, 6, true, "Before reconnect"},
        {"token refused, kicked off", 24532, 7, false, "[ERROR] The orchestrator refused the session token (24532)"},
        {"token refused, other reason", 24552, 3, false, "[ERROR] The orchestrator refused the session token (24552)"},
        {"ended by itself", 0, 5, false, "[ERROR] The heartbeat ended on its own: the connection is closed"},
    };
    std::string text;
    for (const EndCase& c : cases) {
        SCOPED_TRACE(c.name);
        // Counters keep growing across the cases of one fixture, so each case compares against
        // values taken before it starts.
        const int runs = engine_.controllerRuns.load();
        const int heartbeats = engine_.heartbeatRuns.load();
        const int teardowns = engine_.teardowns.load();
        const size_t monitorExits = occurrences("Monitor thread exit");
        // An empty result queue makes every attempt succeed. After the one scripted exit code, the
        // next heartbeat blocks until Disconnect.
        engine_.script({}, {c.heartbeatExit});
        ASSERT_EQ(api().connect(&text), 0u);
        if (c.reconnects) {
            // The first heartbeat plus the one started after the reconnect.
            ASSERT_TRUE(engine_.heartbeatRuns.waitFor(heartbeats + 2)) << "the monitor never started the next heartbeat";
            // The step is checked only once the reconnect flag has dropped, so the loop is not
            // caught part-way.
            ASSERT_TRUE(test::eventually([&] { return !api().reconnecting(); }));
            EXPECT_EQ(api().step(), ConnectionStep::Connected);
            EXPECT_EQ(engine_.controllerRuns.load(), runs + 2);
            // The engine saw reason 1 during the reconnect attempt, while the context reads 0
            // afterwards.
            EXPECT_EQ(engine_.lastConnectReason.load(), 1);  // the attempt says why it runs
            EXPECT_EQ(api().context().connectReason, 0);
        } else {
            // A new "Monitor thread exit" line shows the monitor stopped after this case's
            // heartbeat.
            ASSERT_TRUE(test::eventually([&] { return occurrences("Monitor thread exit") == monitorExits + 1; }))
                << "the monitor never ended";
            EXPECT_EQ(api().step(), ConnectionStep::Disconnected);
            EXPECT_EQ(engine_.controllerRuns.load(), runs + 1);  // no retry
        }
        EXPECT_EQ(engine_.teardowns.load(), teardowns + 1);
        EXPECT_EQ(engine_.lastTeardownReason.load(), c.teardownReason);
        EXPECT_TRUE(engine_.lastTeardownReport.load());
        EXPECT_NE(logText().find(c.logged), std::string::npos);
        // For the cases that already ended the session, this Disconnect still returns 0 and leaves
        // the state clean for the next case.
        EXPECT_EQ(api().disconnect(&text), 0u);
        EXPECT_EQ(api().step(), ConnectionStep::Disconnected);
    }
}

TEST_F(ConnectionApiTest, ARefusedTokenEndsTheReconnectLoopWithoutAPause)
{
    test::VirtualClock clock;  // a pause would never end: nothing finishes it
    test::ScopedClock installed(clock);
    DisconnectOnExit disconnectFirst;
    // Connect's attempt succeeds, and the monitor's first reconnect attempt is refused with 24532.
    engine_.script({{}, {24532, "401 The token is invalid"}}, {kHeartbeatRebuild});
    engine_.whenScriptEmpty = {12029, "12029 cannot connect"};
    std::string text;
    ASSERT_EQ(api().connect(&text), 0u);
    // A single monitor exit shows the loop stopped at the refusal and did not go on to the failing
    // attempts in whenScriptEmpty.
    ASSERT_TRUE(test::eventually([&] { return occurrences("Monitor thread exit") == 1; }))
        << "the monitor kept trying";
    // Connect plus the one refused reconnect; no attempt was made after it.
    EXPECT_EQ(engine_.controllerRuns.load(), 2);
    EXPECT_EQ(api().step(), ConnectionStep::Disconnected);
    EXPECT_FALSE(api().reconnecting());
    EXPECT_EQ(occurrences("[ERROR] The orchestrator refused the session token (24532): reconnecting stops"), 1u);
    // No pause was taken: with nothing releasing the clock, a pause would have kept the monitor
    // alive.
    EXPECT_EQ(clock.elapsed(), platform::Millis(0));
    // The caller may sign in again and connect.
    engine_.whenScriptEmpty = {};
    ASSERT_EQ(api().connect(&text), 0u);
    EXPECT_EQ(api().step(), ConnectionStep::Connected);
    EXPECT_EQ(api().disconnect(&text), 0u);
}

// Disconnect and Exit stop a connect attempt in progress instead of waiting
// for it; what it started is torn down as for a disconnect while connecting.
TEST_F(ConnectionApiTest, DisconnectAndExitInterruptAConnectInProgress)
{
    // The two calls that must stop a blocked attempt. Each is run on its own thread so the test
    // can see whether it returns while the attempt is still blocked.
    const std::pair<const char*, std::function<void()>> enders[] = {
        {"Disconnect",
         [] {
             std::string text;
             EXPECT_EQ(api().disconnect(&text), 0u);
             EXPECT_EQ(text, "");
         }},
        {"Exit", [] { api().exit(); }},
    };
    for (const auto& [name, end] : enders) {
        SCOPED_TRACE(name);
        // Never set in a passing run; it is set only to let a stuck controller return.
        Event never(Event::Reset::Manual);
        engine_.blockController = &never;
        // The manual-reset event is still set from the previous iteration, so it must be reset
        // before waiting for the new attempt.
        engine_.controllerEntered.reset();
        const int teardowns = engine_.teardowns.load();
        std::atomic<uint32_t> code{0};
        std::string connectText;
        std::thread caller([&] { code = api().connect(&connectText); });
        ASSERT_TRUE(engine_.controllerEntered.wait(test::kWaitLimit.count())) << "the controller never ran";

        Event ended(Event::Reset::Manual);
        std::thread ender([&] {
            end();
            ended.set();
        });
        // The bounded wait tells apart an end call that returned on its own from one that waited
        // for the attempt.
        const bool interrupted = ended.wait(test::kWaitLimit.count());
        EXPECT_TRUE(interrupted) << name << " waited for the attempt";
        // Without releasing the controller, both joins below would block forever.
        if (!interrupted)
            never.set();  // unwind
        ender.join();
        caller.join();
        EXPECT_EQ(code.load(), kErrorBusy);
        EXPECT_EQ(connectText, "Stopped because of a disconnect command");
        EXPECT_EQ(api().step(), ConnectionStep::Disconnected);
        EXPECT_EQ(engine_.teardowns.load(), teardowns + 1);
        // An interrupted attempt is torn down with reason 4 and the report flag clear, unlike a
        // normal disconnect.
        EXPECT_EQ(engine_.lastTeardownReason.load(), 4);
        EXPECT_FALSE(engine_.lastTeardownReport.load());

        // Nothing of the stop is left over for the next attempt.
        engine_.blockController = nullptr;
        // After Exit, connect is refused until init runs again, so init is called in both
        // iterations.
        ASSERT_EQ(api().init(std::nullopt, std::nullopt), 1);
        std::string text;
        // A stop left signalled from before would end this attempt at once, because the controller
        // polls the cancel event.
        EXPECT_EQ(api().connect(&text), 0u) << text;
        EXPECT_EQ(api().disconnect(&text), 0u);
    }
}

TEST_F(ConnectionApiTest, ExitWhileConnectedDisconnectsAndEndsBothThreads)
{
    std::string text;
    ASSERT_EQ(api().connect(&text), 0u);
    // Exit returns only after the heartbeat and monitor threads have ended, so the checks below
    // need no waiting.
    api().exit();
    // Both threads have ended when Exit returns.
    EXPECT_EQ(api().step(), ConnectionStep::Disconnected);
    EXPECT_EQ(engine_.teardowns.load(), 1);
    EXPECT_EQ(engine_.lastTeardownReason.load(), 5);
    EXPECT_TRUE(engine_.lastTeardownReport.load());
    EXPECT_EQ(occurrences("Monitor thread exit"), 1u);
    // After Exit, connect is refused with kErrorInvalidState rather than starting a session.
    EXPECT_EQ(api().connect(&text), kErrorInvalidState);
    // The teardown count below shows that the second Exit tore nothing down.
    api().exit();  // a second Exit does nothing
    EXPECT_EQ(engine_.teardowns.load(), 1);
}

TEST_F(ConnectionApiTest, AFailedSignInKeepsTheTokenOfALiveSession)
{
    // The session started by connect below runs with this token.
    settings().writeProtectedString("AuthToken", "live-token");
    std::string text;
    ASSERT_EQ(api().connect(&text), 0u);
    engine_.login = {1003, "1003 Wrong user name or password", "", "", ""};
    EXPECT_EQ(api().validateUser("c1", "alice", "secret", &text), 1003u);
    // While connected, a failed sign-in clears the password but keeps the token the session is
    // using.
    EXPECT_EQ(settings().readProtectedString("AuthToken", ""), "live-token");
    EXPECT_EQ(settings().readProtectedString("Password", "x"), "");

    ASSERT_EQ(api().disconnect(&text), 0u);
    EXPECT_EQ(api().validateUser("c1", "alice", "secret", &text), 1003u);
    // With no session, the same failure clears the token too.
    EXPECT_EQ(settings().readProtectedString("AuthToken", "x"), "");
}

TEST_F(ConnectionApiTest, SignInsFromManyThreadsRunOneAtATime)
{
    // Four threads making 50 sign-ins each give 200 calls that could overlap.
    std::vector<std::thread> callers;
    std::atomic<int> failures{0};
    for (int t = 0; t < 4; ++t)
        callers.emplace_back([&] {
            for (int i = 0; i < 50; ++i) {
                std::string text;
                if (api().validateUser("c1", "alice", "secret", &text) != 0)
                    ++failures;
            }
        });
    for (auto& caller : callers)
        caller.join();
    EXPECT_EQ(failures.load(), 0);
    // At most one caller was ever inside the engine's login at once.
    EXPECT_EQ(engine_.mostLoginsAtOnce.load(), 1);
}

TEST_F(ConnectionApiTest, AStatisticsThreadThatCannotStartTurnsIntoADisconnect)
{
    RefusingThreads refusing;
    // The default factory is restored right after connect, before any assertion that could return
    // early.
    platform::setThreadFactory(&refusing);
    std::string text;
    const uint32_t code = api().connect(&text);
    platform::setThreadFactory(nullptr);
    // The factory's error code 8 comes back as connect's result.
    EXPECT_EQ(code, 8u);
    EXPECT_EQ(text, "Can not start statics thread");
    EXPECT_EQ(api().step(), ConnectionStep::Disconnected);
    // The partly started session is torn down once.
    EXPECT_EQ(engine_.teardowns.load(), 1);
}

TEST_F(ConnectionApiTest, RasDisconnectWaitsTwoSecondsOnTheClock)
{
    test::VirtualClock clock;
    // With auto-advance on, a sleep ends by itself and moves the clock by its length, so
    // Disconnect does not block.
    clock.setAutoAdvance(true);
    test::ScopedClock installed(clock);
    std::string text;
    ASSERT_EQ(api().connect(&text), 0u);
    // The mode is switched after connecting, so Disconnect takes the path that waits on the clock.
    api().setModeForTests(ConnectionMode::Vcpe);
    const auto before = clock.now();
    EXPECT_EQ(api().disconnect(&text), 0u);
    EXPECT_EQ(clock.now() - before, platform::Millis(2000));
}

TEST_F(ConnectionApiTest, CallsAfterExitAreRefused)
{
    api().exit();
    std::string text;
    EXPECT_EQ(api().connect(&text), kErrorInvalidState);
    EXPECT_EQ(api().disconnect(&text), kErrorInvalidState);
    // Init after Exit is accepted again and returns 1, and connect then works.
    EXPECT_EQ(api().init(std::nullopt, std::nullopt), 1);
    EXPECT_EQ(api().connect(&text), 0u);
}

// Interface table fake: read hands back a copy of rows and returns error as the result code.
class TableWithRows final : public platform::InterfaceTable {
public:
    std::vector<platform::InterfaceRow> rows;
    uint32_t error = 0;
    uint32_t read(std::vector<platform::InterfaceRow>& out) override
    {
        out = rows;
        return error;
    }
};

TEST_F(ConnectionApiTest, CheckStatusInRasModeReadsTheLastRowNamedPexlin)
{
    TableWithRows table;
    platform::setInterfaceTable(&table);
    api().setModeForTests(ConnectionMode::Dcpe);
    int64_t sent = -1, received = -1;
    // An empty table gives result 0 and both counters set to 0, replacing the -1 start values.
    EXPECT_EQ(api().checkStatus(sent, received), 0);
    EXPECT_EQ(sent, 0);
    EXPECT_EQ(received, 0);

    // Two rows carry the same name. The later one (index 9) is used: its fourth field 5000000000
    // becomes received and its fifth field 300 becomes sent. The earlier row's 10 and 20 are
    // ignored.
    table.rows = {{"PEXLIN", 7, platform::kIfTypePpp, 10, 20},
                  {"eth0", 2, platform::kIfTypeEthernet, 1, 2},
                  {"PEXLIN", 9, platform::kIfTypePpp, 5000000000ull, 300}};
    EXPECT_EQ(api().checkStatus(sent, received), 1);
    EXPECT_EQ(sent, 300);
    // 5000000000 is above 2^32, so the count is carried in 64 bits.
    EXPECT_EQ(received, 5000000000);

    // A failing read gives result 0 and zero counters, and the error code is logged.
    table.error = 122;
    EXPECT_EQ(api().checkStatus(sent, received), 0);
    EXPECT_EQ(sent, 0);
    EXPECT_NE(logText().find("GetIfTable failed with error code 122"), std::string::npos);
    // Every check above is an EXPECT, so this restore is always reached.
    platform::setInterfaceTable(nullptr);
}

// Counter source whose flow read always fails with -5048 and zero counts.
class FailingFlow final : public LinkCounterSource {
public:
    uint32_t rasCounters(int64_t&, int64_t&, bool&) override { return 0; }
    int32_t flowCounters(int64_t& sent, int64_t& received) override
    {
        sent = received = 0;
        return -5048;
    }
};

TEST_F(ConnectionApiTest, CheckStatusInDatapathModeLogsTheDispatcherError)
{
    FailingFlow flow;
    // Without setModeForTests, checkStatus reads flow counters, as the expected dispatcher error
    // line shows.
    api().setCounterSource(&flow);
    int64_t sent = -1, received = -1;
    EXPECT_EQ(api().checkStatus(sent, received), 0);
    EXPECT_EQ(sent, 0);
    EXPECT_NE(logText().find("[ERROR] Dispatch get flow error(-5048)"), std::string::npos);
}

// A dispatcher reply with the sums and flags parseFlowReply is expected to give.
struct FlowCase {
    const char* reply;
    int64_t sent;
    int64_t received;
    bool notUp;
    bool found;
};

TEST(FlowReply, StateLinesSelectWhichTunnelLinesCount)
{
    // Tunnel columns map to sent and received. Under UP, every following tunnel line is added:
    // 10+5 = 15 and 20+7 = 27. Under CONNECTING only the first line counts, and under no State
    // line none do. In the mixed reply the line after DOWN adds 1,2 and the two after UP add 3,4
    // and 5,6, giving 9 and 12. A line cut short keeps the number it has. Sums clamp:
    // INT64_MAX+100 stays INT64_MAX, and -INT64_MAX-100 becomes INT64_MIN.
    const FlowCase cases[] = {
        {"State: UP\nTunnel(txbytes/rxbytes/txpkts/rxpkts): 10,20,1,2\n"
         "Tunnel(txbytes/rxbytes/txpkts/rxpkts): 5,7,1,1\n",
         15, 27, false, true},
        {"State: CONNECTING\nTunnel(txbytes/rxbytes/txpkts/rxpkts): 10,20\n"
         "Tunnel(txbytes/rxbytes/txpkts/rxpkts): 5,7\n",
         10, 20, true, true},
        {"Tunnel(txbytes/rxbytes/txpkts/rxpkts): 10,20\n", 0, 0, true, false},
        {"State: DOWN\nTunnel(txbytes/rxbytes/txpkts/rxpkts): 1,2\nState: UP\n"
         "Tunnel(txbytes/rxbytes/txpkts/rxpkts): 3,4\nTunnel(txbytes/rxbytes/txpkts/rxpkts): 5,6\n",
         9, 12, false, true},
        {"", 0, 0, true, false},
        {"State: UP\nTunnel(txbytes/rxbytes/txpkts/rxpkts): 12", 12, 0, false, true},  // cut short
        // Numbers whose sum passes the largest count stop there.
        {"State: UP\nTunnel(txbytes/rxbytes/txpkts/rxpkts): 9223372036854775807,-9223372036854775807\n"
         "Tunnel(txbytes/rxbytes/txpkts/rxpkts): 100,-100\n",
         INT64_MAX, INT64_MIN, false, true},
    };
    for (const auto& c : cases) {
        // Each case is parsed on its own, so no state carries over from one reply to the next.
        const FlowCounters counters = parseFlowReply(c.reply);
        EXPECT_EQ(counters.sent, c.sent) << c.reply;
        EXPECT_EQ(counters.received, c.received) << c.reply;
        EXPECT_EQ(counters.notUp, c.notUp) << c.reply;
        EXPECT_EQ(counters.found, c.found) << c.reply;
    }
}

}  // namespace
