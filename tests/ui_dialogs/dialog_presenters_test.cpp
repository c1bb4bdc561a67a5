// The dialogs' presenters without windows: the privacy dialog's texts,
// links and saves; the upgrade dialog's two looks and the saves behind its
// choices; the download dialog's polls, its end and its cancel; and the
// login window's reactions to the notice results.
#include <gtest/gtest.h>

#include "auth/login_state.h"
#include "core/settings_store.h"
#include "orch/http_client.h"
#include "tests/support/memory_hive.h"
#include "tests/updates/updates_test_env.h"
#include "ui/dialogs/download_presenter.h"
#include "ui/dialogs/notice_presenter.h"
#include "ui/dialogs/privacy_presenter.h"
#include "ui/dialogs/upgrade_presenter.h"
#include "updates/privacy.h"

using namespace vt;
using namespace vt::ui;

namespace {

// Read-outs a test sets between polls.
struct ScriptedSource final : DownloadSource {
    // The defaults describe a download that is still busy at 0% with no result yet
    // (kHttpNoResult).
    bool busyNow = true;
    uint32_t percent = 0, result = kHttpNoResult, status = 0;
    bool busy() const override { return busyNow; }
    uint32_t progress() const override { return percent; }
    uint32_t lastResult() const override { return result; }
    uint32_t lastStatus() const override { return status; }
};

// Builds an offer from "1.0.0" to the given version, always marked newer; fromMainWindow only
// changes the forced offer's text.
UpgradeInfo offerOf(const std::string& version, bool force, bool fromMainWindow = false)
{
    UpgradeInfo info;
    info.currentVersion = "1.0.0";
    info.newVersion = version;
    info.releaseNote = "Fixes";
    info.newer = true;
    info.force = force;
    info.fromMainWindow = fromMainWindow;
    return info;
}

// loginState() is process-wide, so it is reset around each test; otherwise agreeToPrivacy from one
// test would carry into the next.
class PresenterTest : public ::testing::Test {
protected:
    void SetUp() override { loginState().reset(); }
    void TearDown() override { loginState().reset(); }
    test::UpdatesEnv env_;
};

TEST_F(PresenterTest, PrivacyTextsAndLinksFollowTheUiLanguage)
{
    // URLs are built from the deployment's policy site so the test does not depend on its value.
    const std::string site = deploymentValue(deployment::kPolicySite);
    // The version is read as yyyymmdd: "20240315" becomes "Updated on March 15, 2024".
    PrivacyPresenter english("20240315");
    EXPECT_EQ(english.view().title, "KVT PEXLIN Privacy Policy");
    EXPECT_EQ(english.view().date, "Updated on March 15, 2024");
    EXPECT_EQ(english.view().policyUrl, site + "/policy.html");
    EXPECT_EQ(english.view().agreementUrl, site + "/user_agreement.html");
    EXPECT_EQ(english.view().accept, "Accept");
    EXPECT_EQ(english.view().refuse, "Refuse");
    for (const std::string* text : {&english.view().heading, &english.view().intro, &english.view().agreeLead,
                                    &english.view().andText, &english.view().refuseNote,
                                    &english.view().policyLink, &english.view().agreementLink})
        EXPECT_FALSE(text->empty());

    setUiLanguage(kLangChinese);
    PrivacyPresenter chinese("20240315");
    EXPECT_EQ(chinese.view().date, "更新于2024年03月15日");
    EXPECT_EQ(chinese.view().policyUrl, site + "/policy.html?lang=zh");
    EXPECT_EQ(chinese.view().agreementUrl, site + "/user_agreement.html?lang=zh");
    // A version of seven characters gives an empty date rather than a partial one.
    EXPECT_EQ(PrivacyPresenter("2024031").view().date, "");  // not a date of 8 characters
}

TEST_F(PresenterTest, PrivacyAcceptSavesTheVersionOrNewestAndRefuseSavesNothing)
{
    // Refusing marks the dialog decided but not accepted; since the setting is read with a default
    // of 0, an absent value also passes.
    PrivacyPresenter refused("20240315");
    refused.refuse();
    EXPECT_TRUE(refused.decided());
    EXPECT_FALSE(refused.accepted());
    EXPECT_EQ(settings().readInt("AgreePrivacyPolicy", 0), 0);
    EXPECT_FALSE(loginState().agreeToPrivacy);

    // An empty version is stored as "newest"; the second pass overwrites what the first one saved.
    for (const auto& [version, stored] : {std::pair{"20240315", "20240315"}, std::pair{"", "newest"}}) {
        PrivacyPresenter presenter(version);
        EXPECT_TRUE(presenter.accept());
        EXPECT_TRUE(presenter.saved());
        EXPECT_EQ(presenter.failureText(), "");
        EXPECT_EQ(settings().readInt("AgreePrivacyPolicy", 0), 1);
        EXPECT_EQ(settings().readProtectedString("PrivacyVersion"), stored);
        EXPECT_TRUE(loginState().agreeToPrivacy);
    }
}

// Runs outside the fixture: the installed MemoryHive fails writes with code 5, so accept() returns
// false while accepted() stays true, and the code shows up in saveError() and failureText().
TEST(PrivacySaveFailure, AcceptedButNotSavedGivesTheSaveErrorText)
{
    test::UpdatesEnv texts;
    test::MemoryHive hive;
    test::ScopedHive installed(hive);
    hive.failWrites(5);
    PrivacyPresenter presenter("20240315");
    EXPECT_FALSE(presenter.accept());
    EXPECT_TRUE(presenter.accepted());
    EXPECT_EQ(presenter.saveError(), 5u);
    EXPECT_EQ(presenter.failureText(), "Failed to save the setting, error code: 5");
    // Reset by hand, because this test has no fixture TearDown.
    loginState().reset();
}

TEST_F(PresenterTest, UpgradeNormalAndForcedOffersShowTheirOwnControls)
{
    const UpgradeView normal = UpgradePresenter(offerOf("2.0.0", false)).view();
    const UpgradeView forced = UpgradePresenter(offerOf("2.0.0", true)).view();
    // These controls belong to one look only; the release note is shown by both.
    for (int id : {kUpgradeOk, kUpgradeLaterButton, kUpgradeSkipButton, kUpgradeCaption, kUpgradePicture}) {
        EXPECT_TRUE(normal.shows(id)) << id;
        EXPECT_FALSE(forced.shows(id)) << id;
    }
    for (int id : {kUpgradeForceOk, kUpgradeWarning, kUpgradeForceHeading, kUpgradeForceText}) {
        EXPECT_FALSE(normal.shows(id)) << id;
        EXPECT_TRUE(forced.shows(id)) << id;
    }
    EXPECT_TRUE(normal.shows(kUpgradeNote) && forced.shows(kUpgradeNote));
    EXPECT_EQ(normal.caption, "New Version");
    EXPECT_EQ(normal.skip, "Skip This Version");
    EXPECT_EQ(normal.releaseNote, "Fixes");
    EXPECT_EQ(forced.forceText, "This version is no longer supported. Upgrade to log in.");
    // An offer made from the main window changes only the last clause of the forced text.
    EXPECT_EQ(UpgradePresenter(offerOf("2.0.0", true, true)).view().forceText,
              "This version is no longer supported. Upgrade to go on using the client.");
}

TEST_F(PresenterTest, UpgradeChoicesEndTheDialogAndSaveWhatTheySay)
{
    struct Case {
        bool force;
        int command;
        int result;
        std::string laterVersion, skipVersion;
    };
    // A command that is not shown in the current look returns 0 and saves nothing, and so does an
    // unlisted id; a forced Later ends the dialog with kUpgradeLater but stores no version or
    // date.
    for (const Case& c : {Case{false, kUpgradeOk, kUpgradeAccept, "", ""},
                          Case{false, kUpgradeForceOk, 0, "", ""},  // not shown in a normal offer
                          Case{false, kUpgradeLaterButton, kUpgradeLater, "2.0.0", ""},
                          Case{false, kUpgradeSkipButton, kUpgradeSkip, "", "2.0.0"},
                          Case{true, kUpgradeForceOk, kUpgradeAccept, "", ""},
                          Case{true, kUpgradeOk, 0, "", ""},
                          Case{true, kUpgradeLaterButton, kUpgradeLater, "", ""},  // forced: nothing saved
                          Case{true, kUpgradeSkipButton, 0, "", ""}, Case{false, 46023, 0, "", ""}}) {
        SCOPED_TRACE(std::to_string(c.command) + (c.force ? " forced" : ""));
        // Fresh settings for each case, so one case's saved version cannot satisfy the next case's
        // expectations.
        test::UpdatesEnv fresh;  // settings of a new user
        UpgradePresenter presenter(offerOf("2.0.0", c.force));
        EXPECT_EQ(presenter.choose(c.command), c.result);
        // save() reports success even when the choice had nothing to save.
        EXPECT_TRUE(presenter.save().saved);
        EXPECT_EQ(settings().readProtectedString("UpgradeLaterBtnClickVersion"), c.laterVersion);
        // Later stores today's date along with the version; "0" is the default that is read back
        // when nothing was saved.
        EXPECT_EQ(settings().readProtectedString("UpgradeLaterBtnClickDate", "0"),
                  c.laterVersion.empty() ? "0" : TodayText());
        EXPECT_EQ(settings().readProtectedString("SkipVersion"), c.skipVersion);
    }
}

TEST(UpgradeSaveFailure, LaterAndSkipKeepTheirSaveError)
{
    test::UpdatesEnv texts;
    test::MemoryHive hive;
    test::ScopedHive installed(hive);
    // The writes fail with 29: Later and Skip still end the dialog, and save() reports the error
    // again on a second call.
    hive.failWrites(29);
    for (int command : {kUpgradeLaterButton, kUpgradeSkipButton}) {
        UpgradePresenter presenter(offerOf("2.0.0", false));
        EXPECT_NE(presenter.choose(command), 0);
        EXPECT_FALSE(presenter.save().saved) << command;
        EXPECT_EQ(presenter.save().error, 29u) << command;
    }
}

TEST_F(PresenterTest, DownloadFollowsTheClientThenShowsCompleteThenEnds)
{
    struct Case {
        uint32_t result, status;
        int end;
    };
    // A zero result with status 200 ends with 1; status 404, or a nonzero result, ends with 2.
    for (const Case& c : {Case{0, 200, 1}, Case{0, 404, 2}, Case{12029, 0, 2}}) {
        SCOPED_TRACE(c.status);
        ScriptedSource source;
        DownloadPresenter presenter(source, "2.0.0", false);
        EXPECT_EQ(presenter.view().heading, "Downloading version 2.0.0");
        EXPECT_EQ(presenter.view().percent, "0%");
        EXPECT_EQ(presenter.view().position, 0);
        EXPECT_TRUE(presenter.view().cancelShown && presenter.view().closeButton);

        source.percent = 40;
        EXPECT_EQ(presenter.tick(), std::nullopt);
        EXPECT_EQ(presenter.view().position, 40);
        EXPECT_EQ(presenter.view().percent, "40%");

        source.busyNow = false;
        source.result = c.result;
        source.status = c.status;
        // The first idle poll only shows completion (100%, cancel hidden); the next poll returns
        // the end code, and any later poll returns nothing.
        EXPECT_EQ(presenter.tick(), std::nullopt);  // one poll showing it complete
        EXPECT_EQ(presenter.view().position, 100);
        EXPECT_EQ(presenter.view().percent, "Download complete");
        EXPECT_FALSE(presenter.view().cancelShown);
        EXPECT_EQ(presenter.tick(), c.end);
        EXPECT_EQ(presenter.tick(), std::nullopt);  // ended once
        EXPECT_FALSE(presenter.cancelledByUser());
    }
    // The failed request's result and status codes are written to the log.
    EXPECT_NE(env_.logText().find("Request failed, error code: 12029, status code: 0"), std::string::npos);
}

TEST_F(PresenterTest, DownloadCancelEndsWithTwoAndAForcedDownloadHasNoWayOut)
{
    ScriptedSource source;
    DownloadPresenter presenter(source, "2.0.0", false);
    // Cancel ends with 2, the same code as a failed download, and the presenter then ignores any
    // further polls.
    EXPECT_EQ(presenter.cancel(), 2);
    EXPECT_TRUE(presenter.cancelledByUser());
    EXPECT_EQ(presenter.tick(), std::nullopt);

    // A forced download hides both the cancel and the close button, so the user cannot leave it.
    DownloadPresenter forced(source, "2.0.0", true);
    EXPECT_FALSE(forced.view().cancelShown);
    EXPECT_FALSE(forced.view().closeButton);
}

TEST_F(PresenterTest, NoticeResultsShowTheDialogOrAPromptText)
{
    OrchNotice running;
    running.id = "n1";
    running.currentTime = 1000;
    running.endTime = 2000;
    OrchNotice ended = running;
    ended.endTime = 999;
    struct Case {
        int64_t code;
        const OrchNotice* notice;
        bool dialog;
        int flag;
        std::string prompt;
    };
    // The ended notice has endTime 999, before currentTime 1000, so kNoticeUnavailable gives an
    // "over" prompt instead of the dialog; the unknown code gives no dialog, no flag and no
    // prompt.
    for (const Case& c : {Case{kNoticeAnnounce, &running, true, 0, ""},
                          Case{kNoticeUnavailable, &running, true, 1, ""},
                          Case{kNoticeUnavailable, &ended, false, 0, "The maintenance is over, please try again"},
                          Case{kNoticeNone, &running, false, 0, "The service is unavailable, please try again later"},
                          Case{24546, &running, false, 0, ""}}) {
        const NoticeReaction reaction = noticeReaction(c.code, *c.notice);
        EXPECT_EQ(reaction.showDialog, c.dialog) << c.code;
        EXPECT_EQ(reaction.flag, c.flag) << c.code;
        EXPECT_EQ(reaction.promptText, c.prompt) << c.code;
    }
}

TEST_F(PresenterTest, NoticeClosedOnceRemembersItsId)
{
    OrchNotice notice;
    notice.id = "notice-7";
    notice.type = notice.templ = "upgrade";
    notice.title = "Maintenance";
    // close() stores the notice id under UpgradeNoteId, the value the desktop test checks so the
    // same notice is not announced twice.
    NoticePresenter presenter(notice, 0);
    EXPECT_EQ(presenter.okText(), "I Know");
    EXPECT_EQ(settings().readProtectedString("UpgradeNoteId"), "");
    presenter.close();
    EXPECT_EQ(settings().readProtectedString("UpgradeNoteId"), "notice-7");
}

}  // namespace
