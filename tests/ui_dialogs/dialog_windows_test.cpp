// The dialogs as windows on the offscreen platform: every control a screen
// reader reaches has a role and a name; buttons pressed through the
// accessibility interface end the dialogs with the results and saves of
// their presenters; keys that must not end a dialog do not; the notice
// text keeps its bold and blue parts; the download dialog follows its
// source; and the hand-over's Qt side runs the upgrade dialog modally over
// the login window and hands the installer over on a worker.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <QAccessible>
#include <QApplication>
#include <QKeyEvent>
#include <QTextCursor>
#include <QTextEdit>
#include <QTimer>
#include <fstream>

#include "core/crypto.h"
#include "core/settings_store.h"
#include "orch/http_client.h"
#include "tests/support/debian_package.h"
#include "tests/support/file_text.h"
#include "tests/support/scoped_env.h"
#include "tests/support/temp_folder.h"
#include "tests/support/wait.h"
#include "tests/ui_widgets/qt_test_app.h"
#include "tests/updates/updates_test_env.h"
#include "ui/dialogs/download_dialog.h"
#include "ui/dialogs/download_presenter.h"
#include "ui/dialogs/notice_dialog.h"
#include "ui/dialogs/privacy_dialog.h"
#include "ui/dialogs/privacy_presenter.h"
#include "ui/dialogs/upgrade_dialog.h"
#include "ui/dialogs/upgrade_handover.h"
#include "ui/widgets/gradient_progress.h"
#include "ui/widgets/hyperlink.h"
#include "ui/widgets/image_button.h"
#include "ui/widgets/layer_dlg.h"
#include "ui/widgets/rich_edit_hide_cursor.h"

using namespace vt;
using namespace vt::ui;

namespace {

// Drives the dialogs as real windows on the offscreen platform. WindowSource stands in for the
// download: tests set its public fields and then call poll so the dialog reads them. Show
// functions block in a modal loop, so each test first queues its action with whenOpen. That action
// finds the active modal widget, checks its type and presses controls through the accessibility
// interface, and results are then read from the returned structs and from settings(). All tests
// share one owner window, shown at 600 by 375 with the skin scale pinned to 1.0.
struct WindowSource final : DownloadSource {
    // Starts busy at 0 percent with status 200, so a dialog built on it stays open until busyNow
    // is cleared.
    bool busyNow = true;
    uint32_t percent = 0, result = 0, status = 200;
    bool busy() const override { return busyNow; }
    uint32_t progress() const override { return percent; }
    uint32_t lastResult() const override { return result; }
    uint32_t lastStatus() const override { return status; }
};

// The release note uses CRLF so tests can check it is shown with plain newlines; force picks the
// forced layout and its choices.
UpgradeInfo windowOffer(bool force)
{
    UpgradeInfo info;
    info.currentVersion = "1.0.0";
    info.newVersion = "2.0.0";
    info.releaseNote = "Faster connects\r\nFixes";
    info.newer = true;
    info.force = force;
    return info;
}

// Qt's interface for the widget, or null when it has none.
QAccessibleInterface* describe(QWidget* widget) { return QAccessible::queryAccessibleInterface(widget); }

void pressAccessibly(QWidget* widget)
{
    // An ASSERT in a void helper returns only from the helper, so the calling test carries on
    // after recording the failure.
    ASSERT_NE(widget, nullptr);
    QAccessibleInterface* accessible = describe(widget);
    // The widget's object name labels the failure.
    ASSERT_TRUE(accessible && accessible->actionInterface()) << widget->objectName().toStdString();
    // Presses the way a screen reader does, through the action interface rather than a mouse
    // event.
    accessible->actionInterface()->doAction(QAccessibleActionInterface::pressAction());
}

void pressKey(QWidget* widget, int key)
{
    // Sent straight to the widget and handled synchronously, with no matching release event.
    QKeyEvent press(QEvent::KeyPress, key, Qt::NoModifier);
    QApplication::sendEvent(widget, &press);
}

// The controls a screen reader meets (the dialog's own and its caption
// buttons) that are shown but lack a role or a name; buttons must be named
// by their caption.
std::vector<std::string> accessibilityGaps(QWidget* dialog)
{
    std::vector<std::string> gaps;
    for (QWidget* child : dialog->findChildren<QWidget*>()) {
        const QString name = child->objectName();
        // Only widgets visible relative to the dialog and named with the control- or caption-
        // prefix are checked; all others are skipped.
        if (!child->isVisibleTo(dialog) || !(name.startsWith("control-") || name.startsWith("caption-")))
            continue;
        QAccessibleInterface* accessible = describe(child);
        const QString spoken = accessible ? accessible->text(QAccessible::Name) : QString();
        // A Client role counts as no role, the same as NoRole or a missing interface.
        const bool roleless = !accessible || accessible->role() == QAccessible::NoRole ||
                              accessible->role() == QAccessible::Client;
        const auto* button = qobject_cast<QPushButton*>(child);
        // A button with a nonempty caption must be spoken as exactly that caption; any other
        // checked widget only needs some name. Each gap is recorded as the object name followed by
        // the spoken name in quotes.
        if (roleless || spoken.isEmpty() || (button && !button->text().isEmpty() && spoken != button->text()))
            gaps.push_back(name.toStdString() + " \"" + spoken.toStdString() + "\"");
    }
    return gaps;
}

class DialogWindowTest : public test::OrchsimUpdatesTest {
protected:
    void SetUp() override
    {
        // The base fixture is set up first, so its environment exists before any window is made.
        test::OrchsimUpdatesTest::SetUp();
        // A fixed scale of 1.0 keeps sizes and positions fixed; TearDown sets it back to 0.
        setSkinScaleOverride(1.0);
        owner_.resize(600, 375);
        owner_.show();
    }
    void TearDown() override { setSkinScaleOverride(0); }

