// The main window as the program builds it (CreateMainWindow) on the
// offscreen platform, over recorded connection work: the settings page
// fills page 1, its texts and its password change's results reach the
// window, and a failed connection goes through the failure presentation to
// the window's own steps: a silent retry first, then the text, the end of
// the attempt and the network-problem bar, whose Retry connects again; a
// connection that succeeds hides the bar.
#include <gtest/gtest.h>

#include <QApplication>
#include <QCoreApplication>

#include "connection/connect_status.h"
#include "connection/controller_state.h"
#include "diagnostics/connection_failure.h"
#include "tests/support/memory_hive.h"
#include "tests/support/scoped_env.h"
#include "tests/support/temp_folder.h"
#include "tests/ui_shell/qt_test_app.h"
#include "ui/main/main_presenter.h"
#include "ui/main/main_window.h"
#include "ui/main/main_wiring.h"
#include "ui/prompts/top_prompt.h"
#include "ui/settings/network_bar.h"
#include "ui/settings/settings_page.h"
#include "ui/widgets/image_button.h"

using namespace vt;
using namespace vt::ui;

namespace {

class MainWiringTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        test::qtApp();
        test::loadShellStrings();
        controllerState().resetForTests();
        failureMarks().leaving = false;
        failureMarks().retryFromBar = false;
    }
    void TearDown() override { controllerState().resetForTests(); }

    MainServices recordedServices()
    {
        MainServices services;
        services.startConnect = [this](int32_t reason, uint32_t&) {
            connects_.push_back(reason);
            return true;
        };
        services.startHeartbeat = [](uint32_t&) { return true; };
        services.disconnect = [this](int32_t reason) { disconnects_.push_back(reason); };
        return services;
    }

    std::unique_ptr<CMainDlg> wiredWindow()
    {
        MainWindowParts parts;
        parts.services = [this](const auto&) { return recordedServices(); };
        return CreateMainWindow(std::move(parts));
    }

    static void deliver() { QCoreApplication::processEvents(); }
    static QString shownPrompt(CMainDlg& window)
    {
        const CDlgTopPrompt* prompt = window.topPrompt().current();
        return prompt ? prompt->text() : QString();
    }

    test::TempFolder config_;
    test::ScopedEnv configHome_{"XDG_CONFIG_HOME", config_.path().string()};
    test::MemoryHive hive_;
    test::ScopedHive scopedHive_{hive_};
    std::vector<int32_t> connects_;
    std::vector<int32_t> disconnects_;
};

TEST_F(MainWiringTest, TheSettingsPageFillsPageOneAndItsRequestsReachTheWindow)
{
    std::unique_ptr<CMainDlg> window = wiredWindow();
    auto* page = window->findChild<CSubDlgSetting*>();
    ASSERT_NE(page, nullptr);
    window->runCommand(CMainDlg::kCmdPageSettings);
    EXPECT_EQ(window->presenter().look().page, kPageSettings);

    emit page->promptRequested(QStringLiteral("The new passwords differ"), kPromptError);
    EXPECT_EQ(shownPrompt(*window), QStringLiteral("The new passwords differ"));
    emit page->promptCloseRequested();
    EXPECT_FALSE(window->topPrompt().isOpen());

    // A refusal the window has no rule for shows the server's words, a
    // failure without words the system's text for its code.
    emit page->passwordChangeResult(400, QStringLiteral("400 The old password is wrong"));
    deliver();
    EXPECT_EQ(shownPrompt(*window), QStringLiteral("400 The old password is wrong"));
    emit page->passwordChangeResult(500, {});
    deliver();
    EXPECT_EQ(shownPrompt(*window), QString::fromStdString(PlatformErrorTextFor(500).shown));
    EXPECT_FALSE(shownPrompt(*window).isEmpty());
}

TEST_F(MainWiringTest, AFailedConnectIsRetriedThenShownWithTheBarWhoseRetryConnectsAgain)
{
    std::unique_ptr<CMainDlg> window = wiredWindow();
    auto* page = window->findChild<CSubDlgSetting*>();
    ASSERT_NE(page, nullptr);

    // The password change found no token: status 112, the first failure of
    // the series, retried without a word.
    emit page->connectionStatus(112);
    deliver();
    EXPECT_EQ(disconnects_, std::vector<int32_t>{1});
    EXPECT_FALSE(window->topPrompt().isOpen());

    // The second is shown and ends the attempt; the window is hidden, so the
    // bar comes up.
    window->messages().post(platform::Message{kMsgConnectionStatus, 4711, std::string("4711 The gateway is busy")});
    deliver();
    EXPECT_EQ(disconnects_, (std::vector<int32_t>{1, 5}));
    EXPECT_EQ(shownPrompt(*window), QStringLiteral("4711 The gateway is busy"));
    CDlgToolbar* bar = nullptr;
    for (QWidget* widget : QApplication::topLevelWidgets())
        if (auto* found = qobject_cast<CDlgToolbar*>(widget); found && found->isVisible())
            bar = found;
    ASSERT_NE(bar, nullptr);

    bar->retryButton()->click();
    deliver();
    EXPECT_EQ(connects_, std::vector<int32_t>{0});
    EXPECT_EQ(window->presenter().state(), MainState::Connecting);

    window->messages().post(platform::Message{kMsgConnectionStatus, status::kConnected, {}});
    deliver();
    EXPECT_EQ(window->presenter().state(), MainState::Connected);
    EXPECT_FALSE(bar->isVisible());
    EXPECT_FALSE(failureMarks().retryFromBar);
}

} // namespace
