// The real main window on the offscreen platform, over recorded services:
// its reaction to a later start, the close caption, the pages' controls
// and their accessible names, a log record reaching the timeline, and an
// accepted upgrade's order of leave and installer.
#include <gtest/gtest.h>

#include <QApplication>
#include <QCoreApplication>
#include <QLabel>
#include <QTimer>
#include <unistd.h>

#include <fstream>

#include "core/client_log.h"
#include "core/crypto.h"
#include "core/settings_store.h"
#include "platform/message_target.h"
#include "session/heartbeat.h"
#include "connection/connect_status.h"
#include "tests/support/debian_package.h"
#include "tests/support/file_text.h"
#include "tests/support/memory_hive.h"
#include "tests/support/recording_window.h"
#include "tests/support/scoped_env.h"
#include "tests/support/temp_folder.h"
#include "tests/support/wait.h"
#include "ui/dialogs/upgrade_dialog.h"
#include "tests/ui_shell/qt_test_app.h"
#include "ui/main/main_presenter.h"
#include "ui/main/main_tray.h"
#include "ui/main/main_upgrade.h"
#include "updates/upgrade_check.h"
#include "ui/main/main_window.h"
#include "ui/status/chronometer.h"
#include "ui/widgets/image_button.h"
#include "ui/widgets/super_list.h"

using namespace vt;
using namespace vt::ui;

namespace {

class MainWindowTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        test::qtApp();
        test::loadShellStrings();
    }
    // The windows' message targets go with deleteLater.
    void TearDown() override { QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete); }

    // Services that record the connects and never start a worker.
    static MainServices recorded(std::vector<int32_t>* connects)
    {
        MainServices services;
        services.startConnect = [connects](int32_t reason, uint32_t&) {
            connects->push_back(reason);
            return true;
        };
        services.startHeartbeat = [](uint32_t&) { return true; };
        return services;
    }

    test::TempFolder folder_;
    test::MemoryHive hive_;
    test::ScopedHive scopedHive_{hive_};
};

TEST_F(MainWindowTest, LaterStartBringsTheMainWindowBack)
{
    test::ScopedEnv data("XDG_DATA_HOME", folder_.path().string());
    ClientLog::resetForTests();
    ClientLog::open();
    test::RecordingWindow mirror;
    ClientLog::attachMainWindow(&mirror);
    std::vector<int32_t> connects;
    {
        CMainDlg main([&connects](const auto&) { return recorded(&connects); });
        main.onActivationMessage();
        EXPECT_TRUE(main.isVisible());
        EXPECT_FALSE(main.isMinimized());
        // The close caption only hides the window into the tray (where
        // there is none, as here, it minimises it).
        main.runCommand(CMainDlg::kCmdClose);
        EXPECT_TRUE(main.tray().available() ? !main.isVisible() : main.isMinimized());
        main.onActivationMessage();
        EXPECT_TRUE(main.isVisible());
        EXPECT_FALSE(main.isMinimized());
    }
    ClientLog::detachMainWindow();
    ClientLog::resetForTests();
    bool activation = false;
    for (const std::string& record : mirror.texts(kMsgLogRecord))
        activation = activation || record.find("[INFO] Receive process message") != std::string::npos;
    EXPECT_TRUE(activation);
}

