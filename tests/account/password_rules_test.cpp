// The rules reply as the orchestrator writes it, and the check the forced
// page runs while the user types.
#include <gtest/gtest.h>

#include <string>

#include "account/password_rules.h"
#include "tests/orch/orch_test_env.h"
#include "tests/support/client_log_text.h"

namespace vt::test {
namespace {

TEST(PasswordRulesParse, ReadsEveryCompleteRuleWithItsEscapesUndone)
{
    // The first expression holds a quote-comma, slashes and a backslash
    // escape; the third object lacks its description; the reply is cut
    // before the last closing brace.
    const std::string reply =
        R"({"code":0,"confirmPwdSame":"The passwords differ","firstPwdRule":[)"
        R"({"pwdRegularStr":"^(?=.*[\",])\\d\/.{2,}$","clientName":"Quote or comma"},)"
        R"({"pwdRegularStr":"^.{8,}$","clientName":"At least 8"},)"
        R"({"pwdRegularStr":"^x$"},)"
        R"({"pwdRegularStr":"[A-Z]","clientName":"Capital")";
    const PasswordRules rules = ParsePasswordRules(reply);
    EXPECT_EQ(rules.confirmDiffers, "The passwords differ");
    ASSERT_EQ(rules.rules.size(), 3u);
    EXPECT_EQ(rules.rules[0].expression, R"(^(?=.*[",])\d/.{2,}$)");
    EXPECT_EQ(rules.rules[0].description, "Quote or comma");
    EXPECT_EQ(rules.rules[1].expression, "^.{8,}$");
    EXPECT_EQ(rules.rules[2].expression, "[A-Z]");
    EXPECT_EQ(rules.rules[2].description, "Capital");

    EXPECT_TRUE(ParsePasswordRules(R"({"code":0,"firstPwdRule":[]})").rules.empty());
    EXPECT_TRUE(ParsePasswordRules(R"({"code":0})").rules.empty());
}

TEST(PasswordRulesBody, CarriesTheLanguageOfTheWindows)
{
    EXPECT_EQ(PasswordRulesBody("10001", 2052), R"({"customerId":10001,"clientType":"windows","lang":"zh"})");
    EXPECT_EQ(PasswordRulesBody("10001", 1033), R"({"customerId":10001,"clientType":"windows","lang":"en"})");
}

TEST(PasswordRuleCheck, ShowsTheRightTextForWhatIsTyped)
{
    PasswordRules none;
    PasswordRules some;
    some.rules = {{"^.{8,}$", "At least 8"}, {".*[0-9].*", "A digit"}, {".*", "Anything"}};
    PasswordRules broken;
    broken.rules = {{"([", "Broken"}, {".*", "Anything"}};
    // The usual form of a rule: look-aheads at the start, then the length.
    PasswordRules aheads;
    aheads.rules = {{R"(^(?=.*\d)(?=.*[a-z])(?!.*\s)(?=.*[(\])]).{8,}$)", "Mixed"}};
    PasswordRules someWithConfirm = some;
    someWithConfirm.confirmDiffers = "Not the same";
    PasswordRules lenient;
    lenient.rules = {{".*", "Anything"}};

    struct Case {
        const char* name;
        const PasswordRules& rules;
        std::string password, confirmation;
        std::optional<std::string> text;  // nullopt: passes
        uint32_t number = 0;
    };
    const Case cases[] = {
        {"no rules, 64 characters", none, std::string(64, 'a'), "", std::nullopt},
        {"no rules, 65 characters", none, std::string(65, 'a'), "", "", kStrPasswordTooLong},
        {"no rules counts UTF-16 units, not bytes", none, std::string(62, 'a') + "\xF0\x9F\x98\x80", "", std::nullopt},
        {"with rules the length limit is theirs", lenient, std::string(80, 'a'), "", std::nullopt},
        {"the last failing rule wins", some, "short", "", "A digit"},
        {"one failing rule", some, "short1", "", "At least 8"},
        {"every rule kept", some, "long enough 1", "", std::nullopt},
        {"an expression that does not compile is not applied", broken, "anything", "", std::nullopt},
        {"look-aheads all kept", aheads, "abcdef1)", "", std::nullopt},
        {"a look-ahead missed", aheads, "abcdefg)", "", "Mixed"},
        {"a negative look-ahead hit", aheads, "abc def1)", "", "Mixed"},
        {"look-aheads kept, too short", aheads, "ab1)", "", "Mixed"},
        {"a bracket inside a class of a look-ahead", aheads, "abcdefg1", "", "Mixed"},
        {"confirmation differs: the reply's text", someWithConfirm, "long enough 1", "other", "Not the same"},
        {"confirmation differs: string 1411", lenient, "abc", "abd", "", kStrConfirmDiffers},
        {"an empty confirmation is not checked", lenient, "abc", "", std::nullopt},
        {"same confirmation passes", lenient, "abc", "abc", std::nullopt},
    };
    for (const Case& c : cases) {
        const auto verdict = CheckNewPassword(c.rules, c.password, c.confirmation);
        if (!c.text) {
            EXPECT_FALSE(verdict.has_value()) << c.name << ": " << verdict->text;
            continue;
        }
        ASSERT_TRUE(verdict.has_value()) << c.name;
        EXPECT_EQ(verdict->text, *c.text) << c.name;
        EXPECT_EQ(verdict->stringNumber, c.number) << c.name;
    }
}

TEST(PasswordRuleCheck, AServerExpressionCannotStallTheCheck)
{
    OrchTestEnv env;
    // Nested repetition takes a back-tracking engine exponential time on a
    // long run that fails at its end; this engine has no back-tracking, so
    // the check is linear by construction and simply answers.
    PasswordRules catastrophic;
    catastrophic.rules = {{"^(a+)+$", "Only a"}, {"^(?=(a|aa)+$).*$", "Only a, again"}};
    const std::string password = std::string(50000, 'a') + "!";
    const auto verdict = CheckNewPassword(catastrophic, password, "");
    ASSERT_TRUE(verdict.has_value());
    EXPECT_EQ(verdict->text, "Only a, again");
    EXPECT_FALSE(CheckNewPassword(catastrophic, std::string(50000, 'a'), "").has_value());

    // What needs back-tracking by nature (a back-reference, a look-behind)
    // is not evaluated: the rule is skipped and said once, however often
    // the person types.
    PasswordRules unusable;
    // A look-ahead before a top-level alternative is not taken apart (it
    // belongs to the first alternative only).
    unusable.rules = {{R"(^(a+)\1$)", "Twice"}, {"(?<=a)b", "After a"}, {"^(?=x)y|ab", "Alternative"},
                      {"^.{3,}$", "Three"}};
    for (int keystroke = 0; keystroke < 3; ++keystroke) {
        const auto typed = CheckNewPassword(unusable, "ab", "");
        ASSERT_TRUE(typed.has_value());
        EXPECT_EQ(typed->text, "Three");
    }
    EXPECT_EQ(test::clientLogCount(R"(The password rule is skipped: it cannot be evaluated)"), 3u);
    EXPECT_EQ(test::clientLogCount(R"(^(a+)\1$)"), 1u);
}

}  // namespace
}  // namespace vt::test
