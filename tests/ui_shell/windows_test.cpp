// The main window as the shell runs it: its reaction to a later start. The
// login window's own tests are in tests/ui_login.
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
#include "ui/shell/main_window.h"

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

    test::TempFolder folder_;
    test::MemoryHive hive_;
    test::ScopedHive scopedHive_{hive_};
};

// Records the log mirrored to the main window.
TEST_F(WindowsTest, LaterStartBringsTheMainWindowBack)
{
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
