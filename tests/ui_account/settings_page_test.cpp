// The settings page: its presenter with a recording view (account values,
// sections, password checks, the start-at-login switch on a private home's
// real autostart folder), the real page on the offscreen platform against
// orchsim, the switch-account prompt and the network-problem bar.
#include <QAbstractButton>
#include <QAccessible>
#include <QLineEdit>
#include <QSignalSpy>
#include <fstream>

#include "platform/desktop_entry.h"
#include "platform/folders.h"
#include "session/heartbeat_state.h"
#include "tests/auth/auth_fixture.h"
#include "tests/support/file_text.h"
#include "tests/support/private_home.h"
#include "tests/support/wait.h"
#include "tests/ui_widgets/qt_test_app.h"
#include "connection/controller_state.h"
#include "diagnostics/connection_failure.h"
#include "ui/settings/autostart.h"
#include "ui/settings/failure_presentation.h"
#include "ui/settings/network_bar.h"
#include "ui/settings/settings_page.h"
#include "ui/settings/settings_presenter.h"
#include "ui/settings/switch_account.h"
#include "ui/widgets/custom_checkbox.h"
#include "ui/widgets/image_button.h"

namespace vt::test {
namespace {

using ui::Section;

// Stands in for the real page and turns every prompt, close and relayout into one string in
// `calls`, so a test can compare the exact order of the presenter's calls; a prompt is recorded as
// "prompt <kind> <text>".
class RecordingSettingsView final : public ui::SettingsView {
public:
    // Only prompts, closes and relayouts land here, and setAutostartTicked does not, so autostart
    // tests can expect this list to stay empty on success while the tick still changes.
    std::vector<std::string> calls;
    // Empty until the presenter first reports the tick; tests compare it with true or false, so a
    // missing report fails as well.
    std::optional<bool> ticked;

    void prompt(const std::string& text, int kind) override { calls.push_back(format("prompt %d %s", kind, text.c_str())); }
    void closePrompt() override { calls.push_back("close prompt"); }
    void closeCheckResult() override { calls.push_back("close popup"); }
    void setAutostartTicked(bool on) override { ticked = on; }
    void relayout() override { calls.push_back("relayout"); }
};

// Path of the entry that `autostart_` writes and removes; the folder lies under the test's private
// home, so the switch tests work on real files without touching the user's own.
std::string autostartFile() { return (platform::autostartFolder() / ui::kAutostartEntryName).string(); }

class SettingsPresenterTest : public ::testing::Test {
protected:
    // The string tables and English must be loaded before any prompt, because expected prompts are
    // built with NumberedText; suppressTokenRefusal is shared heartbeat state, so it is cleared
    // here and again in the destructor to keep tests apart.
    SettingsPresenterTest()
    {
        loadStringTables(std::filesystem::path(VT_SOURCE_DIR) / "res" / "strings");
        setUiLanguage(kLangEnglish);
        ClientLog::open();
        heartbeatState().suppressTokenRefusal = false;
    }
    ~SettingsPresenterTest() override { heartbeatState().suppressTokenRefusal = false; }

    // Builds the presenter on first use only, so a test can write settings before it is made, and
    // recreate it after presenter_.reset(). The starter records each password change it is given
    // and answers with `startWorks_`, which lets a test make the worker's start succeed or fail.
    // initialise() runs once, right after construction.
    ui::SettingsPresenter& presenter()
    {
        if (!presenter_) {
            presenter_ = std::make_unique<ui::SettingsPresenter>(view_, autostart_, [this](PasswordChange change) {
                started_.push_back(change);
                return startWorks_;
            });
            presenter_->initialise();
        }
        return *presenter_;
    }

