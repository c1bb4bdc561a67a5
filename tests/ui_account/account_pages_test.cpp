// The real account pages on Qt's offscreen platform against orchsim: a
// person's way through the forced change and through the reset, up to a
// login with the new password, and the names a screen reader finds.
#include <QAbstractButton>
#include <QAccessible>
#include <QApplication>
#include <QLabel>
#include <QLineEdit>
#include <QSignalSpy>
#include <QStackedWidget>
#include <QTest>
#include <QTimer>

#include "account/account_messages.h"
#include "account/password_reset.h"
#include "account/password_rules.h"
#include "tests/auth/auth_fixture.h"
#include "tests/support/wait.h"
#include "tests/ui_widgets/qt_test_app.h"
#include "ui/account/change_pass_page.h"
#include "ui/account/forget_password_page.h"
#include "ui/account/forget_password_presenter.h"
#include "ui/account/password_reset_ok.h"
#include "ui/widgets/custom_checkbox.h"
#include "ui/widgets/image_button.h"
#include "ui/widgets/image_edit.h"
#include "ui/widgets/skin_scale.h"

namespace vt::test {
namespace {

// Fixture for the page tests. Each test starts from a scenario in which account carol of customer
// demo must change her password and may reset it through a masked mailbox, with a single rule of 8
// or more characters. A timer closes the modal confirmation dialog and counts how often it
// appeared.
class AccountPagesTest : public AuthTest {
protected:
    // qtApp() runs before AuthTest::SetUp. If the scenario patch fails, the ASSERT stops SetUp and
    // prints orchsim's last error.
    void SetUp() override
    {
        qtApp();
        AuthTest::SetUp();
        ASSERT_TRUE(orchsim().patchScenario(R"({"customers":{"demo":{
            "accounts":{"carol":{"password":"Old-pass1","needResetPassword":true}},
            "passwordReset":{"mailbox":"ca***@example.com"},
            "passwordRules":{"rules":[{"pwdRegularStr":"^.{8,}$","clientName":"At least 8 characters"}]}}}})"))
            << orchsim().lastError();
        // The confirmation dialog is modal: whoever opens it, it is closed with OK.
        closer_.setInterval(10);
        // Every 10 ms the active modal widget is checked. Only a CDlgPasswordResetOk is accepted,
        // so other modal widgets stay open. dialogs_ counts each one closed, and the tests expect
        // exactly 1.
        QObject::connect(&closer_, &QTimer::timeout, [this] {
            if (auto* done = qobject_cast<ui::CDlgPasswordResetOk*>(QApplication::activeModalWidget())) {
                ++dialogs_;
                done->accept();
            }
        });
        closer_.start();
    }

    // Returns the first child of type T whose accessible name equals name and that is visible
    // within page, or nullptr. A lookup by screen-reader name also proves that the name is set.
    // Children on a hidden step with the same name are skipped, so the submit button of whichever
    // step is open is the one found.
    template <typename T = QWidget>
    static T* named(QWidget& page, const QString& name)
    {
        for (T* child : page.findChildren<T*>())
            if (child->accessibleName() == name && child->isVisibleTo(&page))
                return child;
        return nullptr;
    }
    // A number with no text gives an empty string, which named then compares against accessible
    // names.
    static QString text(uint32_t number) { return QString::fromStdString(numberedText(number).value_or("")); }
    // Runs the GUI thread's events until `done` holds (at most kWaitLimit).
    static bool spinUntil(const std::function<bool()>& done)
    {
        // Each round first processes pending events, so replies, queued signals and the closer
        // timer get to run between checks of done.
        return eventually([&] {
            QCoreApplication::processEvents();
            return done();
        });
    }
    std::string captchaText()
    {
        // Reads orchsim's password-reset admin state and returns the text of the newest captcha
        // issued, or an empty string if none was issued yet. This lets the test type what the
        // picture shows.
        const Json state = Json::parse(orchsim().call("GET", "/__admin/password-reset").body);
        return state["captchas"].empty() ? std::string() : state["captchas"].back()["text"].get<std::string>();
    }
    std::string lastCode()
    {
        // Returns the newest verification code orchsim recorded, or an empty string if no code has
        // been sent.
        const Json state = Json::parse(orchsim().call("GET", "/__admin/password-reset").body);
        return state["codes"].empty() ? std::string() : state["codes"].back()["code"].get<std::string>();
    }

