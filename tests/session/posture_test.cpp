// Posture rules: the expression evaluator by its precedence table, the
// rules a reply brings, and the 30-second check thread on virtual time.
#include <gtest/gtest.h>

#include <thread>
#include <vector>

#include "core/settings_store.h"
#include "platform/process_list.h"
#include "session/posture.h"
#include "tests/support/memory_hive.h"
#include "tests/support/recording_window.h"
#include "tests/support/virtual_clock.h"

namespace vt {
namespace {

// Names match without regard to case ("a" satisfies A, "av.EXE" satisfies AV.exe), and blanks
// around a name are dropped. The missing name reported is the operand that settled the result. For
// example, in "A && B && C" with A and C running, that is B.
TEST(ProcessExpression, EvaluatesByPrecedenceAndReportsTheMissingName)
{
    // invalid marks text outside the grammar. missing is checked only for valid expressions that
    // do not hold.
    struct Case {
        const char* expression;
        std::vector<std::string> running;
        bool holds;
        bool invalid;
        const char* missing;
    } cases[] = {
        {"A && (B || !C)", {"A", "B"}, true, false, ""},
        {"A && (B || !C)", {"a"}, true, false, ""},
        {"A && (B || !C)", {"B"}, false, false, "A"},
        {"AV.exe", {"av.EXE"}, true, false, ""},
        {"AV.exe", {}, false, false, "AV.exe"},
        {"  AV.exe ", {}, false, false, "AV.exe"},
        // "!" over "&&" over "||", left to right.
        {"A || B && C", {"A"}, true, false, ""},
        {"!A && B", {"B"}, true, false, "A"},
        {"!A || B", {"A"}, false, false, "B"},
        {"A && B && C", {"A", "C"}, false, false, "B"},
        // "&&" decides on a missing left side without looking right.
        {"(X && Y) && A", {"A"}, false, false, "X"},
        {"A || B", {}, false, false, "B"},
        // Without "&&" and "||" the whole text is one name.
        {"!A", {"A"}, false, false, "!A"},
        // Text outside the grammar.
        {"A && ", {"A"}, false, true, ""},
        {"&& A", {"A"}, false, true, ""},
        {"A && (B", {"A", "B"}, false, true, ""},
        {"A && B)", {"A", "B"}, false, true, ""},
        {"A (B) && C", {"A", "B", "C"}, false, true, ""},
        {"A && !(B) C", {"A", "C"}, false, true, ""},
        // A name may hold blanks inside.
        {"My App.exe && B", {"my app.exe", "B"}, true, false, ""},
        {"A && ()", {"A"}, false, true, ""},
        {"A && !!B", {"A"}, false, true, ""},
        {"A && B?", {"A", "B"}, false, true, ""},
        {"A && & B", {"A", "B"}, false, true, ""},
        {"", {}, false, true, ""},
    };
    for (const auto& c : cases) {
        const ExpressionResult result = evaluateProcessExpression(c.expression, c.running);
        EXPECT_EQ(result.holds, c.holds) << c.expression;
        EXPECT_EQ(result.invalid, c.invalid) << c.expression;
        if (!c.invalid && !c.holds) {
            EXPECT_EQ(result.missingProcess, c.missing) << c.expression;
        }
    }
}

// Returns whatever set() last stored. The mutex is needed because the posture thread takes
// snapshots while the test thread may call set().
class FakeProcesses final : public platform::ProcessList {
public:
    uint32_t snapshot(std::vector<std::string>& out) override
    {
        std::lock_guard lock(mutex);
        out = names;
        ++snapshots;
        return 0;
    }
    void set(std::vector<std::string> running)
    {
        std::lock_guard lock(mutex);
        names = std::move(running);
    }
    std::mutex mutex;
    std::vector<std::string> names;
    int snapshots = 0;
};

class Posture : public ::testing::Test {
protected:
    // Installs the fake as the process list for the test's lifetime; the destructor removes it
    // again.
    Posture() { platform::setProcessList(&processes); }
    ~Posture() override { platform::setProcessList(nullptr); }

