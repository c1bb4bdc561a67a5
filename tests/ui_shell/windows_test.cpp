// The two top-level windows as the shell runs them: the login window's
// machine-wide test and relaunch notices, and both windows' reaction to a
// later start.
#include <gtest/gtest.h>

#include <QCoreApplication>

#include "core/client_log.h"
#include "core/settings_store.h"
#include "core/string_table.h"
#include "core/text.h"
#include "platform/message_target.h"
#include "tests/support/recording_window.h"
#include "tests/support/memory_hive.h"
#include "tests/support/scoped_env.h"
#include "tests/support/temp_folder.h"
#include "tests/ui_shell/qt_test_app.h"
#include "ui/shell/login_window.h"
#include "ui/shell/main_window.h"
#include "ui/shell/single_instance.h"

using namespace vt;
using namespace vt::ui;

namespace {

class WindowsTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        test::qtApp();
        test::loadShellStrings();
    }

    InstancePlaces places(const char* user) const
    {
        InstancePlaces places;
        places.userFolder = folder_.path() / user / "pexlin";
        places.machineLockFile = folder_.path() / ".veltrane-KVT_PEXLINevent.lock";
        return places;
    }

    QString promptText(CLoginDlg& login)
    {
        CDlgTopPrompt* prompt = login.topPrompt().current();
        return prompt ? prompt->text() : QStringLiteral("<none>");
    }

    test::TempFolder folder_;
    test::MemoryHive hive_;
    test::ScopedHive scopedHive_{hive_};
};

TEST_F(WindowsTest, LoginRefusedWhileAnotherUsersClientRuns)
{
    SingleInstance otherUser(places("other"));
    ASSERT_TRUE(otherUser.claimSession(""));
    ASSERT_TRUE(otherUser.holdMachineWide());

    SingleInstance mine(places("me"));
    ASSERT_TRUE(mine.claimSession(""));
    CLoginDlg login(mine, parseRelaunchSwitches(""));
    login.show();
    EXPECT_EQ(promptText(login), QString::fromStdString(*numberedText(1089)));
    login.topPrompt().close();
    EXPECT_FALSE(login.machineWideAllowed());  // every login start repeats the test
    EXPECT_EQ(promptText(login), QString::fromStdString(*numberedText(1089)));

    otherUser.release();
    EXPECT_TRUE(login.machineWideAllowed());
}

TEST_F(WindowsTest, RelaunchNoticeInTheTopPrompt)
{
    settings().writeInt("AgreePrivacyPolicy", 1);
    SingleInstance mine(places("me"));
    ASSERT_TRUE(mine.claimSession(""));
    struct Case {
        const char* commandLine;
        std::string shown;
    };
    for (const Case& c : {Case{"-logout -noprocess -name agent.exe", format(numberedText(1239)->c_str(), "agent.exe")},
                          Case{"-logout -invalidToken", *numberedText(221)},
                          Case{"-logout -bussiness_change -invalidAgentToken", *numberedText(218)}}) {
        CLoginDlg login(mine, parseRelaunchSwitches(c.commandLine));
        login.show();
        EXPECT_EQ(promptText(login), QString::fromStdString(c.shown)) << c.commandLine;
        EXPECT_EQ(login.topPrompt().current()->kind(), kPromptError);
    }
    CLoginDlg plain(mine, parseRelaunchSwitches(""));
    plain.show();
    EXPECT_FALSE(plain.topPrompt().isOpen());
}

// Records the log mirrored to the main window.
TEST_F(WindowsTest, LaterStartBringsEitherWindowBack)
{
    SingleInstance mine(places("me"));
    ASSERT_TRUE(mine.claimSession(""));
    CLoginDlg login(mine, parseRelaunchSwitches(""));
    login.showMinimized();
    login.hide();
    login.onActivationMessage();
    EXPECT_TRUE(login.isVisible());
    EXPECT_FALSE(login.isMinimized());

    test::ScopedEnv data("XDG_DATA_HOME", folder_.path().string());
    ClientLog::resetForTests();
    ClientLog::open();
    test::RecordingWindow mirror;
    ClientLog::attachMainWindow(&mirror);
    CMainDlg main;
    main.showMinimized();
    main.onActivationMessage();
    EXPECT_TRUE(main.isVisible());
    EXPECT_FALSE(main.isMinimized());
    ClientLog::detachMainWindow();
    ClientLog::resetForTests();
    ASSERT_EQ(mirror.received().size(), 1u);
    const std::string record = mirror.texts(kMsgLogRecord).at(0);
    EXPECT_NE(record.find("[INFO] Receive process message"), std::string::npos) << record;
}

}  // namespace