TEST_F(MainWindowTest, EveryControlHasAnAccessibleNameAndThePagesShowTheirOwn)
{
    std::vector<int32_t> connects;
    CMainDlg main([&connects](const auto&) { return recorded(&connects); });
    main.show();
    for (CImageButton* button : main.findChildren<CImageButton*>())
        EXPECT_FALSE(button->accessibleName().isEmpty()) << button->commandId();
    for (QLabel* label : main.findChildren<QLabel*>()) {
        if (!label->text().isEmpty() || !label->pixmap().isNull()) {
            EXPECT_FALSE(label->accessibleName().isEmpty()) << label->text().toStdString();
        }
    }

    CImageButton* connect = main.commandButton(CMainDlg::kCmdConnect);
    ASSERT_NE(connect, nullptr);
    EXPECT_TRUE(connect->isVisible());
    EXPECT_EQ(connect->accessibleName(), QStringLiteral("Connect"));
    EXPECT_FALSE(main.commandButton(CMainDlg::kCmdQuit)->isVisible());
    main.runCommand(CMainDlg::kCmdPageAccount);
    EXPECT_FALSE(connect->isVisible());
    EXPECT_TRUE(main.commandButton(CMainDlg::kCmdQuit)->isVisible());
    EXPECT_FALSE(main.captionButton(kCaptionAbout)->isVisible());
    main.runCommand(CMainDlg::kCmdPageStatus);
    EXPECT_TRUE(main.captionButton(kCaptionAbout)->isVisible());

    // The button connects; the connected report shows the state and rates.
    main.runCommand(CMainDlg::kCmdConnect);
    EXPECT_EQ(connects, std::vector<int32_t>{0});
    EXPECT_EQ(connect->accessibleName(), QStringLiteral("Connecting"));
    main.messages().send(platform::Message{kMsgConnectionStatus, 0, {}});
    EXPECT_EQ(connect->accessibleName(), QStringLiteral("Disconnect"));
    EXPECT_TRUE(main.chronometer()->isVisible());
    EXPECT_EQ(main.rateLabel(1011)->text(), QStringLiteral("0.0"));
    EXPECT_EQ(main.rateLabel(1008)->accessibleName(), QStringLiteral("Rate received 0.0 Kbps"));

    // A log record reaches the timeline.
    main.messages().send(platform::Message{kMsgLogRecord, 0,
                                           std::string("2026-12-14 10:00:01 [INFO] Heartbeat started")});
    bool found = false;
    for (int row = 0; row < main.timelineList()->count(); ++row)
        found = found || main.timelineList()->textAt(row) == QStringLiteral("Heartbeat started");
    EXPECT_TRUE(found);
    main.presenter().onLeaveRestart(0);
}

TEST_F(MainWindowTest, TheAboutPagesUpgradeButtonTellsWhatTheCheckFound)
{
    ResetUpgradeStateForTests();
    std::vector<int32_t> connects;
    CMainDlg main([&connects](const auto&) { return recorded(&connects); });
    main.show();
    main.runCommand(CMainDlg::kCmdAbout);
    CImageButton* upgrade = main.commandButton(CMainUpgrade::kButtonId);
    ASSERT_NE(upgrade, nullptr);
    EXPECT_FALSE(upgrade->isVisible()) << "nothing to say before a check answered";

    // A check that got no understood reply.
    main.messages().send(platform::Message{kMsgUpgradeResult, 12029, {}});
    EXPECT_TRUE(upgrade->isVisible());
    EXPECT_EQ(upgrade->accessibleName(), QStringLiteral("Failed to check for upgrade"));
    EXPECT_FALSE(upgrade->isEnabled());

    // A reply without a newer version: no dialog, the latest version is said.
    UpgradeOffer offer;
    offer.info.currentVersion = offer.info.newVersion = "1.0.0";
    main.messages().send(platform::Message{kMsgUpgradeResult, 0, offer});
    EXPECT_EQ(upgrade->accessibleName(), QStringLiteral("You have the latest version"));
    EXPECT_FALSE(upgrade->isEnabled());
    EXPECT_EQ(*offer.answer, 0u);
    main.presenter().onLeaveRestart(0);
}