    // Declared first, so it is destroyed last, after the presenter and the autostart helper that
    // write under it.
    PrivateHome home_;
    RecordingSettingsView view_;
    // The executable path that the Exec line of the written entry must carry; the switch test
    // expects it unquoted.
    ui::XdgAutostart autostart_{"/usr/bin/veltrane"};
    std::vector<PasswordChange> started_;
    // What the fake starter returns; set it to false to take the presenter's path for a worker
    // that could not start.
    bool startWorks_ = true;
    std::unique_ptr<ui::SettingsPresenter> presenter_;
};

// Plain letters count 1 toward the limit and the CJK characters count 2: chinese17 is 34 wide, so
// a limit of 32 keeps 16 characters and adds "...". "ab一" is 4 wide, so a limit of 3 cuts the wide
// character and a limit of 4 keeps all of it. A text exactly at the limit (20) stays whole, and
// the "..." is added beyond the limit rather than counted in it.
TEST_F(SettingsPresenterTest, TextsAreCutToTheirDisplayWidth)
{
    const std::string chinese17 = "一二三四五六七八九十一二三四五六七";
    struct Case {
        std::string text;
        int limit;
        std::string shown;
    };
    for (const Case& c : {Case{"abcdefghijklmnopqrst", 20, "abcdefghijklmnopqrst"},
                          Case{"abcdefghijklmnopqrstu", 20, "abcdefghijklmnopqrst..."},
                          Case{chinese17, 32, "一二三四五六七八九十一二三四五六..."},
                          Case{"ab一", 3, "ab..."}, Case{"ab一", 4, "ab一"}, Case{"", 20, ""}})
        EXPECT_EQ(ui::CutToDisplayWidth(c.text, c.limit), c.shown) << c.text;
}

// The customer shows as "typed(number)" unless the typed id is the number itself. The user is
// ThirdUser when EnableOuterAuth2 is 1, otherwise Username. The serial keeps its first 12
// characters plus "...".
TEST_F(SettingsPresenterTest, AccountValuesShowTheTypedIdTheNumberTheUserAndTheSerial)
{
    struct Case {
        std::string typed, number;
        int outer;
        std::string customer, user;
    };
    for (const Case& c : {Case{"acme", "1234", 0, "acme(1234)", "alice"}, Case{"1234", "1234", 0, "1234", "alice"},
                          Case{"acme", "1234", 1, "acme(1234)", "alice@idp"}}) {
        settings().writeBinaryText("CustomerIdStr", c.typed);
        settings().writeProtectedString("CustomerId", c.number);
        settings().writeProtectedString("Username", "alice");
        settings().writeBinaryText("ThirdUser", "alice@idp");
        settings().writeInt("EnableOuterAuth2", c.outer);
        const ui::AccountValues values = ui::ReadAccountValues();
        EXPECT_EQ(values.customerId, c.customer);
        EXPECT_EQ(values.userName, c.user);
        EXPECT_EQ(values.serial, HostFacts::GetSerial().substr(0, 12) + "...");
        EXPECT_EQ(ui::PasswordSectionShown(), c.outer == 0) << "no password section after an outer sign-in";
    }
}

// With these metrics the headers sit 40 apart: password at 50 and diagnosis at 90. Opening the
// password body adds 250 × 1.5 = 375 to everything below it, and opening the account body adds
// 120.
TEST_F(SettingsPresenterTest, SectionsMoveTheBlocksBelowThem)
{
    const ui::SettingsMetrics metrics{10, 40, 120, 1.5};
    ui::SettingsPresenter& page = presenter();
    const ui::SettingsLayout closed = page.layout(metrics);
    EXPECT_EQ(closed.passwordHeader, 50);
    EXPECT_EQ(closed.diagnosisHeader, 90);
    // -1 marks a block that is not laid out; the start button only gets a place once the diagnosis
    // section is open.
    EXPECT_EQ(closed.startButton, -1);

    page.toggleSection(Section::Password);
    const ui::SettingsLayout open = page.layout(metrics);
    EXPECT_EQ(open.passwordBody, 90);
    EXPECT_EQ(open.diagnosisHeader - closed.diagnosisHeader, 375) << "250 × YScale";
    EXPECT_EQ(open.contentHeight - closed.contentHeight, 375);
    page.toggleSection(Section::Password);
    EXPECT_EQ(page.layout(metrics).diagnosisHeader, closed.diagnosisHeader);

    page.toggleSection(Section::Account);
    page.toggleSection(Section::Diagnosis);
    const ui::SettingsLayout both = page.layout(metrics);
    EXPECT_EQ(both.accountBody, 50);
    EXPECT_EQ(both.diagnosisHeader, closed.diagnosisHeader + 120);
    EXPECT_EQ(both.autostartRow - both.startButton, 57) << "38 × YScale";
    // Each of the four toggles closes the check-result popup before relaying out, so the page
    // shows no stale result over the moved blocks.
    EXPECT_EQ(view_.calls, (std::vector<std::string>{"close popup", "relayout", "close popup", "relayout", "close popup",
                                                     "relayout", "close popup", "relayout"}));

    // Without the password section the diagnosis header follows the account one.
    for (const auto& [name, value] : {std::pair{"ShowChangePass", 0}, std::pair{"EnableOuterAuth2", 1}}) {
        // Every pass first turns the password section back on with both settings, then hides it by
        // one of the two ways. The presenter is rebuilt because it reads these settings when it is
        // made, and toggling the hidden section has to leave it closed.
        settings().writeInt("ShowChangePass", 1);
        settings().writeInt("EnableOuterAuth2", 0);
        settings().writeInt(name, value);
        presenter_.reset();
        ui::SettingsPresenter& other = presenter();
        other.toggleSection(Section::Password);
        const ui::SettingsLayout without = other.layout(metrics);
        EXPECT_EQ(without.passwordHeader, -1) << name;
        EXPECT_EQ(without.diagnosisHeader, 50) << name;
        EXPECT_FALSE(other.sectionOpen(Section::Password));
    }
}

// Each refusal closes the prompt and the popup, then prompts kind 0 with its own text: 579 for an
// old password that is empty once control characters are removed ("\x01\x02" ends up empty), 580
// for an empty new one, 581 for an empty confirmation, 582 for one over 64 characters, and 583
// when the two differ.
TEST_F(SettingsPresenterTest, ThePasswordIsCheckedBeforeAnythingIsSent)
{
    const std::string long65(65, 'a');
    struct Case {
        std::string oldPassword, newPassword, confirmation;
        uint32_t refusal;
    };
    for (const Case& c : {Case{"", "New-pass22", "New-pass22", 579}, Case{"\x01\x02", "New-pass22", "New-pass22", 579},
                          Case{"Old-pass1", "", "New-pass22", 580}, Case{"Old-pass1", "New-pass22", "", 581},
                          Case{"Old-pass1", long65, long65, 582}, Case{"Old-pass1", "New-pass22", "New-pass23", 583}}) {
        view_.calls.clear();
        EXPECT_FALSE(presenter().onSavePassword(c.oldPassword, c.newPassword, c.confirmation));
        EXPECT_EQ(view_.calls,
                  (std::vector<std::string>{"close prompt", "close popup", "prompt 0 " + NumberedText(c.refusal)}));
    }
    EXPECT_TRUE(started_.empty());
    EXPECT_FALSE(heartbeatState().suppressTokenRefusal);

    // 64 characters (counted as UTF-16) pass; control characters are removed.
    const std::string long64 = std::string(63, 'a') + "é";
    EXPECT_TRUE(presenter().onSavePassword("Old\tpass1", long64, long64));
    ASSERT_EQ(started_.size(), 1u);
    EXPECT_EQ(started_[0].oldPassword, "Oldpass1");
    EXPECT_TRUE(heartbeatState().suppressTokenRefusal) << "held until the worker ends";

    // The flag is cleared by hand here because no worker runs to end it. A starter that fails must
    // give the 1256 prompt and leave the flag unset.
    heartbeatState().suppressTokenRefusal = false;
    startWorks_ = false;
    view_.calls.clear();
    EXPECT_FALSE(presenter().onSavePassword("Old-pass1", "New-pass22", "New-pass22"));
    EXPECT_EQ(view_.calls.back(), "prompt 0 " + NumberedText(1256));
    EXPECT_FALSE(heartbeatState().suppressTokenRefusal);
}

// refreshAutostart ticks the switch from what is on disk; ticking writes a desktop entry, and
// unticking removes it.
TEST_F(SettingsPresenterTest, TheSwitchWritesAndRemovesTheAutostartEntry)
{
    presenter().refreshAutostart();
    EXPECT_EQ(view_.ticked, false);

    presenter().onAutostartToggled(true);
    const std::string entry = readFile(autostartFile());
    // A path that needs no quoting stays bare on the Exec line.
    EXPECT_NE(entry.find("\nExec=/usr/bin/veltrane\n"), std::string::npos) << entry;
    EXPECT_NE(entry.find("[Desktop Entry]"), std::string::npos);
    presenter().refreshAutostart();
    EXPECT_EQ(view_.ticked, true);
    EXPECT_TRUE(view_.calls.empty()) << "no prompt on success";

    presenter().onAutostartToggled(false);
    EXPECT_FALSE(std::filesystem::exists(autostartFile()));
    presenter().refreshAutostart();
    EXPECT_EQ(view_.ticked, false);
    presenter().onAutostartToggled(false);  // already off: nothing to do
    EXPECT_TRUE(view_.calls.empty());
}

// Each file differs from the presenter's own entry in one way: a different Exec path, Hidden=true,
// GNOME autostart turned off, a group other than [Desktop Entry], or the path in other letter
// case. None of them counts as ticked, and unticking must leave the file byte for byte.
TEST_F(SettingsPresenterTest, AnEntryOfAnotherProgramIsNotOursAndIsLeftAlone)
{
    for (const std::string other : {"[Desktop Entry]\nType=Application\nExec=\"/opt/other/veltrane\"\n",
                                    "[Desktop Entry]\nExec=\"/usr/bin/veltrane\"\nHidden=true\n",
                                    "[Desktop Entry]\nExec=\"/usr/bin/veltrane\"\nX-GNOME-Autostart-enabled=false\n",
                                    "[Other]\nExec=\"/usr/bin/veltrane\"\n",
                                    "[Desktop Entry]\nExec=\"/USR/BIN/VELTRANE\"\n"}) {
        std::filesystem::create_directories(platform::autostartFolder());
        std::ofstream(autostartFile(), std::ios::binary | std::ios::trunc) << other;
        presenter().refreshAutostart();
        EXPECT_EQ(view_.ticked, false) << other;
        presenter().onAutostartToggled(false);
        EXPECT_EQ(readFile(autostartFile()), other);
    }
    // Ticking makes it ours.
    presenter().onAutostartToggled(true);
    presenter().refreshAutostart();
    EXPECT_EQ(view_.ticked, true);
}

TEST_F(SettingsPresenterTest, AFailedSwitchSaysSoAndUndoesTheTick)
{
    // The autostart folder's place is taken by a file: nothing can be written.
    std::filesystem::create_directories(platform::autostartFolder().parent_path());
    // A plain file where the folder should be makes creating the entry fail.
    std::ofstream(platform::autostartFolder()) << "not a folder";
    presenter().onAutostartToggled(true);
    // On failure the presenter prompts 1251, puts the tick back to false and logs the error with
    // its code.
    EXPECT_EQ(view_.calls, (std::vector<std::string>{"close prompt", "close popup", "prompt 0 " + NumberedText(1251)}));
    EXPECT_EQ(view_.ticked, false);
    const std::string log = home_.logText();
    EXPECT_NE(log.find("[ERROR] Failed to install the autostart entry, error code"), std::string::npos) << log;
}

// The real page, prompt and bar on the offscreen platform.
class SettingsPageTest : public AuthTest {
protected:
    // Starts the Qt application before the auth fixture and the test create anything on the GUI
    // side; the token-refusal flag is reset because it outlives each test.
    void SetUp() override
    {
        qtApp();
        AuthTest::SetUp();
        heartbeatState().suppressTokenRefusal = false;
    }
    // Returns the first child with this accessible name that is visible within `page`, or nullptr.
    // Controls inside a closed section are hidden, so a null result is how a test sees that a
    // section is closed.
    template <typename T = QWidget>
    static T* named(QWidget& page, const QString& name)
    {
        for (T* child : page.findChildren<T*>())
            if (child->accessibleName() == name && child->isVisibleTo(&page))
                return child;
        return nullptr;
    }
    static QString qtext(uint32_t number) { return QString::fromStdString(NumberedText(number)); }
    // Every button and line edit on the page must give screen readers a non-empty name through its
    // QAccessible interface; the failure message names the class that lacks one.
    static void expectNamedControls(QWidget& page)
    {
        for (QWidget* control : page.findChildren<QWidget*>()) {
            if (!qobject_cast<QAbstractButton*>(control) && !qobject_cast<QLineEdit*>(control))
                continue;
            QAccessibleInterface* accessible = QAccessible::queryAccessibleInterface(control);
            ASSERT_NE(accessible, nullptr);
            EXPECT_FALSE(accessible->text(QAccessible::Name).isEmpty()) << control->metaObject()->className();
        }
    }
    // The test runs on the GUI thread, so each poll processes events; otherwise the worker's
    // queued signals would never reach the spies.
    static bool spinUntil(const std::function<bool()>& done)
    {
        return eventually([&] {
            QCoreApplication::processEvents();
            return done();
        });
    }
};

TEST_F(SettingsPageTest, ThePasswordSectionChangesThePasswordThatTheNextLoginUses)
{
    // Signs in with the old password first, so the change below runs with a real token against the
    // simulated server.
    const LoginContext first = run(kViewPassword, "demo", "alice", "Secret123");
    ASSERT_EQ(first.resultCode, 0u) << first.message;

    QWidget window;
    window.resize(520, 460);
    ui::CSubDlgSetting page(&window);
    page.setGeometry(0, 40, 500, 400);
    window.show();
    expectNamedControls(page);
    QSignalSpy results(&page, &ui::CSubDlgSetting::passwordChangeResult);
    QSignalSpy prompts(&page, &ui::CSubDlgSetting::promptRequested);

    EXPECT_EQ(named<QLineEdit>(page, qtext(351)), nullptr) << "the section starts closed";
    auto* header = named<QAbstractButton>(page, qtext(1353));
    ASSERT_NE(header, nullptr);
    header->click();
    auto* oldBox = named<QLineEdit>(page, qtext(351));
    auto* newBox = named<QLineEdit>(page, qtext(352));
    auto* confirmBox = named<QLineEdit>(page, qtext(353));
    auto* save = named<QAbstractButton>(page, qtext(171));
    ASSERT_TRUE(oldBox && newBox && confirmBox && save);

    oldBox->setText("Secret123");
    newBox->setText("New-pass22");
    confirmBox->setText("New-pass23");
    save->click();
    // A mismatched confirmation is refused on the page itself with prompt 583, and no change is
    // started.
    ASSERT_EQ(prompts.count(), 1);
    EXPECT_EQ(prompts[0][0].toString(), qtext(583));

    confirmBox->setText("New-pass22");
    save->click();
    EXPECT_TRUE(heartbeatState().suppressTokenRefusal);
    // Waits until the result signal has come and the page is no longer busy; the flag is only
    // released when the worker ends.
    ASSERT_TRUE(spinUntil([&] { return results.count() == 1 && !page.busy(); }));
    EXPECT_EQ(results[0][0].toLongLong(), 0) << results[0][1].toString().toStdString();
    EXPECT_FALSE(heartbeatState().suppressTokenRefusal);
    EXPECT_TRUE(oldBox->text().isEmpty());

    // The change has to reach the server: afterwards the old password is refused and the new one
    // signs in.
    EXPECT_NE(run(kViewPassword, "demo", "alice", "Secret123").resultCode, 0u);
    EXPECT_EQ(run(kViewPassword, "demo", "alice", "New-pass22").resultCode, 0u);
}

TEST_F(SettingsPageTest, WithoutATokenTheChangeReportsStatus112)
{
    // With an empty token the change still starts, but the worker reports status 112 through
    // connectionStatus rather than a password result.
    settings().writeProtectedString("AuthToken", "");
    QWidget window;
    ui::CSubDlgSetting page(&window);
    page.resize(500, 400);
    QSignalSpy statuses(&page, &ui::CSubDlgSetting::connectionStatus);
    ASSERT_TRUE(page.presenter().onSavePassword("Secret123", "New-pass22", "New-pass22"));
    ASSERT_TRUE(spinUntil([&] { return statuses.count() == 1 && !page.busy(); }));
    EXPECT_EQ(statuses[0][0].toLongLong(), 112);
}

TEST_F(SettingsPageTest, TheTickAndStartAreNamedAndAct)
{
    QWidget window;
    window.resize(520, 460);
    ui::CSubDlgSetting page(&window, nullptr);
    page.setGeometry(0, 40, 500, 400);
    window.show();
    auto* tick = named<ui::CCustomCheckbox>(page, qtext(1252));
    ASSERT_NE(tick, nullptr);
    EXPECT_FALSE(tick->isChecked());
    // Clicking the tick writes the entry at once; refreshAutostart then has to read the tick back
    // as checked from the file.
    tick->click();
    EXPECT_TRUE(std::filesystem::exists(autostartFile())) << home_.logText();
    page.refreshAutostart();
    EXPECT_TRUE(tick->isChecked());
    tick->click();
    EXPECT_FALSE(std::filesystem::exists(autostartFile()));

    // Opens the diagnosis section, so the start button becomes visible and `named` can find it.
    named<QAbstractButton>(page, qtext(224))->click();
    auto* start = named<QAbstractButton>(page, qtext(226));
    ASSERT_NE(start, nullptr);
    QSignalSpy diagnosis(&page, &ui::CSubDlgSetting::diagnosisRequested);
    // Starting asks for a diagnosis once and disables the button; diagnosisFinished enables it
    // again and brings back its caption 226.
    start->click();
    EXPECT_EQ(diagnosis.count(), 1);
    EXPECT_TRUE(page.diagnosisRunning());
    EXPECT_FALSE(start->isEnabled());
    page.diagnosisFinished();
    EXPECT_TRUE(start->isEnabled());
    EXPECT_EQ(start->text(), qtext(226));
}

TEST_F(SettingsPageTest, TheSwitchAccountPromptAndTheNetworkBar)
{
    ui::CCDlgSwitchAccount prompt;
    ASSERT_NE(prompt.button(1), nullptr);
    // Buttons 1 and 2 of the prompt must carry texts 354 and 355 as their accessible names.
    for (const auto& [command, name] : {std::pair{1, 354u}, std::pair{2, 355u}})
        EXPECT_EQ(QAccessible::queryAccessibleInterface(prompt.button(command))->text(QAccessible::Name), qtext(name));

    // The retry caption gains one dot per step up to three, then starts again from the bare text.
    EXPECT_EQ(ui::nextRetryText("Retry", "Retry"), "Retry.");
    EXPECT_EQ(ui::nextRetryText("Retry..", "Retry"), "Retry...");
    EXPECT_EQ(ui::nextRetryText("Retry...", "Retry"), "Retry");
    // Bottom-right with a 10-pixel margin: 1920 − 500 − 10 = 1410 and 1040 − 200 − 10 = 830.
    EXPECT_EQ(ui::networkBarPosition(QRect(0, 0, 1920, 1040), QSize(500, 200)), QPoint(1410, 830));

    ui::CDlgToolbar bar;
    QSignalSpy retries(&bar, &ui::CDlgToolbar::retryRequested);
    // showBar returns true only when it actually shows the bar; a second call while the bar is
    // visible returns false.
    EXPECT_TRUE(bar.showBar(QRect(0, 0, 1920, 1040)));
    EXPECT_EQ(bar.pos(), ui::networkBarPosition(QRect(0, 0, 1920, 1040), bar.size()));
    EXPECT_FALSE(bar.showBar(QRect(0, 0, 1920, 1040))) << "already visible";
    // A retry is requested once, and the button stays disabled while its animation runs, until
    // resetRetry brings back caption 1108.
    bar.retryButton()->click();
    EXPECT_EQ(retries.count(), 1);
    EXPECT_FALSE(bar.retryButton()->isEnabled());
    EXPECT_TRUE(bar.retryAnimating());
    bar.resetRetry();
    EXPECT_TRUE(bar.retryButton()->isEnabled());
    EXPECT_EQ(bar.retryButton()->text(), qtext(1108));
    bar.connectionSucceeded();
    EXPECT_FALSE(bar.isVisible());
}

}  // namespace
}  // namespace vt::test

