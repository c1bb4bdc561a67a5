// What a screen reader (and the window tests, over AT-SPI) learns about the
// skinned controls: each one's role, name, state and press action, asked
// through Qt's accessibility interfaces as its AT-SPI bridge asks them.
#include <QAccessible>
#include <QSignalSpy>
#include <gtest/gtest.h>

#include "core/string_table.h"
#include "tests/ui_widgets/qt_test_app.h"
#include "ui/widgets/custom_checkbox.h"
#include "ui/widgets/gradient_progress.h"
#include "ui/widgets/hyperlink.h"
#include "ui/widgets/image_button.h"
#include "ui/widgets/image_edit.h"
#include "ui/widgets/rotate_static.h"
#include "ui/widgets/skin_dialog.h"
#include "ui/widgets/skin_metrics.h"
#include "ui/widgets/vcenter_static.h"

using namespace vt::ui;

namespace {

// Far above the 100 ms of an animated click; reached only when it never comes.
constexpr int kSignalLimit = 10000;

// `app_` is declared before `window_`, so the window and any controls parented to it are destroyed
// while the application still exists.
class Accessibility : public testing::Test {
protected:
    // Uses EXPECT rather than ASSERT because gtest allows ASSERT only in functions returning void.
    // A missing interface is therefore recorded with the widget's class name and null is still
    // returned.
    QAccessibleInterface* describe(QWidget* widget)
    {
        QAccessibleInterface* description = QAccessible::queryAccessibleInterface(widget);
        EXPECT_NE(description, nullptr) << widget->metaObject()->className();
        return description;
    }
    // The Name text is what the bridge reports as the accessible name.
    QString nameOf(QWidget* widget) { return describe(widget)->text(QAccessible::Name); }
    // Runs an action as the bridge does; Qt presses a button the way a click
    // looks (released 100 ms later), so the effect comes from the event loop.
    void act(QWidget* widget, const QString& action = QAccessibleActionInterface::pressAction())
    {
        // A failed ASSERT here returns only from `act`, so the calling test goes on after
        // recording the failure.
        QAccessibleActionInterface* actions = describe(widget)->actionInterface();
        ASSERT_NE(actions, nullptr) << widget->metaObject()->className();
        // On failure, the message lists the actions that are offered, joined by commas.
        ASSERT_TRUE(actions->actionNames().contains(action)) << actions->actionNames().join(',').toStdString();
        actions->doAction(action);
    }

    vt::test::WithQtApp app_;
    QWidget window_;
};

// Controls with visible text or a placeholder are expected to be named by it; the icon-only
// button, the spinner and the progress bar carry an explicit accessible name instead.
TEST_F(Accessibility, ControlsTellTheirRoleAndName)
{
    auto* box = new CImageEdit(&window_);
    box->setPlaceholder("Customer ID");
    auto* password = new CImageEdit(&window_);
    password->setPlaceholder("Password");
    // A mask character makes the box a password box, yet its role stays EditableText.
    password->setPasswordChar(QChar(0x25CF));
    auto* button = new CImageButton("Continue", &window_);
    auto* back = new CImageButton(&window_);
    back->setAccessibleName("Back");  // icon only: the owner names it
    auto* tick = new CCustomCheckbox(&window_);
    tick->setText("Remember password");
    auto* label = new CVCenterStatic(&window_);
    label->setText("Incorrect user name or password");
    auto* link = new CHyperlink(&window_);
    link->setText("Forgot Password?");
    auto* spinner = new CRotateStatic(&window_);
    spinner->setAccessibleName("Waiting");
    auto* progress = new CGradientProgressCtrl(&window_);
    progress->setAccessibleName("Download");

    struct Case {
        QWidget* widget;
        QAccessible::Role role;
        const char* name;
    };
    // Each row gives a widget, its expected role and its expected name.
    const Case cases[] = {
        {box, QAccessible::EditableText, "Customer ID"},
        {password, QAccessible::EditableText, "Password"},
        {button, QAccessible::Button, "Continue"},
        {back, QAccessible::Button, "Back"},
        {tick, QAccessible::CheckBox, "Remember password"},
        {label, QAccessible::StaticText, "Incorrect user name or password"},
        {link, QAccessible::Link, "Forgot Password?"},
        {spinner, QAccessible::Animation, "Waiting"},
        {progress, QAccessible::ProgressBar, "Download"},
    };
    // SCOPED_TRACE tags any failure with the expected name. The ASSERT stops the test at a missing
    // interface, since `describe` only records one.
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        QAccessibleInterface* description = describe(c.widget);
        ASSERT_NE(description, nullptr);
        EXPECT_EQ(description->role(), c.role);
        EXPECT_EQ(description->text(QAccessible::Name).toStdString(), c.name);
    }
}

// The name follows the latest placeholder unless an accessible name was set; text typed into the
// box is reported only as the Value.
TEST_F(Accessibility, AnEditBoxKeepsItsOwnersNameAndFollowsItsPlaceholderOtherwise)
{
    CImageEdit box(&window_);
    box.setPlaceholder("User name");
    // The second placeholder replaces the first as the name.
    box.setPlaceholder("Account");
    EXPECT_EQ(nameOf(&box), "Account");
    box.setText("alice");  // the text is the value, never the name
    EXPECT_EQ(nameOf(&box), "Account");
    EXPECT_EQ(describe(&box)->text(QAccessible::Value), "alice");

    CImageEdit named(&window_);
    named.setAccessibleName("Customer ID");
    // A placeholder set after the accessible name does not replace it.
    named.setPlaceholder("Enter the ID your administrator gave you");
    EXPECT_EQ(nameOf(&named), "Customer ID");
}

