// The login window's upgrade hand-over end to end: the real upgrade check
// against orchsim sends its offer, the hand-over answers it through
// scripted dialogs (the download dialog's own presenter polls the real
// download), and the verified installer goes to a fake package installer
// on PATH that records its arguments.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <atomic>
#include <fstream>
#include <thread>

#include "platform/thread.h"
#include "tests/support/file_text.h"
#include "tests/support/scoped_env.h"
#include "tests/support/temp_folder.h"
#include "tests/support/wait.h"
#include "tests/updates/updates_test_env.h"
#include "ui/dialogs/upgrade_handover_flow.h"

using namespace vt;
using namespace vt::ui;

namespace {

constexpr const char* kHandoverOffer = R"({"upgrade":{"version":"2.0.0","minVersion":"1.0.0",
    "releaseNoteEn":"Fixes","content":"installer bytes 2.0.0"}})";

// The dialogs as a user answers them, through their own presenters: the
// upgrade dialog's command is scripted (its save may be made to fail); the
// download dialog either waits for its presenter to end it (polling the
// real download) or is cancelled at once.
class ScriptedDialogs final : public UpgradeDialogs {
public:
    int upgradeCommand = kUpgradeOk;
    std::optional<SaveOutcome> failedSave;
    bool cancelDownload = false;
    int upgradeShown = 0, downloadShown = 0;

    UpgradeChoice showUpgrade(const UpgradeInfo& info) override
    {
        ++upgradeShown;
        UpgradePresenter presenter(info);
        const int result = presenter.choose(upgradeCommand);
        return UpgradeChoice{result, failedSave.value_or(presenter.save())};
    }
    DownloadEnd showDownload(const DownloadSource& source, const UpgradeInfo& info) override
    {
        ++downloadShown;
        DownloadPresenter presenter(source, info.newVersion, info.force);
        DownloadEnd end;
        if (cancelDownload) {
            end.result = presenter.cancel();
            end.cancelledByUser = true;
            return end;
        }
        std::optional<int> result;
        if (!test::eventually([&] { return (result = presenter.tick()).has_value(); }))
            ADD_FAILURE() << "the download dialog never ended";
        end.result = result.value_or(2);
        return end;
    }
};

class RefusingThreadFactory final : public platform::ThreadFactory {
public:
    std::unique_ptr<platform::Thread> start(const std::string&, std::function<uint32_t()>, uint32_t& error) override
    {
        error = 8;
        return nullptr;
    }
};

class UpgradeHandoverTest : public test::OrchsimUpdatesTest {
protected:
    // Runs the real check; the window's handler is the hand-over.
    HandoverAnswer check(const std::string& clientVersion = "1.5.0")
    {
        HandoverAnswer answer;
        answerOffers(window_, [&](const UpgradeInfo& info) {
            answer = flow_.handle(&info, [this] { ++dialogsAnnounced_; });
            return answer.answer;
        });
        UpgradeRequest request;
        request.authUrl = orchsim().authUrl();
        request.clientVersion = clientVersion;
        request.customerId = "10001";
        request.window = &window_;
        request.reportErrors = true;
        EXPECT_EQ(CheckForUpgrade(request), answer.answer);
        return answer;
    }
    std::string installerBytes() const { return test::readFile(InstallerPath()); }

    test::RecordingWindow window_;
    ScriptedDialogs dialogs_;
    UpgradeHandoverFlow flow_{dialogs_};
    int dialogsAnnounced_ = 0;
};

TEST_F(UpgradeHandoverTest, AcceptDownloadsVerifiesAndStartsTheInstallerTimerThenUsesTheFileOnDisk)
{
    ASSERT_TRUE(orchsim().patchScenario(kHandoverOffer));
    const HandoverAnswer first = check();
    EXPECT_EQ(first.answer, 1u);
    EXPECT_TRUE(first.startInstallerTimer);
    EXPECT_EQ(first.message, "");
    EXPECT_EQ(dialogsAnnounced_, 1);
    EXPECT_EQ(dialogs_.downloadShown, 1);
    EXPECT_EQ(installerBytes(), "installer bytes 2.0.0");
    EXPECT_EQ(requestsTo("/static/upgrade/").size(), 1u);
    for (const char* line : {"Show upgrade dialog", "Click OK", "Download the installer", "Download dialog click OK",
                             "Set timer to update"})
        EXPECT_NE(env_.logText().find(line), std::string::npos) << line;

    // Accepted again: the verified file on disk is used, nothing is fetched.
    ASSERT_TRUE(orchsim().clearJournal());
    const HandoverAnswer again = check();
    EXPECT_TRUE(again.startInstallerTimer);
    EXPECT_EQ(dialogs_.downloadShown, 1);
    EXPECT_TRUE(requestsTo("/static/upgrade/").empty());
}