// An upgrade accepted in the main window, its verified installer already on
// disk: the window leaves the session with reason 2, and only the end of
// that leave hands the installer to the package installer (a stand-in
// pkexec first on PATH that records its arguments); then the window goes.
TEST_F(MainWindowTest, AnAcceptedUpgradeEndsTheSessionBeforeTheInstallerRuns)
{
    test::ScopedEnv data("XDG_DATA_HOME", folder_.path().string());
    ClientLog::resetForTests();
    ClientLog::open();
    ResetUpgradeStateForTests();
    test::TempFolder work;
    const std::filesystem::path made = test::buildDebianPackage(work.path(), test::DebianPackageSpec{});
    ASSERT_FALSE(made.empty());
    std::filesystem::create_directories(InstallerPath().parent_path());
    std::filesystem::copy_file(made, InstallerPath(), std::filesystem::copy_options::overwrite_existing);
    UpgradeOffer offer;
    offer.info.currentVersion = "1.0.0";
    offer.info.newVersion = "2.0.0";
    offer.info.newer = true;
    offer.info.fromMainWindow = true;
    offer.info.url = "https://127.0.0.1:1/unused.deb";
    ASSERT_TRUE(FileMd5(InstallerPath(), offer.info.checksum));

    test::TempFolder bin;
    const std::filesystem::path record = bin.path() / "pkexec.args";
    std::ofstream(bin.path() / "pkexec") << "#!/bin/sh\nprintf '%s\\n' \"$@\" > '" << record.string() << "'\n";
    std::filesystem::permissions(bin.path() / "pkexec", std::filesystem::perms::owner_all);
    test::ScopedEnv path("PATH", bin.path().string() + ":/usr/bin:/bin");

    std::vector<int32_t> connects, leaves;
    CMainDlg main([&](const auto&) {
        MainServices services = recorded(&connects);
        services.leave = [&leaves](int32_t reason, MainState) { leaves.push_back(reason); };
        return services;
    });
    main.show();
    QTimer::singleShot(0, &main, [] {
        auto* dialog = qobject_cast<CCheckUpgradeDlg*>(QApplication::activeModalWidget());
        if (!dialog) {
            ADD_FAILURE() << "no upgrade dialog";
            if (QApplication::activeModalWidget())
                QApplication::activeModalWidget()->close();
            return;
        }
        dialog->button(kUpgradeOk)->click();
    });
    main.messages().send(platform::Message{kMsgUpgradeResult, 0, offer});
    EXPECT_EQ(*offer.answer, 1u);
    ASSERT_TRUE(test::eventually([&] {
        QCoreApplication::processEvents();
        return !leaves.empty();
    })) << "the window did not leave the session";
    EXPECT_EQ(leaves, std::vector<int32_t>{2});
    EXPECT_FALSE(std::filesystem::exists(record)) << "the installer ran before the session had ended";
    EXPECT_TRUE(main.isVisible());

    main.presenter().onLeaveRestart(2);  // the leave worker's end
    ASSERT_TRUE(test::eventually([&] {
        QCoreApplication::processEvents();
        return !main.isVisible();
    })) << "the window stayed after the hand-over";
    const std::string args = test::readFile(record);  // the sealed copy, not the file on disk
    EXPECT_EQ(args.rfind("dpkg\n-i\n/proc/" + std::to_string(::getpid()) + "/fd/", 0), 0u) << args;
    ClientLog::resetForTests();
}

TEST_F(MainWindowTest, WithoutANotificationAreaTheWindowRunsWithoutATrayIcon)
{
    // The offscreen platform has no tray.
    CMainTray tray;
    EXPECT_FALSE(tray.available());
    tray.add(TrayLook{kIconConnected, "KVT PEXLIN Connected"});
    tray.showBalloon("KVT PEXLIN Connection interrupted");
    tray.remove();
    EXPECT_EQ(tray.look().icon, kIconConnected);

    // The close caption cannot hide the window where no tray would bring it
    // back: it stays minimised, reachable from the task list.
    std::vector<int32_t> connects;
    CMainDlg main([&connects](const auto&) { return recorded(&connects); });
    main.show();
    ASSERT_FALSE(main.tray().available());
    main.runCommand(CMainDlg::kCmdClose);
    QCoreApplication::processEvents();
    EXPECT_TRUE(main.isVisible());
    EXPECT_TRUE(main.isMinimized());
    main.onActivationMessage();  // a later start brings it back
    EXPECT_FALSE(main.isMinimized());
}

}  // namespace
