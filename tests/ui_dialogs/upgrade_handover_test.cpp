// The login window's upgrade hand-over end to end: the real upgrade check
// against orchsim sends its offer, the hand-over answers it through
// scripted dialogs (the download dialog's own presenter polls the real
// download), and the verified installer goes to a fake package installer
// on PATH that records its arguments; last, an upgrade whose installer is
// a real Debian package of this project.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <cctype>
#include <fstream>
#include <thread>

#include "platform/thread.h"
#include "tests/support/child_process.h"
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

namespace {

constexpr const char* kPackageVersion = "2.0.0";

// An upgrade whose installer is a Debian package of this project: "veltrane"
// at the offered version, made with dpkg-deb from files of this build (the
// settings tool, a string table, the copyright file) and served by orchsim
// under the name the package build gives it. The package installer is
// pkexec on PATH, a stand-in that checks what it gets with dpkg-deb and,
// as root, installs it into a throwaway dpkg tree of its own (never the
// machine's): the hand-over runs as it does for a user, up to apt-get.
class ProjectPackageUpgradeTest : public UpgradeHandoverTest {
protected:
    void SetUp() override
    {
        UpgradeHandoverTest::SetUp();
        ASSERT_NO_FATAL_FAILURE(buildPackage());
        const auto script = bin_.path() / "pkexec";
        std::ofstream(script) << "#!/bin/sh\n"
                                 "PATH=/usr/sbin:/usr/bin:/sbin:/bin\n"
                                 "out='" << record_.path().string() << "'\n"
                                 R"sh(printf '%s\n' "$@" > "$out/args"
[ $# -eq 4 ] && [ "$1 $2 $3" = "apt-get install -y" ] || exit 1
dpkg-deb --field "$4" Package Version Architecture > "$out/fields" || exit 1
dpkg-deb --contents "$4" | awk '{print $6}' > "$out/contents" || exit 1
if [ "$(id -u)" = 0 ]; then
  tree="$out/root"
  mkdir -p "$tree/var/lib/dpkg/info" "$tree/var/lib/dpkg/updates" && : > "$tree/var/lib/dpkg/status"
  dpkg --root="$tree" --log=/dev/null --force-depends -i "$4" > "$out/dpkg.log" 2>&1 || exit 100
  dpkg-query --admindir="$tree/var/lib/dpkg" -W -f='${Package} ${Version} ${db:Status-Abbrev}' veltrane \
    > "$out/installed"
fi
)sh";
        ::chmod(script.c_str(), 0700);
        path_.set("PATH", bin_.path().string());
    }

    void buildPackage()
    {
        const std::filesystem::path tree = work_.path() / "tree";
        std::filesystem::create_directories(tree / "DEBIAN");
        std::filesystem::create_directories(tree / "usr/bin");
        std::filesystem::create_directories(tree / "usr/share/veltrane/res/strings");
        std::filesystem::create_directories(tree / "usr/share/doc/veltrane");
        std::filesystem::copy_file(program_, tree / "usr/bin/veltrane-reg");
        std::filesystem::copy_file(std::filesystem::path(VT_SOURCE_DIR) / "res/strings/en.tsv",
                                   tree / "usr/share/veltrane/res/strings/en.tsv");
        std::filesystem::copy_file(std::filesystem::path(VT_SOURCE_DIR) / "packaging/copyright",
                                   tree / "usr/share/doc/veltrane/copyright");
        // The control file takes the machine's architecture; dpkg-deb names
        // the file as the package build does.
        test::ChildProcess build;
        ASSERT_TRUE(build.start({"/bin/sh", "-c",
                                 R"sh(set -e
cat > "$1/DEBIAN/control" <<END
Package: veltrane
Version: $3
Architecture: $(dpkg --print-architecture)
Maintainer: Veltrane developers <developers@veltrane.example>
Section: net
Priority: optional
Description: client of the Veltrane SD-WAN and remote-access service
 The upgrade of the end-to-end test.
END
dpkg-deb --root-owner-group -Zgzip -z1 --build "$1" "$2" >/dev/null
ls "$2"/veltrane_"$3"_*.deb)sh",
                                 "sh", tree.string(), work_.path().string(), kPackageVersion}));
        ASSERT_EQ(build.waitExit(), 0) << build.output();
        std::string name = build.output();
        while (!name.empty() && std::isspace(static_cast<unsigned char>(name.back())))
            name.pop_back();
        package_ = name;
        ASSERT_TRUE(std::filesystem::is_regular_file(package_)) << build.output();
    }