    // Every control a person uses has a name for the screen reader.
    static void expectNamedControls(QWidget& page)
    {
        // Only buttons and line edits are checked; labels and containers are skipped. Each control
        // needs an accessible interface with a non-empty Name and some role, and a failure names
        // the widget's class.
        for (QWidget* control : page.findChildren<QWidget*>()) {
            if (!qobject_cast<QAbstractButton*>(control) && !qobject_cast<QLineEdit*>(control))
                continue;
            QAccessibleInterface* accessible = QAccessible::queryAccessibleInterface(control);
            ASSERT_NE(accessible, nullptr);
            EXPECT_FALSE(accessible->text(QAccessible::Name).isEmpty()) << control->metaObject()->className();
            EXPECT_NE(accessible->role(), QAccessible::NoRole);
        }
    }

    // Started in SetUp and owned by the fixture, so it stops when the test ends.
    QTimer closer_;
    // Incremented by the closer timer only.
    int dialogs_ = 0;
};

TEST_F(AccountPagesTest, TheForcedChangeTakesANewPasswordThatTheNextLoginUses)
{
    // Logs in with the old password first. The scenario's needResetPassword flag must reach the
    // login state, and this login's customer id and auth URL feed the page.
    const LoginContext first = run(kViewPassword, "demo", "carol", "Old-pass1");
    ASSERT_EQ(first.resultCode, 0u) << first.message;
    ASSERT_TRUE(loginState().needResetPassword);

    // The page sits in a shown window, so isVisibleTo, clicks and the modal dialog behave as they
    // do on screen.
    QWidget window;
    window.resize(400, 460);
    ui::CDlgSubChangePass page(&window);
    page.setGeometry(0, 40, 400, 400);
    window.show();
    page.start(first.customerId, first.authUrl);
    // The names are checked right after start, before anything is typed.
    expectNamedControls(page);
    // Both spies exist before the click, so no emission is missed. The prompt count only serves
    // the failure message.
    QSignalSpy changed(&page, &ui::CDlgSubChangePass::passwordChanged);
    QSignalSpy prompts(&page, &ui::CDlgSubChangePass::promptRequested);

    auto* submit = named<QAbstractButton>(page, text(7006));
    auto* oldBox = named<QLineEdit>(page, text(7003));
    auto* newBox = named<QLineEdit>(page, text(7004));
    auto* confirmBox = named<QLineEdit>(page, text(7005));
    ASSERT_TRUE(submit && oldBox && newBox && confirmBox);
    oldBox->setText("Old-pass1");
    // "short" fails the 8-character rule. The submit button stays disabled, and the rule's
    // clientName text must appear in a visible label.
    newBox->setText("short");
    EXPECT_FALSE(submit->isEnabled());
    const auto labels = page.findChildren<QLabel*>();
    EXPECT_TRUE(std::any_of(labels.begin(), labels.end(), [](QLabel* label) {
        return label->isVisible() && label->text() == "At least 8 characters";
    }));
    // With both new boxes holding the same 10-character password, every check passes and the
    // button turns on.
    newBox->setText("New-pass22");
    confirmBox->setText("New-pass22");
    ASSERT_TRUE(submit->isEnabled());
    submit->click();

    // The test waits for exactly one passwordChanged. On timeout it prints how many prompts
    // appeared, which shows whether an error was reported instead.
    ASSERT_TRUE(spinUntil([&] { return changed.count() == 1; })) << "prompts: " << prompts.count();
    EXPECT_EQ(dialogs_, 1);
    // After the change the stored token is empty. A fresh login with the new password succeeds and
    // no longer asks for a change.
    EXPECT_EQ(settings().readProtectedString("AuthToken"), "");
    EXPECT_EQ(run(kViewPassword, "demo", "carol", "New-pass22").resultCode, 0u);
    EXPECT_FALSE(loginState().needResetPassword);
}

