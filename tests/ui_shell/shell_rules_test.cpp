// Rules of the shell that need no window: the relaunch switches and the
// notices they give, the UI language of a locale, the command line of a
// start and the quoting of the desktop entry's Exec line.
#include <gtest/gtest.h>

#include "core/settings_store.h"
#include "core/string_table.h"
#include "core/text.h"
#include "tests/support/memory_hive.h"
#include "tests/support/scoped_env.h"
#include "tests/ui_shell/qt_test_app.h"
#include "ui/shell/desktop_registration.h"
#include "ui/shell/relaunch_notice.h"
#include "ui/shell/relaunch_switches.h"
#include "ui/shell/ui_language.h"

using namespace vt;
using namespace vt::ui;

namespace {

// The fields parseRelaunchSwitches should produce for one command line.
struct SwitchCase {
    const char* commandLine;
    RelaunchNotice notice;
    const char* processName;
    bool logout;
    uint32_t tokenString;
};

class RelaunchSwitchTest : public ::testing::TestWithParam<SwitchCase> {};

TEST_P(RelaunchSwitchTest, Parse)
{
    const SwitchCase& c = GetParam();
    const RelaunchSwitches parsed = parseRelaunchSwitches(c.commandLine);
    // The command line is kept whole, exactly as given.
    EXPECT_EQ(parsed.commandLine, c.commandLine);
    EXPECT_EQ(parsed.notice, c.notice);
    EXPECT_EQ(parsed.processName, c.processName);
    EXPECT_EQ(parsed.logout, c.logout);
    EXPECT_EQ(parsed.tokenNoticeString, c.tokenString);
}

// -name takes the rest of the line, blanks included, and gives an empty name when nothing follows
// it. A notice does not need -logout, as the -invalidVersion -noUkey case shows. The token texts
// (221, 218) come alongside any notice. A line starting with the redirect scheme in any case is
// ignored whole. A line that starts with -logout is still read, but a token switch that appears
// after a redirect address in it is not.
INSTANTIATE_TEST_SUITE_P(
    Switches, RelaunchSwitchTest,
    ::testing::Values(
        SwitchCase{"", RelaunchNotice::None, "", false, 0},
        SwitchCase{"-logout", RelaunchNotice::None, "", true, 0},
        SwitchCase{"-logout -noprocess -name vpn agent.exe", RelaunchNotice::NoProcess, "vpn agent.exe", true, 0},
        SwitchCase{"-logout -noprocess -name ", RelaunchNotice::NoProcess, "", true, 0},
        SwitchCase{"-logout -invalidexpress", RelaunchNotice::InvalidExpression, "", true, 0},
        SwitchCase{"-logout -noUkey", RelaunchNotice::NoUkey, "", true, 0},
        SwitchCase{"-logout -bussiness_change", RelaunchNotice::BusinessChange, "", true, 0},
        SwitchCase{"-logout -invalidVersion", RelaunchNotice::InvalidVersion, "", true, 0},
        // The list is ordered: the first match wins.
        SwitchCase{"-invalidVersion -noUkey", RelaunchNotice::NoUkey, "", false, 0},
        SwitchCase{"-logout -invalidToken", RelaunchNotice::None, "", true, 221},
        SwitchCase{"-logout -invalidAgentToken", RelaunchNotice::None, "", true, 218},
        SwitchCase{"-logout -noprocess -invalidToken -name x", RelaunchNotice::NoProcess, "x", true, 221},
        // Case-sensitive substring tests.
        SwitchCase{"-LOGOUT -NOPROCESS -invalidtoken", RelaunchNotice::None, "", false, 0},
        // A browser redirect's text comes from outside: never read for switches.
        SwitchCase{"com.pexlin://redirect?code=1&x=-logout-noprocess-invalidToken", RelaunchNotice::None, "", false, 0},
        SwitchCase{"COM.PEXLIN://redirect?-logout", RelaunchNotice::None, "", false, 0},
        SwitchCase{"-logout com.pexlin://redirect?x=-invalidAgentToken", RelaunchNotice::None, "", true, 0}));

class RelaunchNoticeTest : public ::testing::Test {
protected:
    // Each test gets the shell texts and an in-memory hive behind settings(). Because hive_ is
    // declared first, it is built before scoped_ and destroyed after it.
    void SetUp() override { test::loadShellStrings(); }
    test::MemoryHive hive_;
    test::ScopedHive scoped_{hive_};
};

TEST_F(RelaunchNoticeTest, NoticesFollowTheSwitches)
{
    // Text 1239 is used as a format filled with the process name.
    const std::string missing = format(numberedText(1239)->c_str(), "vpn agent.exe");
    struct Case {
        const char* commandLine;
        int agreed;
        std::vector<std::string> texts;
    };
    for (const Case& c : {
             // A -noUkey notice comes before the token notice, and agreed is passed with the
             // values 0, 1 and 2.
             Case{"-logout -noprocess -name vpn agent.exe", 1, {missing}},
             Case{"-logout -invalidToken", 1, {*numberedText(221)}},
             Case{"-logout -noUkey -invalidAgentToken", 1, {*numberedText(1464), *numberedText(218)}},
             // Before the privacy policy is accepted only the token notice is given.
             Case{"-logout -noUkey -invalidAgentToken", 0, {*numberedText(218)}},
             Case{"-logout -noprocess -name x", 2, {}},
             Case{"-logout", 1, {}},
         }) {
        EXPECT_EQ(relaunchNoticeTexts(parseRelaunchSwitches(c.commandLine), c.agreed), c.texts) << c.commandLine;
    }
}

TEST_F(RelaunchNoticeTest, ProcessNameIsNeverAFormat)
{
    // The format directives in the name appear literally in the notice, so the name is passed as
    // an argument and never used as the format.
    const auto texts = relaunchNoticeTexts(parseRelaunchSwitches("-logout -noprocess -name %s%n%x"), 1);
    ASSERT_EQ(texts.size(), 1u);
    EXPECT_NE(texts[0].find("%s%n%x"), std::string::npos);
}

TEST_F(RelaunchNoticeTest, OsNoticeOnlyWhileTheListRefusesThisMachine)
{
    const auto switches = parseRelaunchSwitches("-logout -invalidVersion");
    settings().writeProtectedString("OsList", "");  // an empty list admits every machine
    EXPECT_TRUE(relaunchNoticeTexts(switches, 1).empty());
    // A list naming a version no host has refuses this machine, so the notice appears.
    settings().writeProtectedString("OsList", R"({"version":"nothing-like-this-host"})");
    const auto texts = relaunchNoticeTexts(switches, 1);
    ASSERT_EQ(texts.size(), 1u);
    // The notice mentions "64" on a build with 8-byte pointers and "32" otherwise.
    EXPECT_NE(texts[0].find(sizeof(void*) == 8 ? "64" : "32"), std::string::npos) << texts[0];
}

TEST(UiLanguageTest, ChineseLocalesGive2052)
{
    struct Case {
        const char* locale;
        uint32_t id;
    };
    // Every zh variant, zh_TW included, gives 2052. English, C and the unknown xx_YY give 1033,
    // while the German locale gets 0x0407, so not every other locale falls back to 1033.
    for (const Case& c : {Case{"zh_CN.UTF-8", 2052}, Case{"zh", 2052}, Case{"zh_TW.UTF-8", 2052}, Case{"zh-Hans", 2052},
                          Case{"zh_SG", 2052}, Case{"en_US.UTF-8", 1033}, Case{"C", 1033}, Case{"xx_YY", 1033},
                          Case{"de_DE@euro", 0x0407}}) {
        test::ScopedEnv env;
        // LC_ALL is set for each case through a ScopedEnv made for that round.
        env.set("LC_ALL", std::string(c.locale));
        EXPECT_EQ(userUiLanguage(), c.id) << c.locale;
    }
    // The pair form maps "CN" with 0x0804 to 2052, and an empty text with 0 to 1033.
    EXPECT_EQ(uiLanguageOf({"CN", 0x0804}), 2052u);
    EXPECT_EQ(uiLanguageOf({"", 0}), 1033u);
}

TEST(CommandLineTest, ArgumentsJoinedWithoutTheProgramName)
{
    const char* argv[] = {"/opt/veltrane", "-logout", "-noprocess", "-name", "my agent", nullptr};
    // argc 5 skips the program name and joins the other four arguments with single blanks, so "my
    // agent" ends up as two words in the text. argc 1 gives an empty line.
    EXPECT_EQ(commandLineText(5, argv), "-logout -noprocess -name my agent");
    EXPECT_EQ(commandLineText(1, argv), "");
    // Reading the switches from argv keeps "my agent" whole as the process name.
    const RelaunchSwitches own = parseRelaunchArguments(5, argv);
    EXPECT_EQ(own.notice, RelaunchNotice::NoProcess);
    EXPECT_EQ(own.processName, "my agent");

    // A redirect address is one argument, spaces and all: nothing in it is a switch.
    const char* redirect[] = {"/opt/veltrane", "com.pexlin://redirect?code=1& -logout -noprocess -name x", nullptr};
    const RelaunchSwitches fromAddress = parseRelaunchArguments(2, redirect);
    EXPECT_FALSE(fromAddress.logout);
    EXPECT_EQ(fromAddress.notice, RelaunchNotice::None);
    EXPECT_EQ(fromAddress.processName, "");
    EXPECT_EQ(fromAddress.commandLine, redirect[1]);  // kept whole for the redirect's hand-over
}

TEST(DesktopEntryTest, ExecArgumentQuoting)
{
    struct Case {
        const char* path;
        const char* quoted;
    };
    // Bare where nothing needs quoting: xdg-open's generic opener runs the
    // first word of the line as it stands.
    for (const Case& c : {Case{"/usr/bin/veltrane", "/usr/bin/veltrane"},
                          Case{"/opt/100%/v", "/opt/100%%/v"},
                          Case{"/opt/~user/v", R"("/opt/~user/v")"},
                          Case{"/opt/My Apps/veltrane", R"("/opt/My Apps/veltrane")"},
                          Case{"/opt/$HOME`id`/v", R"("/opt/\\$HOME\\`id\\`/v")"},
                          Case{"/opt/a\"b/v", R"("/opt/a\\"b/v")"},
                          Case{"/opt/back\\slash/v", R"("/opt/back\\\\slash/v")"},
                          Case{"/opt/50%off/it's", R"("/opt/50%%off/it's")"}}) {
        EXPECT_EQ(quoteExecArgument(c.path).value_or("<none>"), c.quoted) << c.path;
    }
    // A newline or a tab cannot be written in the Exec line, so these paths are refused.
    EXPECT_FALSE(quoteExecArgument("/opt/new\nline").has_value());
    EXPECT_FALSE(quoteExecArgument("/opt/tab\there").has_value());
}

TEST(DesktopEntryTest, TemplateGetsTheQuotedProgram)
{
    // @EXEC@ is replaced by the quoted program path, and the %u after it is kept.
    const auto entry = renderDesktopEntry("[Desktop Entry]\nExec=@EXEC@ %u\nMimeType=x-scheme-handler/com.pexlin;\n",
                                          "/opt/My Apps/veltrane");
    ASSERT_TRUE(entry.has_value());
    EXPECT_EQ(*entry, "[Desktop Entry]\nExec=\"/opt/My Apps/veltrane\" %u\nMimeType=x-scheme-handler/com.pexlin;\n");
    // A template without @EXEC@ is refused, and so is an empty program path.
    EXPECT_FALSE(renderDesktopEntry("[Desktop Entry]\nExec=veltrane\n", "/opt/v").has_value());
    EXPECT_FALSE(renderDesktopEntry("Exec=@EXEC@", "").has_value());
}

TEST(ShellStringsTest, EveryNumberTheShellUsesHasBothTexts)
{
    // The shell area files are read directly rather than merged, so each language file must hold
    // every number on its own.
    const auto folder = std::filesystem::path(VT_SOURCE_DIR) / "res" / "strings";
    const StringTable english = StringTable::load(folder / "en-shell.tsv");
    const StringTable chinese = StringTable::load(folder / "zh_CN-shell.tsv");
    for (uint32_t number : {1089u, 1239u, 1283u, 1464u, 1466u, 1268u, 221u, 218u, 1640u, 354u, 355u, 192u, 238u,
                            1244u, 1376u, 1610u, 1644u, 1645u, 1121u, 578u, 227u, 229u, 228u, 231u, 1324u, 1325u,
                            1317u, 1318u, 164u, 1319u, 1370u, 576u, 1247u}) {
        EXPECT_TRUE(english.find(number).has_value()) << number;
        EXPECT_TRUE(chinese.find(number).has_value()) << number;
    }
    // Formats take the arguments their callers pass.
    EXPECT_EQ(english.find(1239)->find("%s"), english.find(1239)->rfind('%'));
    EXPECT_NE(english.find(1268)->find("%s"), std::string::npos);
    EXPECT_NE(english.find(1268)->find("%d"), std::string::npos);
    // Text 1121 takes the unsigned code that repairOfferText passes it.
    EXPECT_NE(english.find(1121)->find("%u"), std::string::npos);
    EXPECT_NE(english.find(238)->find("%s"), std::string::npos);
}

}  // namespace