    // Runs `act` on the modal dialog of type T once it is open.
    template <class T>
    void whenOpen(std::function<void(T*)> act)
    {
        // A zero-delay timer fires only once an event loop runs, which is the modal loop of the
        // dialog opened next. whenOpen must therefore be called before the blocking show call.
        QTimer::singleShot(0, &owner_, [act] {
            auto* dialog = qobject_cast<T*>(QApplication::activeModalWidget());
            if (!dialog) {
                ADD_FAILURE() << "no modal dialog of the expected kind";
                // Closing whatever modal is up lets the blocking show call return, so the test
                // fails instead of hanging.
                if (QApplication::activeModalWidget())
                    QApplication::activeModalWidget()->close();
                return;
            }
            // act runs inside the dialog's modal loop, before the show call has returned.
            act(dialog);
        });
    }

    // Declared before owner_, so the shared QApplication exists before the widget is built;
    // members are initialized in declaration order.
    QApplication& app_ = test::qtApp();
    QWidget owner_;
};

TEST_F(DialogWindowTest, EveryShownControlHasARoleAndAName)
{
    OrchNotice notice;
    notice.id = "n1";
    notice.templ = "custom";
    notice.title = "Maintenance";
    notice.message = "Tonight\r\nOnly";
    WindowSource source;
    // Each dialog is built directly rather than through its show function, so show() below is
    // modeless and returns at once.
    CPrivacyPolicyDlg privacy("20240315", &owner_);
    CDlgOrchUpgradeNotice noticeDialog(notice, 0, &owner_);
    CCheckUpgradeDlg normal(windowOffer(false), &owner_);
    CCheckUpgradeDlg forced(windowOffer(true), &owner_);
    CDlgDownloading download(source, "2.0.0", false, &owner_);
    // Both download dialogs share one source, so the poll below reads the 35 percent set just
    // before it.
    CDlgDownloading forcedDownload(source, "2.0.0", true, &owner_);
    for (QDialog* dialog : std::initializer_list<QDialog*>{&privacy, &noticeDialog, &normal, &forced, &download,
                                                           &forcedDownload}) {
        dialog->show();
        EXPECT_EQ(accessibilityGaps(dialog), std::vector<std::string>()) << dialog->objectName().toStdString();
        // The dialog window itself must carry a name too.
        EXPECT_FALSE(describe(dialog)->text(QAccessible::Name).isEmpty()) << dialog->objectName().toStdString();
    }

    // The caption's close button is named, the links are links, the bar a
    // progress bar with its value, and the notice text can be read.
    ASSERT_NE(normal.captionButton(kCaptionClose), nullptr);
    EXPECT_EQ(describe(normal.captionButton(kCaptionClose))->text(QAccessible::Name), "Close");
    EXPECT_EQ(describe(privacy.link(kPrivacyPolicyLink))->role(), QAccessible::Link);
    QAccessibleInterface* bar = describe(download.progressBar());
    EXPECT_EQ(bar->role(), QAccessible::ProgressBar);
    ASSERT_NE(bar->valueInterface(), nullptr);
    // 35 flows from source.percent through poll into the bar's accessible value.
    source.percent = 35;
    download.poll();
    EXPECT_EQ(bar->valueInterface()->currentValue().toInt(), 35);
    QAccessibleInterface* text = describe(noticeDialog.textControl());
    ASSERT_NE(text->textInterface(), nullptr);
    // The notice's CRLF reads back as a single newline.
    EXPECT_EQ(text->textInterface()->text(0, text->textInterface()->characterCount()), "Tonight\nOnly");
}

TEST_F(DialogWindowTest, PrivacyAcceptedOverTheDimmedOwnerSavesAndRefuseDoesNot)
{
    bool dimmed = false;
    whenOpen<CPrivacyPolicyDlg>([&](CPrivacyPolicyDlg* dialog) {
        // The dimming overlay is a child of the owner and is looked up while the dialog is open.
        // After the dialog ends, the same overlay is expected to be hidden.
        const auto* overlay = owner_.findChild<CLayerDlg*>();
        dimmed = overlay && overlay->isVisible();
        // Escape must leave the dialog open, because refusing ends the program.
        pressKey(dialog, Qt::Key_Escape);  // refusing ends the program: not on Escape
        EXPECT_TRUE(dialog->isVisible());
        EXPECT_TRUE(dialog->link(kPrivacyPolicyLink)->address().endsWith("/policy.html"));
        EXPECT_TRUE(dialog->link(kPrivacyAgreementLink)->address().endsWith("/user_agreement.html"));
        pressAccessibly(dialog->button(kPrivacyAccept));
    });
    // accepted carries both the user's answer and whether the presenter's save worked.
    const PrivacyAnswer accepted = showPrivacyDialog(&owner_, "20240315");
    EXPECT_TRUE(dimmed);
    EXPECT_FALSE(owner_.findChild<CLayerDlg*>()->isVisible());
    EXPECT_TRUE(accepted.accepted);
    EXPECT_TRUE(accepted.saved);
    // Accepting stores 1 under AgreePrivacyPolicy and the accepted version under PrivacyVersion.
    EXPECT_EQ(settings().readInt("AgreePrivacyPolicy", 0), 1);
    EXPECT_EQ(settings().readProtectedString("PrivacyVersion"), "20240315");

    whenOpen<CPrivacyPolicyDlg>([](CPrivacyPolicyDlg* dialog) { pressAccessibly(dialog->button(kPrivacyRefuse)); });
    // A refusal at a newer version leaves the version stored by the earlier acceptance untouched.
    const PrivacyAnswer refused = showPrivacyDialog(&owner_, "20250101");
    EXPECT_FALSE(refused.accepted);
    EXPECT_EQ(settings().readProtectedString("PrivacyVersion"), "20240315");
}

TEST_F(DialogWindowTest, UpgradeDialogLooksAndChoices)
{
    CCheckUpgradeDlg forced(windowOffer(true), &owner_);
    forced.show();
    // The forced layout shows its own OK, warning, heading, text and note, and hides every control
    // of the normal layout.
    for (int id : {kUpgradeForceOk, kUpgradeWarning, kUpgradeForceHeading, kUpgradeForceText, kUpgradeNote})
        EXPECT_TRUE(forced.control(id)->isVisible()) << id;
    for (int id : {kUpgradeOk, kUpgradeLaterButton, kUpgradeSkipButton, kUpgradeCaption, kUpgradePicture})
        EXPECT_FALSE(forced.control(id)->isVisible()) << id;
    // A forced offer has no close caption button at all, so captionButton returns null.
    EXPECT_EQ(forced.captionButton(kCaptionClose), nullptr);
    EXPECT_EQ(qobject_cast<QTextEdit*>(forced.control(kUpgradeNote))->toPlainText(), "Faster connects\nFixes");

    struct Case {
        bool force;
        std::function<void(CCheckUpgradeDlg*)> act;
        int result;
        std::string skipVersion;
    };
    // The skip case comes last. The earlier cases expect an empty SkipVersion, and with this order
    // that holds whether or not other answers clear a stored skip version.
    for (const Case& c : {Case{false, [](CCheckUpgradeDlg* d) { pressAccessibly(d->button(kUpgradeOk)); },
                               kUpgradeAccept, ""},
                          Case{true, [](CCheckUpgradeDlg* d) { pressAccessibly(d->button(kUpgradeForceOk)); },
                               kUpgradeAccept, ""},
                          Case{true, [](CCheckUpgradeDlg* d) { pressKey(d, Qt::Key_Escape); }, kUpgradeLater, ""},
                          Case{false,
                               [](CCheckUpgradeDlg* d) { pressAccessibly(d->captionButton(kCaptionClose)); },
                               kUpgradeLater, ""},
                          Case{false, [](CCheckUpgradeDlg* d) { pressAccessibly(d->button(kUpgradeSkipButton)); },
                               kUpgradeSkip, "2.0.0"}}) {
        whenOpen<CCheckUpgradeDlg>(c.act);
        const UpgradeChoice choice = showUpgradeDialog(&owner_, windowOffer(c.force));
        EXPECT_EQ(choice.result, c.result);
        // Every answer, not only Skip, reports a save that worked.
        EXPECT_TRUE(choice.save.saved);
        EXPECT_EQ(settings().readProtectedString("SkipVersion"), c.skipVersion);
    }
}

TEST_F(DialogWindowTest, DownloadDialogPollsItsSourceAndEnds)
{
    WindowSource source;
    CDlgDownloading dialog(source, "2.0.0", false, &owner_);
    dialog.show();
    EXPECT_EQ(describe(dialog.label(kDownloadHeading))->text(QAccessible::Name), "Downloading version 2.0.0");
    source.percent = 60;
    // poll copies the source's percent into both the bar position and the percent label.
    dialog.poll();
    EXPECT_EQ(dialog.progressBar()->pos(), 60);
    EXPECT_EQ(describe(dialog.label(kDownloadPercent))->text(QAccessible::Name), "60%");
    pressKey(&dialog, Qt::Key_Escape);  // neither Escape nor Enter ends it
    pressKey(&dialog, Qt::Key_Return);
    EXPECT_TRUE(dialog.isVisible());
    source.busyNow = false;
    // The first poll after the source goes idle fills the bar to 100 and hides Cancel but keeps
    // the dialog open; only the second poll closes it, with result 1.
    dialog.poll();
    EXPECT_EQ(dialog.progressBar()->pos(), 100);
    EXPECT_FALSE(dialog.cancelButton()->isVisible());
    dialog.poll();
    EXPECT_FALSE(dialog.isVisible());
    EXPECT_EQ(dialog.result(), 1);

    // Cancel ends it with 2 while the download goes on; a forced download
    // offers no way out.
    CDlgDownloading cancelled(source, "2.0.0", false, &owner_);
    source.busyNow = true;
    cancelled.show();
    pressAccessibly(cancelled.cancelButton());  // a press is an animated click: it lands on the event loop
    // eventually repeats the check, pumping events each time, until the queued click has landed or
    // it gives up.
    EXPECT_TRUE(test::eventually([&] {
        QCoreApplication::processEvents();
        return !cancelled.isVisible();
    })) << "the cancel button did not end the dialog";
    // Result 2 comes back while the source still reports busy.
    EXPECT_EQ(cancelled.result(), 2);
    EXPECT_TRUE(cancelled.cancelledByUser());
    CDlgDownloading forced(source, "2.0.0", true, &owner_);
    forced.show();
    EXPECT_FALSE(forced.cancelButton()->isVisible());
    EXPECT_EQ(forced.captionButton(kCaptionClose), nullptr);
    // A direct reject does not close a forced download dialog.
    forced.reject();
    EXPECT_TRUE(forced.isVisible());
}

TEST_F(DialogWindowTest, NoticeFromTheOrchestratorIsShownOnceWithItsBoldAndBlueParts)
{
    // The notice query is aimed at the simulated orchestrator through the AuthUrl setting.
    settings().writeProtectedString("AuthUrl", orchsim().authUrl());
    // Customer demo gets a pending upgrade notice whose start equals the reported current time and
    // whose end lies later.
    ASSERT_TRUE(orchsim().patchScenario(R"({"customers":{"demo":{"notice":{"id":"n9","type":"upgrade",
        "template":"upgrade","startTime":1700000000000,"endTime":4000000000000,"currentTime":1700000000000,
        "state":"pending"}}}})"));
    // The query must find the notice before its result is handled below.
    ASSERT_TRUE(QueryNotice("10001", "SERIAL-1").found);

    QString shown;
    bool boldAtStart = false, blueSeen = false;
    whenOpen<CDlgOrchUpgradeNotice>([&](CDlgOrchUpgradeNotice* dialog) {
        shown = dialog->textControl()->toPlainText();
        const NoticeDialogContent& content = dialog->presenter().content();
        QTextCursor cursor(dialog->textControl()->document());
        // charFormat reports the format of the character before the cursor, so start + 1 samples
        // the first character of each styled range.
        cursor.setPosition(static_cast<int>(content.bold.start) + 1);
        boldAtStart = cursor.charFormat().fontWeight() == QFont::Bold;
        cursor.setPosition(static_cast<int>(content.blue.start) + 1);
        blueSeen = cursor.charFormat().foreground().color() == QColor(0, 149, 218);
        EXPECT_EQ(dialog->okButton()->text(), "I Know");
        pressAccessibly(dialog->okButton());
    });
    // With kNoticeAnnounce the dialog is shown and no prompt text comes back.
    EXPECT_EQ(handleNoticeResult(&owner_, kNoticeAnnounce), "");
    EXPECT_TRUE(shown.startsWith("The service will be upgraded from ")) << shown.toStdString();
    // Both placeholder forms must have been replaced in the shown text.
    EXPECT_FALSE(shown.contains("%boldS%") || shown.contains("${startTime}"));
    EXPECT_TRUE(boldAtStart);
    EXPECT_TRUE(blueSeen);
    // Showing the notice stores its id under UpgradeNoteId. After that, the last notice no longer
    // counts as one to announce, which is what keeps it to a single showing.
    EXPECT_EQ(settings().readProtectedString("UpgradeNoteId"), "n9");
    EXPECT_FALSE(IsNoticeAnnounced(LastNotice()));

    // No running notice: only the prompt text, no dialog.
    EXPECT_EQ(handleNoticeResult(&owner_, kNoticeNone), "The service is unavailable, please try again later");
}