TEST_F(AccountPagesTest, TheResetGoesFromThePictureToALoginWithTheNewPassword)
{
    QWidget window;
    window.resize(400, 520);
    ui::CDlgSubForgetPassword page(&window);
    page.setGeometry(0, 40, 400, 480);
    window.show();
    // The page starts with customer and user filled in, so no login comes first.
    page.start("demo", "carol");
    expectNamedControls(page);
    QSignalSpy reset(&page, &ui::CDlgSubForgetPassword::passwordReset);
    QSignalSpy prompts(&page, &ui::CDlgSubForgetPassword::promptRequested);
    // The steps of the page are the pages of this stack: index 0 is the first step and index 1 the
    // second.
    auto* steps = page.findChild<QStackedWidget*>();
    ASSERT_NE(steps, nullptr);

    auto* submit = named<QAbstractButton>(page, text(7009));
    ASSERT_NE(submit, nullptr);
    // The first click, with no picture text typed, only fetches the picture. The wait ends once
    // any label holds a non-null pixmap.
    submit->click();
    ASSERT_TRUE(spinUntil([&] {
        const auto pictures = page.findChildren<QLabel*>();
        return std::any_of(pictures.begin(), pictures.end(),
                           [](QLabel* label) { return !label->pixmap().isNull(); });
    }));
    // The text comes from orchsim's record of the newest captcha. After the second click the stack
    // must move to index 1, and a timeout prints the last prompt's text.
    const std::string typed = captchaText();
    ASSERT_FALSE(typed.empty());
    named<QLineEdit>(page, text(7008))->setText(QString::fromStdString(typed));
    submit->click();
    ASSERT_TRUE(spinUntil([&] { return steps->currentIndex() == 1; }))
        << (prompts.isEmpty() ? std::string() : prompts.last().at(0).toString().toStdString());

    auto* send = named<QAbstractButton>(page, text(1406));
    ASSERT_NE(send, nullptr);
    send->click();
    // A prompt's second argument is its kind. The wait ends on a kind-1 prompt, whose text must be
    // string 1409.
    ASSERT_TRUE(spinUntil([&] { return !prompts.isEmpty() && prompts.last().at(1).toInt() == 1; }));
    EXPECT_EQ(prompts.last().at(0).toString(), text(1409));
    EXPECT_FALSE(send->isEnabled());  // counting down

    // The code comes from orchsim. The submit button named 7006 is the one on step 2; named skips
    // the hidden step-1 button.
    named<QLineEdit>(page, text(7013))->setText(QString::fromStdString(lastCode()));
    named<QLineEdit>(page, text(7004))->setText("New-pass22");
    named<QLineEdit>(page, text(7005))->setText("New-pass22");
    named<QAbstractButton>(page, text(7006))->click();
    // After the passwordReset signal, one dialog has been closed and the stack is back at index 0.
    // A login with the new password succeeds.
    ASSERT_TRUE(spinUntil([&] { return reset.count() == 1; }))
        << (prompts.isEmpty() ? std::string() : prompts.last().at(0).toString().toStdString());
    EXPECT_EQ(dialogs_, 1);
    EXPECT_EQ(steps->currentIndex(), 0);
    EXPECT_EQ(run(kViewPassword, "demo", "carol", "New-pass22").resultCode, 0u);
}

