// The login window's upgrade hand-over end to end: the real upgrade check
// against orchsim over https sends its offer, the hand-over answers it
// through scripted dialogs (the download dialog's own presenter polls the
// real download), and the verified installer goes to a fake package
// installer on PATH that records its arguments; then an upgrade whose
// installer is a real Debian package of this project, and the packages and
// offers that are refused before anything runs as root (another package,
// version or architecture, a bad signature, an offer in the clear).
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <cctype>
#include <fstream>
#include <thread>

#include "core/settings_store.h"
#include "platform/thread.h"
#include "tests/support/child_process.h"
#include "tests/support/debian_package.h"
#include "tests/support/file_text.h"
#include "tests/support/scoped_env.h"
#include "tests/support/temp_folder.h"
#include "tests/support/wait.h"
#include "tests/updates/updates_test_env.h"
#include "ui/dialogs/upgrade_handover_flow.h"
#include "updates/package_check.h"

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

// Over https (`Base` OrchsimUpdatesTlsTest) or in the clear (OrchsimUpdatesTest).
template <class Base>
class HandoverOn : public Base {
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
        request.authUrl = this->orchsim().authUrl();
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
using UpgradeHandoverTest = HandoverOn<test::OrchsimUpdatesTlsTest>;
using PlainHttpHandoverTest = HandoverOn<test::OrchsimUpdatesTest>;

// An offer in the clear is never fetched nor installed: anyone on the path
// could have chosen it. The window says so once, without a dialog; a forced
// one ends that attempt only, so that the next login goes on instead of
// looping between the login window and an install that cannot happen.
TEST_F(PlainHttpHandoverTest, AnOfferInTheClearIsRefusedOnceWithoutDialogOrDownload)
{
    const std::string refusal =
        "The upgrade to 2.0.0 was offered over an unencrypted connection (http) and is not installed";
    for (const bool force : {false, true}) {
        SCOPED_TRACE(force);
        ASSERT_TRUE(orchsim().reset());
        ASSERT_TRUE(orchsim().patchScenario(kHandoverOffer));
        ASSERT_TRUE(orchsim().patchScenario(force ? R"({"upgrade":{"minVersion":"1.9.0"}})" : "{}"));
        settings().writeProtectedString("UpgradeRefusedVersion", "");
        ResetUpgradeStateForTests();
        const HandoverAnswer first = check();
        EXPECT_EQ(first.message, refusal);
        EXPECT_EQ(first.answer, force ? 1u : 0u);
        EXPECT_FALSE(first.startInstallerTimer);

        // The next login of this process, and of the next one: nothing more.
        ResetUpgradeStateForTests();
        const HandoverAnswer again = check();
        EXPECT_EQ(again.message, "");
        EXPECT_EQ(again.answer, 0u);
        EXPECT_EQ(dialogs_.upgradeShown, 0);
        EXPECT_EQ(dialogsAnnounced_, 0);
        EXPECT_TRUE(requestsTo("/static/upgrade/").empty()) << "the installer was fetched";
    }
}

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

}  // namespace

namespace {

constexpr const char* kPackageVersion = "2.0.0";

// Upgrades whose installer is a Debian package made here with dpkg-deb: by
// default "veltrane" at the offered version for this machine, holding files
// of this build (the settings tool, a string table, the copyright file),
// served by orchsim under the name the package build gives it. The package
// installer is pkexec on PATH (dpkg and the rest of the system after it), a
// stand-in that records its arguments, checks what it gets with dpkg-deb
// and, as root, installs it into a throwaway dpkg tree of its own (never
// the machine's): the hand-over runs as it does for a user, up to dpkg.
class PackageUpgradeTest : public UpgradeHandoverTest {
protected:
    void SetUp() override
    {
        UpgradeHandoverTest::SetUp();
        const auto script = bin_.path() / "pkexec";
        std::ofstream(script) << "#!/bin/sh\n"
                                 "PATH=/usr/sbin:/usr/bin:/sbin:/bin\n"
                                 "out='" << record_.path().string() << "'\n"
                                 R"sh(printf '%s\n' "$@" > "$out/args"
[ $# -eq 3 ] && [ "$1 $2" = "dpkg -i" ] || exit 1
dpkg-deb --field "$3" Package Version Architecture > "$out/fields" || exit 1
dpkg-deb --contents "$3" | awk '{print $6}' > "$out/contents" || exit 1
[ -f "$out/status" ] && exit "$(cat "$out/status")"
if [ "$(id -u)" = 0 ]; then
  tree="$out/root"
  mkdir -p "$tree/var/lib/dpkg/info" "$tree/var/lib/dpkg/updates" && : > "$tree/var/lib/dpkg/status"
  dpkg --root="$tree" --log=/dev/null --force-depends -i "$3" > "$out/dpkg.log" 2>&1 || exit 100
  dpkg-query --admindir="$tree/var/lib/dpkg" -W -f='${Package} ${Version} ${db:Status-Abbrev}' veltrane \
    > "$out/installed"
fi
)sh";
        ::chmod(script.c_str(), 0700);
        path_.set("PATH", bin_.path().string() + ":/usr/bin:/bin");
    }