TEST_F(DialogWindowTest, HandoverAcceptsTheInstallerOnDiskAndHandsItToThePackageManager)
{
    // A package of this client at the offered version, on disk as the
    // download left it.
    test::TempFolder work;
    const std::filesystem::path made = test::buildDebianPackage(work.path(), test::DebianPackageSpec{});
    ASSERT_FALSE(made.empty());
    // The installer folder may not exist yet in the test environment.
    std::filesystem::create_directories(InstallerPath().parent_path());
    std::filesystem::copy_file(made, InstallerPath(), std::filesystem::copy_options::overwrite_existing);
    UpgradeOffer offer;
    offer.info = windowOffer(false);
    offer.info.url = "https://127.0.0.1:1/veltrane_2.0.0.deb";
    // The checksum is taken from the copied file itself, so the installer on disk matches the
    // offer.
    ASSERT_TRUE(FileMd5(InstallerPath(), offer.info.checksum));

    test::TempFolder bin;
    // The temporary bin folder comes first on PATH, so the fake pkexec is found before any other
    // for the scope of the test.
    test::ScopedEnv path("PATH", bin.path().string() + ":/usr/bin:/bin");
    const auto record = bin.path() / "pkexec.args";
    // The fake pkexec writes each argument on its own line to pkexec.args and exits with status 0.
    // The record therefore shows exactly what it was asked to run.
    std::ofstream(bin.path() / "pkexec") << "#!/bin/sh\nprintf '%s\\n' \"$@\" > '" << record.string() << "'\n";
    ::chmod((bin.path() / "pkexec").c_str(), 0700);

    CUpgradeHandover handover(&owner_);
    int timerStops = 0;
    whenOpen<CCheckUpgradeDlg>([](CCheckUpgradeDlg* dialog) { pressAccessibly(dialog->button(kUpgradeOk)); });
    // The callback stands for stopping the caller's timer; handling the offer must call it exactly
    // once.
    const CUpgradeHandover::Answer answer = handover.handleUpgradeOffer(&offer, [&] { ++timerStops; });
    EXPECT_EQ(answer.answer, 1u);
    // The answer is also written through the offer's answer pointer.
    EXPECT_EQ(*offer.answer, 1u);
    EXPECT_TRUE(answer.startInstallerTimer);
    EXPECT_EQ(timerStops, 1);

    bool started = false;
    QString failure;
    QObject::connect(&handover, &CUpgradeHandover::installerStarted, [&] { started = true; });
    QObject::connect(&handover, &CUpgradeHandover::installerFailed, [&](const QString& text) { failure = text; });
    // startInstaller returns at once and reports only through the two signals, so events are
    // pumped until one of them arrives.
    handover.startInstaller();
    ASSERT_TRUE(test::eventually([&] {
        QCoreApplication::processEvents();
        return started || !failure.isEmpty();
    })) << "the installer hand-off never reported";
    EXPECT_TRUE(started) << failure.toStdString();
    EXPECT_FALSE(handover.installerRunning());
    // dpkg gets the sealed copy of this process, never the file on disk.
    const std::string args = test::readFile(record);
    // rfind from position 0 can only match at the start, so this checks that the arguments begin
    // with dpkg, -i and a descriptor path of this process.
    EXPECT_EQ(args.rfind("dpkg\n-i\n/proc/" + std::to_string(::getpid()) + "/fd/", 0), 0u) << args;
}

}  // namespace