// The pages in the login window's form column (270 x 276 at scale 1): every
// control inside it and none over another, the boxes showing their hints
// when a page or a step opens, the skin's back arrow and tick boxes.
TEST_F(AccountPagesTest, ThePagesFitTheFormColumnAndShowTheirHints)
{
    // Collects the visible buttons, line edits and labels that have text. Each one's rectangle,
    // mapped into page coordinates, must lie inside the page and must not intersect any other; n
    // controls give n(n-1)/2 pair checks. Every visible CImageEdit must then be showing its
    // placeholder.
    const auto expectLaidOut = [](QWidget& page, const char* what) {
        std::vector<QWidget*> shown;
        for (QWidget* control : page.findChildren<QWidget*>()) {
            const auto* label = qobject_cast<QLabel*>(control);
            const bool leaf = qobject_cast<QAbstractButton*>(control) || qobject_cast<QLineEdit*>(control) ||
                              (label && !label->text().isEmpty());
            if (leaf && control->isVisibleTo(&page))
                shown.push_back(control);
        }
        ASSERT_FALSE(shown.empty()) << what;
        const auto area = [&](QWidget* control) { return QRect(control->mapTo(&page, QPoint()), control->size()); };
        for (size_t i = 0; i < shown.size(); ++i) {
            EXPECT_TRUE(page.rect().contains(area(shown[i])))
                << what << ": " << shown[i]->accessibleName().toStdString() << " leaves the page";
            for (size_t j = i + 1; j < shown.size(); ++j)
                EXPECT_FALSE(area(shown[i]).intersects(area(shown[j])))
                    << what << ": " << shown[i]->accessibleName().toStdString() << " over "
                    << shown[j]->accessibleName().toStdString();
        }
        for (auto* box : page.findChildren<ui::CImageEdit*>()) {
            if (box->isVisibleTo(&page)) {
                EXPECT_TRUE(box->isShowingPlaceholder()) << what << ": " << box->placeholder().toStdString();
            }
        }
    };

    // The whole check runs at scale 1 and at 1.5. Both the override and the SkinScale used for the
    // window and column geometry take the same value.
    for (const double scale : {1.0, 1.5}) {
        ui::setSkinScaleOverride(scale);
        const ui::SkinScale skin{scale, scale};
        QWidget window;
        window.resize(skin.px(600), skin.py(376));
        window.setFont(ui::skinFont(&window, 12, skin));
        const QRect column(skin.px(165), skin.py(90), skin.px(270), skin.py(276));
        ui::CDlgSubChangePass change(&window);
        ui::CDlgSubForgetPassword reset(&window);
        change.setGeometry(column);
        reset.setGeometry(column);
        window.show();
        ASSERT_TRUE(QTest::qWaitForWindowActive(&window));  // so that a box could hold the focus

        // The change page is started with an empty auth URL, since only its layout and look are
        // checked.
        change.start("demo", "");
        expectLaidOut(change, "change");
        // The disabled submit button: the pale blue of the login window's, not white on white.
        auto* submit = named<ui::CImageButton>(change, text(7006));
        ASSERT_NE(submit, nullptr);
        ASSERT_FALSE(submit->isEnabled());
        // The pixel is taken at one eighth of the width and half the height. Masking with 0xFFFFFF
        // drops alpha before the RGB value is compared.
        const QImage look = submit->grab().toImage();
        EXPECT_EQ(look.pixelColor(look.width() / 8, look.height() / 2).rgb() & 0xFFFFFFu, 0x7FCAECu);

        // The change page is hidden so only the reset page is shown. The reset page is moved to
        // step 2 by handing its presenter a code-0 step message directly, with no worker or
        // orchsim involved.
        change.hide();
        reset.start("demo", "");
        ResetMethod method;
        method.phone = "138****5678";
        method.mailbox = "ca***@example.com";
        method.bothAvailable = true;
        reset.presenter().onMessage({kResetStepMsg, 0, method});
        ASSERT_EQ(reset.findChild<QStackedWidget*>()->currentIndex(), 1);
        expectLaidOut(reset, "reset, step 2");
        // With both contacts available, step 2 must contain at least one CCustomCheckbox.
        EXPECT_FALSE(reset.findChildren<ui::CCustomCheckbox*>().empty());
        // The back button, named by string 1333, must have no text.
        auto* back = named<ui::CImageButton>(reset, text(1333));
        ASSERT_NE(back, nullptr);
        EXPECT_TRUE(back->text().isEmpty()) << "the arrow is a picture";
    }
    // Resets the override once both passes are done.
    ui::setSkinScaleOverride(0);
}

}  // namespace
}  // namespace vt::test