    std::filesystem::path package(test::DebianPackageSpec spec = {})
    {
        spec.files = {{program_, "usr/bin/veltrane-reg"},
                      {std::filesystem::path(VT_SOURCE_DIR) / "res/strings/en.tsv",
                       "usr/share/veltrane/res/strings/en.tsv"},
                      {std::filesystem::path(VT_SOURCE_DIR) / "packaging/copyright", "usr/share/doc/veltrane/copyright"}};
        const std::filesystem::path made = test::buildDebianPackage(work_.path(), spec);
        EXPECT_TRUE(std::filesystem::is_regular_file(made)) << spec.name << " " << spec.version;
        return made;
    }
    // The scenario's offer of `file` as version `version`.
    static std::string offer(const std::filesystem::path& file, const std::string& version = kPackageVersion)
    {
        return nlohmann::json{{"upgrade",
                               {{"version", version},
                                {"minVersion", "1.0.0"},
                                {"releaseNoteEn", "Fixes"},
                                {"fileName", file.filename().string()},
                                {"file", file.string()}}}}
            .dump();
    }
    std::filesystem::path recorded(const char* name) const { return record_.path() / name; }
    // The stand-in's arguments: dpkg -i and the sealed copy of this process.
    void expectSealedCopyHandedToDpkg() const
    {
        const std::string args = test::readFile(recorded("args"));
        const std::string prefix = "dpkg\n-i\n/proc/" + std::to_string(::getpid()) + "/fd/";
        EXPECT_EQ(args.rfind(prefix, 0), 0u) << args;
    }
    void resetRecord() const
    {
        for (const char* name : {"args", "fields", "contents", "status"})
            std::filesystem::remove(recorded(name));
    }

