// Reading server actions out of a reply, and the tables of the disconnect
// and logout reasons.
#include <gtest/gtest.h>

#include "core/string_table.h"
#include "session/logout.h"
#include "session/server_actions.h"

using namespace vt;

namespace {

// Checks how server replies are read into action codes, and the fixed tables kept for each reason.
// BuildActionSequence turns a reply's actionDataList into a comma-separated string of codes.
// NextAction then takes one code at a time from that string and fetches the matching list element.
// ActionReason and RefusalStatus read from such elements and reasons. The logout cases check that
// PlanRestart, LogoutLogText and DisconnectLogType agree for each reason, including reasons past
// the known range. listOf wraps a comma-joined element string in a successful reply, so each case
// only writes its elements.
std::string listOf(const std::string& elements) { return R"({"code":0,"message":"OK","actionDataList":[)" + elements + "]}"; }

// One table row holds the reply text, a flag for whether every code is accepted or only the
// gateway's (1 and 4, per the cases), and the expected sequence. The name labels a failure.
struct SequenceCase {
    const char* name;
    std::string reply;
    bool allActions;
    const char* sequence;
};

TEST(ServerActions, BuildActionSequence)
{
    // The rows encode the ordering rules. A 1 replaces everything. A 4 drops any 2, 3 or 5,
    // whether they come before or after it. 2s keep their list order and come before 3 and 5. 3
    // and 5 are ordered by timestamp, and a tie puts 3 first. Any malformed reply gives an empty
    // sequence, even a truncated list that already held a 1.
    const SequenceCase cases[] = {
        {"4 drops the 2s around it", listOf(R"({"action":2},{"action":4},{"action":2})"), true, "4"},
        {"older 5 first", listOf(R"({"action":3,"timestamp":200},{"action":5,"timestamp":100})"), true, "5,3"},
        {"older 3 first", listOf(R"({"action":5,"timestamp":300},{"action":3,"timestamp":100})"), true, "3,5"},
        {"equal times", listOf(R"({"action":5,"timestamp":100},{"action":3,"timestamp":100})"), true, "3,5"},
        {"2s in order, switches last", listOf(R"({"action":3,"timestamp":1},{"action":2},{"action":2})"), true, "2,2,3"},
        {"single 5", listOf(R"({"action":5,"timestamp":9})"), true, "5"},
        {"1 wins at once", listOf(R"({"action":2},{"action":1},{"action":4})"), true, "1"},
        {"1 after 4", listOf(R"({"action":4},{"action":1})"), true, "1"},
        {"4 drops an earlier switch", listOf(R"({"action":3,"timestamp":1},{"action":4})"), true, "4"},
        {"gateway takes 1 and 4 only", listOf(R"({"action":2},{"action":3},{"action":5})"), false, ""},
        {"gateway sees 4", listOf(R"({"action":2},{"action":4})"), false, "4"},
        {"unknown and missing codes", listOf(R"({"action":9},{"type":"x"},{"action":"2"})"), true, ""},
        {"empty list", listOf(""), true, ""},
        {"no list", R"({"code":0,"message":"OK"})", true, ""},
        {"truncated list", R"({"actionDataList":[{"action":2},{"action":1)", true, ""},
        {"not JSON", "<html>busy</html>", true, ""},
    };
    // The case name is streamed into the failure message so that a failing row can be told apart.
    for (const auto& c : cases)
        EXPECT_EQ(BuildActionSequence(c.reply, c.allActions), c.sequence) << c.name;
}

TEST(ServerActions, NextActionWalksTheSequenceWithItsElements)
{
    const std::string reply =
        listOf(R"({"action":2,"callbackUrl":"http://a/x?y"},{"action":5,"timestamp":1},{"action":3,"timestamp":2,"type":"link down"})");
    // The sequence is built from the same reply that NextAction later searches for each code's
    // element.
    std::string sequence = BuildActionSequence(reply, true);
    ASSERT_EQ(sequence, "2,5,3");
    std::string element;
    // NextAction removes the leading code from sequence in place and copies the list element
    // carrying that code into element.
    EXPECT_EQ(NextAction(sequence, reply, element), 2);
    EXPECT_EQ(element, R"({"action":2,"callbackUrl":"http://a/x?y"})");
    EXPECT_EQ(NextAction(sequence, reply, element), 5);
    EXPECT_EQ(NextAction(sequence, reply, element), 3);
    EXPECT_NE(element.find("link down"), std::string::npos);
    // Once the sequence is used up, the call returns kNoAction and clears element, so the previous
    // code's element does not linger.
    EXPECT_EQ(NextAction(sequence, reply, element), kNoAction);
    EXPECT_TRUE(element.empty());

    // A code the list does not hold gives an empty element; a comma alone no code.
    std::string odd = "4";
    // The code comes from the sequence alone. 4 is returned even though the reply holds no such
    // element, and element is then empty.
    EXPECT_EQ(NextAction(odd, reply, element), 4);
    EXPECT_TRUE(element.empty());
    // A lone comma holds no code. The call yields kNoAction and still strips the comma, which
    // leaves sequence empty.
    odd = ",";
    EXPECT_EQ(NextAction(odd, reply, element), kNoAction);
    EXPECT_TRUE(odd.empty());
}

TEST(ServerActions, ReasonFollowsTheUiLanguage)
{
    // The reason is picked by a language suffix: Chinese selects reason_zh, English selects
    // reason_en.
    const std::string element = R"({"action":1,"reason_en":"Session ended","reason_zh":"会话结束"})";
    EXPECT_EQ(ActionReason(element, kLangChinese), "会话结束");
    EXPECT_EQ(ActionReason(element, kLangEnglish), "Session ended");
    // There is no fallback to the other language: a missing reason_en gives an empty string even
    // when reason_zh is present.
    EXPECT_EQ(ActionReason(R"({"action":1,"reason_zh":"x"})", kLangEnglish), "");
}

TEST(ServerActions, RefusalStatusByReason)
{
    // Pairs of reason and expected status. The unlisted reason -1 must give the same status as
    // reason 2.
    const std::pair<int32_t, uint32_t> cases[] = {{1, 24564}, {3, 24532}, {5, 24533}, {2, 24552}, {-1, 24552}};
    for (const auto& [reason, status] : cases)
        EXPECT_EQ(RefusalStatus(reason), status) << reason;
}

TEST(Logout, DisconnectLogTypes)
{
    // Indexed by reason, so expected[r] is the log type for reason r from 0 to 10. For example,
    // reason 8 gives 4.
    const int32_t expected[] = {1, 1, 3, 1, 1, 3, 2, 2, 4, 3, 1};
    for (int32_t reason = 0; reason <= 10; ++reason)
        EXPECT_EQ(DisconnectLogType(reason), expected[reason]) << reason;
}

struct RestartCase {
    int32_t reason;
    RestartPlan::Action action;
    std::vector<std::string> arguments;
    bool clearPassword;
    const char* logText;
};

TEST(Logout, RestartCommandLines)
{
    using A = RestartPlan::Action;
    // Each row fixes the full outcome for one reason: the action, the arguments for a relaunch,
    // whether the password is cleared, and the log text. Reasons 8 and 10 relaunch with no
    // arguments and no log text. Reasons 16 and -1 end with no log text.
    const RestartCase cases[] = {
        {0, A::End, {}, false, "Reason: tray exit"},
        {1, A::Relaunch, {"-logout"}, true, "Reason: logout"},
        {2, A::RunInstaller, {}, false, "Reason: upgrade"},
        {3, A::End, {}, false, "Reason: outer message"},
        {4, A::Relaunch, {"-logout", "-invalidToken"}, true, "Reason: UI token invalid"},
        {5, A::Stay, {}, false, "Reason: cancel connection"},
        {6, A::Relaunch, {"-logout", "-noprocess", "-name", "vpn agent.exe"}, false, "Reason: no checked process"},
        {7, A::Relaunch, {"-logout", "-changepass"}, true, "Reason: change password"},
        {8, A::Relaunch, {}, false, ""},
        {9, A::Relaunch, {"-logout", "-invalidexpress"}, false, "Reason: invalid process expression"},
        {10, A::Relaunch, {}, false, ""},
        {11, A::Relaunch, {"-logout", "-bussiness_change"}, false, "Reason: bussiness configration change"},
        {12, A::Relaunch, {"-logout", "-invalidVersion"}, false,
         "Reason: system version does not meet the requirements"},
        {13, A::Relaunch, {"-logout", "-invalidAgentToken"}, true, "Reason: agent token invalid"},
        {14, A::Relaunch, {"-logout", "-kickoff"}, true, "Reason: orch kick out"},
        {15, A::Relaunch, {"-logout", "-ldapChange"}, true, "Reason: LDAP configuration change"},
        {16, A::End, {}, false, ""},
        {-1, A::End, {}, false, ""},
    };
    for (const auto& c : cases) {
        // The executable name passed here shows up only for reason 6, where it follows -name.
        const RestartPlan plan = PlanRestart(c.reason, "vpn agent.exe");
        EXPECT_EQ(plan.action, c.action) << c.reason;
        EXPECT_EQ(plan.arguments, c.arguments) << c.reason;
        EXPECT_EQ(plan.clearPassword, c.clearPassword) << c.reason;
        EXPECT_EQ(LogoutLogText(c.reason), c.logText) << c.reason;
    }
    // The name stays one argument, even when it looks like a switch.
    EXPECT_EQ(PlanRestart(6, "-kickoff x").arguments.back(), "-kickoff x");
    // JoinArguments separates the arguments with single spaces. A name without spaces comes out
    // unchanged.
    EXPECT_EQ(JoinArguments(PlanRestart(6, "calc.exe").arguments), "-logout -noprocess -name calc.exe");
}

}  // namespace