// The box must flag itself as a password edit, and neither its Value nor its text interface may
// expose the typed characters.
TEST_F(Accessibility, APasswordBoxSaysSoAndNeverReadsOutThePassword)
{
    CImageEdit box(&window_);
    box.setPlaceholder("Password");
    box.setPasswordChar(QChar('*'));
    box.setText("Secret123");
    QAccessibleInterface* description = describe(&box);
    EXPECT_TRUE(description->state().passwordEdit);
    EXPECT_FALSE(description->text(QAccessible::Value).contains("Secret"));
    ASSERT_NE(description->textInterface(), nullptr);
    // Offsets 0 to 9 span all nine characters of "Secret123".
    EXPECT_FALSE(description->textInterface()->text(0, 9).contains("Secret"));
}

// The name is re-read after each text change, so it tracks the current text until
// `setAccessibleName` overrides it.
TEST_F(Accessibility, LabelsAndLinksReadTheirCurrentTextUnlessNamedOtherwise)
{
    CVCenterStatic label(&window_);
    label.setText("first");
    EXPECT_EQ(nameOf(&label), "first");
    label.setText("second");
    EXPECT_EQ(nameOf(&label), "second");
    label.setAccessibleName("Status");
    EXPECT_EQ(nameOf(&label), "Status");

    CHyperlink link(&window_);
    link.setText("Privacy Policy");
    EXPECT_EQ(nameOf(&link), "Privacy Policy");
}

// The same value interface is read again after `setPos`, so it must report live values rather than
// a snapshot taken when it was queried.
TEST_F(Accessibility, AProgressBarReadsItsRangeAndPosition)
{
    CGradientProgressCtrl bar(&window_);
    bar.setRange(0, 2048);
    bar.setPos(512);
    QAccessibleValueInterface* value = describe(&bar)->valueInterface();
    ASSERT_NE(value, nullptr);
    EXPECT_EQ(value->minimumValue().toInt(), 0);
    EXPECT_EQ(value->maximumValue().toInt(), 2048);
    EXPECT_EQ(value->currentValue().toInt(), 512);
    bar.setPos(2048);
    EXPECT_EQ(value->currentValue().toInt(), 2048);
}

TEST_F(Accessibility, ThePressActionWorksAsAClick)
{
    CImageButton button("Login", &window_);
    QSignalSpy clicked(&button, &QPushButton::clicked);
    act(&button);
    // `||` short-circuits: `wait` spins the event loop only if the delayed click has not arrived
    // yet.
    EXPECT_TRUE(clicked.count() == 1 || clicked.wait(kSignalLimit)) << "the button was never clicked";

    CCustomCheckbox tick(&window_);
    tick.setText("Auto login");
    // A tick box is driven by the toggle action, and its checked state is expected right after
    // `doAction`, without the event loop.
    act(&tick, QAccessibleActionInterface::toggleAction());
    EXPECT_TRUE(tick.isChecked());
    EXPECT_TRUE(describe(&tick)->state().checked);

    CHyperlink link(&window_);
    link.setText("Forgot Password?");
    link.setAddress("https://example.invalid/reset");
    // Address opening is turned off, so the press is observed only through the activated signal.
    link.setOpensAddress(false);
    QSignalSpy activated(&link, &CHyperlink::activated);
    act(&link);
    // Unlike the button, the link's activation is expected synchronously.
    ASSERT_EQ(activated.count(), 1);
    EXPECT_EQ(activated.at(0).at(0).toString(), "https://example.invalid/reset");
    link.setEnabled(false);
    // `act` still requires the press action to be listed while the link is disabled; pressing it
    // must not emit again.
    act(&link);
    EXPECT_EQ(activated.count(), 1);  // a disabled link cannot be pressed
}

TEST_F(Accessibility, CaptionButtonsAreNamedByWhatTheyDo)
{
    // The string tables are loaded before any dialog is built.
    vt::loadStringTables(std::filesystem::path(VT_SOURCE_DIR) / "res" / "strings");
    // Three caption bits are requested, and `captionButton` returns the button made for each bit.
    CSkinDialog dialog(102, kStyleMain, kCaptionClose | kCaptionMinimize | kCaptionAbout);
    struct Case {
        uint32_t bit;
        const char* name;
    };
    for (const Case& c : {Case{kCaptionClose, "Close"}, Case{kCaptionMinimize, "Minimize"},
                          Case{kCaptionAbout, "About"}}) {
        SCOPED_TRACE(c.name);
        CImageButton* button = dialog.captionButton(c.bit);
        // Null means that caption bit produced no button.
        ASSERT_NE(button, nullptr);
        EXPECT_EQ(nameOf(button).toStdString(), c.name);
        EXPECT_EQ(describe(button)->role(), QAccessible::Button);
    }
    // The small close button of the prompt style is also named "Close".
    CSkinDialog prompt(300, kStylePrompt, kCaptionCloseSmall);
    EXPECT_EQ(nameOf(prompt.captionButton(kCaptionCloseSmall)), "Close");

    QSignalSpy closed(&dialog, &QDialog::rejected);
    // The dialog is shown before its close button is pressed; rejection may arrive through the
    // event loop, like any button press.
    dialog.show();
    act(dialog.captionButton(kCaptionClose));
    EXPECT_TRUE(closed.count() == 1 || closed.wait(kSignalLimit)) << "the dialog did not close";
}

}  // namespace