    const std::filesystem::path program_ = std::filesystem::path(VT_BIN_DIR) / "veltrane-reg";
    test::TempFolder work_, bin_, record_;
    test::ScopedEnv path_;
};

TEST_F(PackageUpgradeTest, TheOfferedPackageIsDownloadedVerifiedAndHandedToThePackageInstaller)
{
    const std::filesystem::path made = package();
    ASSERT_TRUE(orchsim().patchScenario(offer(made)));
    const HandoverAnswer answer = check("1.0.0");
    ASSERT_TRUE(answer.startInstallerTimer) << answer.message;
    EXPECT_TRUE(installerBytes() == test::readFile(made)) << "the download differs from the package";

    const InstallerStart start = flow_.runInstaller();
    EXPECT_TRUE(start.started) << start.message << "\n" << test::readFile(recorded("dpkg.log"));
    expectSealedCopyHandedToDpkg();
    const std::string fields = test::readFile(recorded("fields"));
    EXPECT_EQ(fields.rfind(std::string("Package: veltrane\nVersion: ") + kPackageVersion + "\n", 0), 0u) << fields;
    const std::string contents = test::readFile(recorded("contents"));
    for (const char* file : {"./usr/bin/veltrane-reg", "./usr/share/veltrane/res/strings/en.tsv"})
        EXPECT_NE(contents.find(std::string(file) + "\n"), std::string::npos) << file << " in\n" << contents;

    if (::geteuid() == 0) {  // only root installs into the throwaway tree
        EXPECT_EQ(test::readFile(recorded("installed")), std::string("veltrane ") + kPackageVersion + " ii ");
        EXPECT_TRUE(test::readFile(recorded("root") / "usr/bin/veltrane-reg") == test::readFile(program_))
            << "the installed program is not the build's";
    }

    // The package manager failed, or the user refused it the rights.
    for (const auto& [status, message] : {std::pair{"1", "Failed to start the installer, error code: 1603"},
                                          std::pair{"126", "Failed to start the installer, error code: 5"}}) {
        std::ofstream(recorded("status")) << status;
        const InstallerStart failed = flow_.runInstaller();
        EXPECT_FALSE(failed.started);
        EXPECT_EQ(failed.message, message);
    }
}

TEST_F(PackageUpgradeTest, AWrongChecksumATruncatedDownloadOrAFileChangedAfterItsCheckIsNeverHandedOver)
{
    EXPECT_FALSE(flow_.runInstaller().started);  // nothing accepted yet
    const std::filesystem::path made = package();
    struct Case {
        const char* patch;
        const char* fault;
        bool tamper;  // the file on disk changes between its check and the hand-over
        const char* message;
    };
    for (const Case& c : {Case{R"({"upgrade":{"checksum":"0123456789abcdef0123456789abcdef"}})", nullptr, false,
                               "The downloaded installer is damaged, please try again"},
                          Case{"{}", R"({"path":"/static/upgrade/*","truncateAfter":4096})", false,
                               "Failed to download the installer, error code: "},
                          Case{"{}", nullptr, true, "The downloaded installer is damaged, please try again"}}) {
        SCOPED_TRACE(c.message);
        ASSERT_TRUE(orchsim().reset());
        ASSERT_TRUE(orchsim().patchScenario(offer(made)));
        ASSERT_TRUE(orchsim().patchScenario(c.patch));
        if (c.fault) {
            ASSERT_TRUE(orchsim().addFault(c.fault)) << orchsim().lastError();
        }
        std::filesystem::remove(InstallerPath());
        const HandoverAnswer answer = check();
        if (c.tamper) {
            ASSERT_TRUE(answer.startInstallerTimer) << answer.message;
            std::ofstream(InstallerPath(), std::ios::app) << "tampered";
            const InstallerStart start = flow_.runInstaller();
            EXPECT_FALSE(start.started);
            EXPECT_EQ(start.message, c.message);
        } else {
            EXPECT_EQ(answer.answer, 1u);
            EXPECT_FALSE(answer.startInstallerTimer);
            EXPECT_EQ(answer.message.rfind(c.message, 0), 0u) << answer.message;
            EXPECT_FALSE(flow_.runInstaller().started);
        }
        if (c.fault) {
            std::error_code ignored;
            EXPECT_LT(std::filesystem::file_size(InstallerPath(), ignored), std::filesystem::file_size(made))
                << "the download was not cut";
        }
        EXPECT_FALSE(std::filesystem::exists(recorded("args"))) << "the package installer was started";
    }
}

// A package that is not exactly the offered upgrade of this client for this
// machine never reaches the package manager; the window says why, the file
// goes, and the version is not offered again (a forced upgrade included).
TEST_F(PackageUpgradeTest, APackageThatIsNotThisUpgradeIsRefusedOnce)
{
    const std::string machine = test::machineArchitecture();
    const std::string foreign = machine == "s390x" ? "armhf" : "s390x";
    struct Case {
        test::DebianPackageSpec spec;
        const char* offered;  // the reply's version
        const char* running;
        std::string message;
    };
    dialogs_.upgradeCommand = kUpgradeForceOk;
    const std::filesystem::path notADeb = work_.path() / "veltrane_2.0.0_all.deb";
    std::ofstream(notADeb) << "#!/bin/sh\nid\n";
    const Case cases[] = {
        {{"veltrane-tools", "2.0.0", "", {}}, "2.0.0", "1.5.0",
         "The downloaded upgrade is not a package of this client (veltrane-tools) and is not installed"},
        {{"veltrane", "2.0.1", "", {}}, "2.0.0", "1.5.0",
         "The downloaded upgrade is version 2.0.1, not the offered 2.0.0, and is not installed"},
        // More parts make a newer offer for the check, but not for dpkg.
        {{"veltrane", "1.9.1", "", {}}, "1.9.1", "1.10",
         "The upgrade to 1.9.1 is not newer than the running version 1.10 and is not installed"},
        {{"veltrane", "2.0.0", foreign, {}}, "2.0.0", "1.5.0",
         "The downloaded upgrade is for another system (" + foreign + "; this one is " + machine +
             ") and is not installed"},
        {{"", "2.0.0", "", {}}, "2.0.0", "1.5.0", "The downloaded upgrade is not a valid Debian package and is not installed"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.message);
        ASSERT_TRUE(orchsim().reset());
        settings().writeProtectedString("UpgradeRefusedVersion", "");
        ResetUpgradeStateForTests();
        resetRecord();
        std::filesystem::remove(InstallerPath());
        const std::filesystem::path made = c.spec.name.empty() ? notADeb : package(c.spec);
        ASSERT_TRUE(orchsim().patchScenario(offer(made, c.offered)));
        ASSERT_TRUE(orchsim().patchScenario(R"({"upgrade":{"minVersion":"9.0.0"}})"));  // forced
        const HandoverAnswer answer = check(c.running);
        ASSERT_TRUE(answer.startInstallerTimer) << answer.message;
        const InstallerStart start = flow_.runInstaller();
        EXPECT_FALSE(start.started);
        EXPECT_EQ(start.message, c.message);
        EXPECT_FALSE(std::filesystem::exists(recorded("args"))) << "the package installer was started";
        EXPECT_FALSE(std::filesystem::exists(InstallerPath())) << "the refused file stayed";

        // The next login: the forced offer of that version is not shown again.
        const int shown = dialogs_.upgradeShown;
        const HandoverAnswer again = check(c.running);
        EXPECT_EQ(again.answer, 0u);
        EXPECT_EQ(dialogs_.upgradeShown, shown);
    }
}

// With a signing key named by the deployment, the detached signature beside
// the download must verify with it: a missing one or one by another key is
// refused; the right one lets the package through.
TEST_F(PackageUpgradeTest, ASigningKeyRequiresAValidSignature)
{
    ASSERT_TRUE(test::makeSigningKey(work_.path(), "release"));
    ASSERT_TRUE(test::makeSigningKey(work_.path(), "other"));
    ASSERT_TRUE(settings().writeString(deployment::kUpgradeSigningKey.name, (work_.path() / "release.pem").string()));
    const std::filesystem::path made = package();
    ASSERT_TRUE(test::signFile(work_.path() / "release.key", made, work_.path() / "good.sig"));
    ASSERT_TRUE(test::signFile(work_.path() / "other.key", made, work_.path() / "other.sig"));
    struct Case {
        const char* signature;  // nullptr: none served
        bool handedOver;
        const char* reason;
    };
    for (const Case& c : {Case{nullptr, false, "no signature could be fetched (error 0, status 404)"},
                          Case{"other.sig", false, "the signature does not match"}, Case{"good.sig", true, ""}}) {
        SCOPED_TRACE(c.signature ? c.signature : "none");
        ASSERT_TRUE(orchsim().reset());
        settings().writeProtectedString("UpgradeRefusedVersion", "");
        ResetUpgradeStateForTests();
        resetRecord();
        std::filesystem::remove(InstallerPath());
        ASSERT_TRUE(orchsim().patchScenario(offer(made)));
        if (c.signature) {
            ASSERT_TRUE(orchsim().patchScenario(
                nlohmann::json{{"upgrade", {{"signatureFile", (work_.path() / c.signature).string()}}}}.dump()));
        }
        ASSERT_TRUE(check().startInstallerTimer);
        const InstallerStart start = flow_.runInstaller();
        EXPECT_EQ(start.started, c.handedOver) << start.message;
        if (c.handedOver) {
            expectSealedCopyHandedToDpkg();
        } else {
            EXPECT_EQ(start.message, std::string("The upgrade to 2.0.0 has no valid signature (") + c.reason +
                                         ") and is not installed");
            EXPECT_FALSE(std::filesystem::exists(recorded("args")));
        }
    }
}

}  // namespace