namespace vt::test {
namespace {

TEST_F(SettingsPageTest, AFailureWhileTheWindowIsHiddenShowsTheBarWhoseRetryAsksForAReconnect)
{
    // The controller state and the failure marks are shared across tests, so they are reset before
    // the test and again at its end.
    controllerState().resetForTests();
    failureMarks().leaving = false;
    failureMarks().retryFromBar = false;
    QWidget main;
    main.resize(400, 300);
    std::vector<std::string> calls;
    ui::FailureWindowHooks hooks;
    // The hooks only record the calls in order, so the presentation's decisions can be compared as
    // a list of strings.
    hooks.showPrompt = [&](const std::string& text, int kind) { calls.push_back(format("prompt %d %s", kind, text.c_str())); };
    hooks.closeCheckResult = [&] { calls.push_back("close popup"); };
    hooks.endAttempt = [&](int32_t reason) { calls.push_back(format("end %d", reason)); };
    hooks.retryFromBar = [&] { calls.push_back("retry"); };
    bool leaving = false;
    hooks.leaving = [&] { return leaving; };
    // `main` is never shown, which is the hidden window that gets the network bar.
    ui::MainFailurePresentation presentation(&main, hooks);

    // While the window leaves the session a failure is only logged.
    leaving = true;
    presentation.present(12007, {}, 0);
    EXPECT_TRUE(calls.empty());
    leaving = false;

    // The first failure is retried silently; the second is shown, and the
    // hidden window gets the bar.
    presentation.present(12007, {}, 0);
    // "end 1" ends the attempt with no prompt and no bar.
    EXPECT_EQ(calls, (std::vector<std::string>{"end 1"}));
    EXPECT_EQ(presentation.bar(), nullptr);
    calls.clear();
    presentation.present(4711, "4711 The gateway is busy", 0);
    // The shown failure closes the popup, prompts with the failure's own text, and ends the
    // attempt with 5; the bar's retry button carries text 1108 as its name.
    EXPECT_EQ(calls, (std::vector<std::string>{"close popup", "prompt 0 4711 The gateway is busy", "end 5"}));
    ASSERT_NE(presentation.bar(), nullptr);
    EXPECT_TRUE(presentation.bar()->isVisible());
    EXPECT_FALSE(failureMarks().retryFromBar);
    EXPECT_EQ(presentation.bar()->retryButton()->accessibleName(), qtext(1108));

    calls.clear();
    // A click on the bar's retry calls the hook and marks the retry as coming from the bar;
    // connectionSucceeded hides the bar and clears the mark.
    presentation.bar()->retryButton()->click();
    EXPECT_EQ(calls, (std::vector<std::string>{"retry"}));
    EXPECT_TRUE(failureMarks().retryFromBar);
    presentation.connectionSucceeded();
    EXPECT_FALSE(presentation.bar()->isVisible());
    EXPECT_FALSE(failureMarks().retryFromBar);
    controllerState().resetForTests();
}

}  // namespace
}  // namespace vt::test