TEST_F(UpgradeHandoverTest, FailedOrDamagedDownloadsEndTheLoginWithTheirText)
{
    struct Case {
        std::string patch;
        std::string fault;
        std::string message;
    };
    for (const Case& c :
         {Case{R"({"upgrade":{"checksum":"0123456789abcdef0123456789abcdef"}})", "",
               "The downloaded installer is damaged, please try again"},
          Case{"{}", R"({"path":"/static/upgrade/*","status":404})",
               "Failed to download the installer, error code: 404"},
          Case{"{}", R"({"path":"/static/upgrade/*","reset":true})", "Failed to download the installer, error code: "}}) {
        SCOPED_TRACE(c.message);
        ASSERT_TRUE(orchsim().reset());
        ASSERT_TRUE(orchsim().patchScenario(kHandoverOffer));
        ASSERT_TRUE(orchsim().patchScenario(c.patch));
        if (!c.fault.empty()) {
            ASSERT_TRUE(orchsim().addFault(c.fault)) << orchsim().lastError();
        }
        std::filesystem::remove(InstallerPath());
        const HandoverAnswer answer = check();
        EXPECT_EQ(answer.answer, 1u);
        EXPECT_FALSE(answer.startInstallerTimer);
        EXPECT_EQ(answer.message.rfind(c.message, 0), 0u) << answer.message;
    }
}

TEST_F(UpgradeHandoverTest, CancelledDownloadLetsTheLoginGoOn)
{
    ASSERT_TRUE(orchsim().patchScenario(kHandoverOffer));
    dialogs_.cancelDownload = true;
    const HandoverAnswer answer = check();
    EXPECT_EQ(answer.answer, 0u);
    EXPECT_FALSE(answer.startInstallerTimer);
    EXPECT_EQ(answer.message, "");
}

TEST_F(UpgradeHandoverTest, ClosingTheWindowStopsADownloadThatGoesOnAfterCancel)
{
    ASSERT_TRUE(orchsim().patchScenario(kHandoverOffer));
    // The installer's reply is held far longer than the wait below.
    ASSERT_TRUE(orchsim().addFault(R"({"path":"/static/upgrade/*","delayMs":600000})")) << orchsim().lastError();
    ScriptedDialogs dialogs;
    dialogs.cancelDownload = true;
    auto flow = std::make_unique<UpgradeHandoverFlow>(dialogs);
    answerOffers(window_, [&](const UpgradeInfo& info) { return flow->handle(&info).answer; });
    UpgradeRequest request;
    request.authUrl = orchsim().authUrl();
    request.clientVersion = "1.5.0";
    request.customerId = "10001";
    request.window = &window_;
    EXPECT_EQ(CheckForUpgrade(request), 0u);  // cancelled: the login goes on
    ASSERT_TRUE(test::eventually([&] { return flow->client().busy(); })) << "the download never began";

    std::atomic<bool> closed{false};
    std::thread closing([&] {
        flow.reset();  // the window closes: cancel flag, then the worker is joined
        closed = true;
    });
    const bool stopped = test::eventually([&] { return closed.load(); });
    if (!stopped)
        orchsim().clearFaults();  // release the held reply so that the thread can end
    closing.join();
    EXPECT_TRUE(stopped) << "closing waited for the whole download";
}

TEST_F(UpgradeHandoverTest, LaterOrSkipEndTheAttemptAndTheSameVersionIsNotOfferedAgain)
{
    ASSERT_TRUE(orchsim().patchScenario(kHandoverOffer));
    // Each choice for a version of its own, so that the first does not hide the second.
    for (const auto& [command, version] : {std::pair{kUpgradeLaterButton, "2.0.0"}, std::pair{kUpgradeSkipButton, "2.1.0"}}) {
        SCOPED_TRACE(command);
        ASSERT_TRUE(orchsim().patchScenario(std::string(R"({"upgrade":{"version":")") + version + "\"}}"));
        ResetUpgradeStateForTests();
        dialogs_.upgradeShown = dialogsAnnounced_ = 0;
        dialogs_.upgradeCommand = command;
        const HandoverAnswer chosen = check();
        EXPECT_EQ(chosen.answer, 1u);
        EXPECT_EQ(chosen.message, "");
        EXPECT_EQ(dialogs_.downloadShown, 0);

        // The same process checks again: the decision keeps the dialog closed.
        EXPECT_EQ(check().answer, 0u);
        EXPECT_EQ(dialogs_.upgradeShown, 1);
        EXPECT_EQ(dialogsAnnounced_, 1);
    }
    EXPECT_NE(env_.logText().find("Click cancel"), std::string::npos);
}

TEST_F(UpgradeHandoverTest, AFailedSaveOfTheChoiceIsShown)
{
    ASSERT_TRUE(orchsim().patchScenario(kHandoverOffer));
    dialogs_.upgradeCommand = kUpgradeLaterButton;
    dialogs_.failedSave = SaveOutcome{false, 5};
    const HandoverAnswer later = check();
    EXPECT_EQ(later.answer, 1u);
    EXPECT_EQ(later.message, "Failed to save the setting, error code: 5");
}

TEST_F(UpgradeHandoverTest, NothingToOfferOrAWorkerThatCannotStart)
{
    ASSERT_TRUE(orchsim().patchScenario(kHandoverOffer));
    EXPECT_EQ(check("2.0.0").answer, 0u);  // up to date
    EXPECT_EQ(flow_.handle(nullptr).answer, 0u);
    EXPECT_EQ(dialogs_.upgradeShown, 0);

    RefusingThreadFactory refusing;
    platform::setThreadFactory(&refusing);
    const HandoverAnswer answer = check();
    platform::setThreadFactory(nullptr);
    EXPECT_EQ(answer.answer, 1u);
    EXPECT_EQ(answer.message, "Failed to start the operation");
    EXPECT_EQ(dialogs_.downloadShown, 0);
}

class InstallerHandOffTest : public UpgradeHandoverTest {
protected:
    void SetUp() override
    {
        UpgradeHandoverTest::SetUp();
        path_.set("PATH", bin_.path().string());
    }
    void fakePkexec(int status)
    {
        const auto script = bin_.path() / "pkexec";
        std::ofstream(script) << "#!/bin/sh\nprintf '%s\\n' \"$@\" > '" << record().string() << "'\nexit " << status << "\n";
        ::chmod(script.c_str(), 0700);
    }
    std::filesystem::path record() const { return bin_.path() / "pkexec.args"; }

    test::TempFolder bin_;
    test::ScopedEnv path_;
};

TEST_F(InstallerHandOffTest, TheVerifiedPackageGoesToThePackageManager)
{
    ASSERT_TRUE(orchsim().patchScenario(kHandoverOffer));
    ASSERT_TRUE(check().startInstallerTimer);
    fakePkexec(0);
    const InstallerStart start = flow_.runInstaller();
    EXPECT_TRUE(start.started) << start.message;
    EXPECT_EQ(test::readFile(record()), "apt-get\ninstall\n-y\n" + InstallerPath().string() + "\n");
    EXPECT_EQ(InstallerPath().extension(), ".deb");

    fakePkexec(100);  // apt-get failed
    const InstallerStart failed = flow_.runInstaller();
    EXPECT_FALSE(failed.started);
    EXPECT_EQ(failed.message, "Failed to start the installer, error code: 1603");
}

TEST_F(InstallerHandOffTest, AFileChangedSinceItsCheckOrNoAcceptedOfferIsNeverHandedOver)
{
    fakePkexec(0);
    EXPECT_FALSE(flow_.runInstaller().started);  // nothing accepted yet

    ASSERT_TRUE(orchsim().patchScenario(kHandoverOffer));
    ASSERT_TRUE(check().startInstallerTimer);
    std::ofstream(InstallerPath(), std::ios::app) << "tampered";
    const InstallerStart start = flow_.runInstaller();
    EXPECT_FALSE(start.started);
    EXPECT_EQ(start.message, "The downloaded installer is damaged, please try again");
    EXPECT_FALSE(std::filesystem::exists(record()));
}

}  // namespace