    std::string offer() const
    {
        return nlohmann::json{{"upgrade",
                               {{"version", kPackageVersion},
                                {"minVersion", "1.0.0"},
                                {"releaseNoteEn", "Fixes"},
                                {"fileName", package_.filename().string()},
                                {"file", package_.string()}}}}
            .dump();
    }
    std::filesystem::path recorded(const char* name) const { return record_.path() / name; }

    const std::filesystem::path program_ = std::filesystem::path(VT_BIN_DIR) / "veltrane-reg";
    test::TempFolder work_, bin_, record_;
    test::ScopedEnv path_;
    std::filesystem::path package_;
};

TEST_F(ProjectPackageUpgradeTest, AWrongChecksumOrATruncatedDownloadIsNeverHandedOver)
{
    struct Case {
        const char* patch;
        const char* fault;
        const char* message;
    };
    for (const Case& c : {Case{R"({"upgrade":{"checksum":"0123456789abcdef0123456789abcdef"}})", nullptr,
                               "The downloaded installer is damaged, please try again"},
                          Case{"{}", R"({"path":"/static/upgrade/*","truncateAfter":4096})",
                               "Failed to download the installer, error code: "}}) {
        SCOPED_TRACE(c.message);
        ASSERT_TRUE(orchsim().reset());
        ASSERT_TRUE(orchsim().patchScenario(offer()));
        ASSERT_TRUE(orchsim().patchScenario(c.patch));
        if (c.fault) {
            ASSERT_TRUE(orchsim().addFault(c.fault)) << orchsim().lastError();
        }
        std::filesystem::remove(InstallerPath());
        const HandoverAnswer answer = check();
        EXPECT_EQ(answer.answer, 1u);
        EXPECT_FALSE(answer.startInstallerTimer);
        EXPECT_EQ(answer.message.rfind(c.message, 0), 0u) << answer.message;
        if (c.fault) {
            std::error_code ignored;
            EXPECT_LT(std::filesystem::file_size(InstallerPath(), ignored), std::filesystem::file_size(package_))
                << "the download was not cut";
        }
        EXPECT_FALSE(flow_.runInstaller().started);
        EXPECT_FALSE(std::filesystem::exists(recorded("args"))) << "the package installer was started";
    }
}

TEST_F(ProjectPackageUpgradeTest, TheOfferedPackageIsDownloadedVerifiedAndHandedToThePackageInstaller)
{
    ASSERT_TRUE(orchsim().patchScenario(offer()));
    const HandoverAnswer answer = check("1.0.0");
    ASSERT_TRUE(answer.startInstallerTimer) << answer.message;
    EXPECT_TRUE(test::readFile(InstallerPath()) == test::readFile(package_)) << "the download differs from the package";

    const InstallerStart start = flow_.runInstaller();
    EXPECT_TRUE(start.started) << start.message << "\n" << test::readFile(recorded("dpkg.log"));
    EXPECT_EQ(test::readFile(recorded("args")), "apt-get\ninstall\n-y\n" + InstallerPath().string() + "\n");
    const std::string fields = test::readFile(recorded("fields"));
    EXPECT_EQ(fields.rfind(std::string("Package: veltrane\nVersion: ") + kPackageVersion + "\n", 0), 0u) << fields;
    const std::string contents = test::readFile(recorded("contents"));
    for (const char* file : {"./usr/bin/veltrane-reg", "./usr/share/veltrane/res/strings/en.tsv"})
        EXPECT_NE(contents.find(std::string(file) + "\n"), std::string::npos) << file << " in\n" << contents;

    if (::geteuid() != 0)
        return;  // only root installs into the throwaway tree
    EXPECT_EQ(test::readFile(recorded("installed")), std::string("veltrane ") + kPackageVersion + " ii ");
    EXPECT_TRUE(test::readFile(recorded("root") / "usr/bin/veltrane-reg") == test::readFile(program_))
        << "the installed program is not the build's";
}

}  // namespace