    test::MemoryHive hive;
    test::ScopedHive scopedHive{hive};
    test::VirtualClock clock;
    test::ScopedClock scopedClock{clock};
    FakeProcesses processes;
    test::RecordingWindow target;
    // An auto-reset event handed to each checker.
    platform::Event postureEvent{platform::Event::Reset::Auto};
};

TEST_F(Posture, ThreadChecksEveryThirtySecondsAndReportsTheMissingProcess)
{
    processes.set({"agent.exe"});
    PostureChecker checker(postureEvent, &target);
    checker.applyRules(R"({"windowsProcessNameExpression":"Agent.exe","windowsVersionList":[]})");
    EXPECT_EQ(settings().readProtectedString("ProcessList"), "Agent.exe");
    // Waits until the checker's thread is sleeping on the virtual clock, so that the advances
    // below wake it.
    ASSERT_TRUE(clock.waitForSleepers(1));
    EXPECT_TRUE(checker.threadRunning());

    // The thread rereads the setting each pass: a changed rule applies at the next one.
    settings().writeProtectedString("ProcessList", "agent.exe && guard.exe");
    // 29999 ms pass with no report. The last millisecond completes 30 s, and that pass uses the
    // rewritten rule, where guard.exe is missing, so the thread reports and ends.
    clock.advance(platform::Millis(29999));
    EXPECT_TRUE(target.codes().empty());
    clock.advance(platform::Millis(1));
    EXPECT_TRUE(test::eventually([&] { return !checker.threadRunning(); })) << "the posture thread kept running";
    EXPECT_EQ(target.codes(), std::vector<int64_t>{kPostureProcessMissing});
    ASSERT_EQ(target.received().size(), 1u);
    EXPECT_EQ(target.received()[0].id, kMsgConnectionStatus);
    EXPECT_EQ(checker.missingProcessName(), "guard.exe");
}

TEST_F(Posture, InvalidRuleEndsTheThreadWithItsOwnCode)
{
    PostureChecker checker(postureEvent, &target);
    // The unbalanced parenthesis makes the rule invalid, which gets its own code instead of a
    // missing-process report.
    checker.applyRules(R"({"windowsProcessNameExpression":"a && (b","windowsVersionList":[]})");
    EXPECT_TRUE(test::eventually([&] { return !target.codes().empty(); })) << "the invalid rule was never reported";
    EXPECT_EQ(target.codes(), std::vector<int64_t>{kPostureExpressionInvalid});
}

TEST_F(Posture, EmptyRuleStopsTheThreadAndRepliesWithoutBothKeysChangeNothing)
{
    processes.set({"agent.exe"});
    PostureChecker checker(postureEvent, &target);
    // A reply without windowsVersionList is ignored: nothing is stored and no thread starts.
    checker.applyRules(R"({"windowsProcessNameExpression":"agent.exe"})");
    EXPECT_EQ(settings().readProtectedString("ProcessList"), "");
    EXPECT_FALSE(checker.threadRunning());

    checker.applyRules(R"({"windowsProcessNameExpression":"agent.exe","windowsVersionList":[]})");
    ASSERT_TRUE(clock.waitForSleepers(1));
    // An empty expression clears the stored rule and stops the running thread without sending a
    // report.
    checker.applyRules(R"({"windowsProcessNameExpression":"","windowsVersionList":[]})");
    EXPECT_TRUE(test::eventually([&] { return !checker.threadRunning(); })) << "the posture thread kept running";
    EXPECT_EQ(settings().readProtectedString("ProcessList"), "");
    EXPECT_TRUE(target.codes().empty());
}

TEST_F(Posture, NewVersionListIsTestedOnceAndAForeignOneIsReported)
{
    PostureChecker checker(postureEvent, &target);
    // An allowed-OS entry that this system cannot match.
    const std::string foreign = R"({"version":"no-such-os","edition":"","arch":""})";
    const std::string reply = R"({"windowsProcessNameExpression":"","windowsVersionList":[)" + foreign + "]}";
    checker.applyRules(reply);
    EXPECT_EQ(settings().readProtectedString("OsList"), foreign);
    EXPECT_EQ(target.codes(), std::vector<int64_t>{kPostureOsNotAllowed});

    // The list equals the stored one, so it is not tested again and the count stays at 1.
    checker.applyRules(reply);  // unchanged: not tested again
    EXPECT_EQ(target.codes().size(), 1u);

    // An empty list clears the stored OsList without a new report.
    checker.applyRules(R"({"windowsProcessNameExpression":"","windowsVersionList":[]})");
    EXPECT_EQ(settings().readProtectedString("OsList"), "");
    EXPECT_EQ(target.codes().size(), 1u);
}

}  // namespace
}  // namespace vt
