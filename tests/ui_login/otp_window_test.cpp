// The authenticator step in the real login window (offscreen) against
// orchsim: the binding page with the secret's QR address, six digits
// pasted at once, the code sign-in; a lost phone recovered with a recovery
// code, which opens the binding page again with a new secret.
#include <gtest/gtest.h>

#include <QClipboard>
#include <QGuiApplication>
#include <QKeyEvent>
#include <QTimer>

#include "auth/otp_binding.h"
#include "tests/support/totp.h"
#include "tests/ui_login/login_window_fixture.h"
#include "ui/dialogs/otp_bind_page.h"
#include "ui/dialogs/otp_recover_dialog.h"
#include "ui/login/login_presenter.h"
#include "ui/login/login_window.h"
#include "ui/widgets/image_button.h"
#include "ui/widgets/image_edit.h"

namespace vt::test {
namespace {

// Adds helpers for the second-factor tests on top of the shared login-window fixture.
class OtpWindowTest : public LoginWindowFixture {
protected:
    void addAccount(const std::string& name, const std::string& json)
    {
        // name and json are spliced raw into the patch under customer demo, so json must be a JSON
        // value and name must hold no quote or backslash.
        ASSERT_TRUE(orchsim_->patchScenario(R"({"customers":{"demo":{"accounts":{")" + name + "\":" + json + "}}}}"))
            << orchsim_->lastError();
    }

    // Pastes `text` into the first digit box as Ctrl+V does.
    static void paste(ui::CLoginDlg& login, const QString& text)
    {
        // The clipboard is set first. Digit box 0 is then focused and gets Ctrl+V, so the boxes'
        // own paste handling decides how the text is spread.
        QGuiApplication::clipboard()->setText(text);
        ui::CImageEdit* first = login.digitBox(0);
        first->setFocus();
        QKeyEvent press(QEvent::KeyPress, Qt::Key_V, Qt::ControlModifier);
        QCoreApplication::sendEvent(first, &press);
    }

    static std::string digits(ui::CLoginDlg& login)
    {
        // Empty boxes add nothing, so the result can be shorter than kDigitCount characters.
        std::string all;
        for (int i = 0; i < ui::kDigitCount; ++i)
            all += login.digitBox(i)->text().toStdString();
        return all;
    }

    void verify(ui::CLoginDlg& login)
    {
        ui::CImageButton* button = login.commandButton(ui::CLoginDlg::kCmdVerify);
        // Verify is clicked only once it is pressable, and the helper fails if that never happens.
        ASSERT_TRUE(until([&] { return pressable(button); })) << "Verify never became pressable";
        button->click();
    }
};

TEST_F(OtpWindowTest, BindingPageThenAPastedCodeSignsIn)
{
    addAccount("tom", R"({"password":"Secret123","secondFactor":"totp"})");
    auto login = openWindow();
    continueWith(*login, QStringLiteral("demo"));
    signIn(*login, QStringLiteral("tom"), QStringLiteral("Secret123"));
    ui::CDlgSubOtpBind* page = login->otpBindPage();
    ASSERT_TRUE(until([&] { return page->isVisible(); })) << "no binding page; prompt: " << promptText(*login).toStdString();
    EXPECT_EQ(login->presenter().view(), kViewOtpBind);
    // The secret is read from the shared login state. The page's address must equal
    // BuildOtpAuthAddress for account tom, this secret and customer demo.
    const std::string secret = loginState().otpKey.get();
    EXPECT_EQ(page->presenter().address(), BuildOtpAuthAddress("tom", secret, "demo"));
    // A QR symbol of non-zero size was drawn from that address.
    EXPECT_GT(page->qrArea()->symbol().size, 0);

    // Back leaves the page for the password view; a new login brings it again.
    page->button(ui::CDlgSubOtpBind::kCmdBack)->click();
    EXPECT_EQ(login->presenter().view(), kViewPassword);
    EXPECT_FALSE(page->isVisible());
    // pressLogin alone is enough here, because the user name and password from the earlier sign-in
    // are still in their boxes.
    pressLogin(*login);
    ASSERT_TRUE(until([&] { return page->isVisible(); }))
        << "view " << login->presenter().view() << ", prompt: " << promptText(*login).toStdString();

    page->button(ui::CDlgSubOtpBind::kCmdNext)->click();
    EXPECT_EQ(login->presenter().view(), kViewOtpCodeAfterBind);
    EXPECT_FALSE(login->commandButton(ui::CLoginDlg::kCmdLostPhone)->isVisible());
    // Anything but six digits pastes as a box allows: one character.
    paste(*login, QStringLiteral("12a456"));
    // Text holding a letter must not fill the boxes as given.
    EXPECT_NE(digits(*login), "12a456");
    const std::string code = totpNow(secret);
    // A space between the two halves, as in 123 456, still fills all six boxes in order.
    paste(*login, QString::fromStdString(code.substr(0, 3) + " " + code.substr(3)));
    EXPECT_EQ(digits(*login), code);
    verify(*login);
    ASSERT_TRUE(until([&] { return result_.has_value(); })) << "prompt: " << promptText(*login).toStdString();
    EXPECT_EQ(*result_, QDialog::Accepted);
    // OtpToken reads 1 and OtpRecover is 4 * 16 + 3 = 67 characters long after this sign-in.
    EXPECT_EQ(settings().readInt("OtpToken", 0), 1);
    EXPECT_EQ(settings().readProtectedString("OtpRecover").size(), 4u * 16 + 3);
}

TEST_F(OtpWindowTest, LostPhoneRecoveredWithACodeBindsANewSecret)
{
    addAccount("kim", R"({"password":"Secret123","secondFactor":"totp","otpBound":true,
                          "otpRecoverCode":"AAAABBBBCCCC1234"})");
    auto login = openWindow();
    continueWith(*login, QStringLiteral("demo"));
    signIn(*login, QStringLiteral("kim"), QStringLiteral("Secret123"));
    ui::CImageButton* lost = login->commandButton(ui::CLoginDlg::kCmdLostPhone);
    ASSERT_TRUE(until([&] { return lost->isVisible(); })) << "no code view; prompt: " << promptText(*login).toStdString();
    EXPECT_EQ(login->presenter().view(), kViewOtpCode);

    // The dialog refuses a short code itself, then sends a good one.
    bool refusedFirst = false;
    // A zero-delay timer fires once lost->click() is inside the recovery dialog's modal loop, so
    // activeModalWidget is that dialog.
    QTimer::singleShot(0, login.get(), [&] {
        auto* dialog = qobject_cast<ui::CDlgOtpRecover*>(QApplication::activeModalWidget());
        if (!dialog) {
            ADD_FAILURE() << "no recovery dialog";
            return;
        }
        dialog->codeBox()->setText(QStringLiteral("AAAABBBB"));
        dialog->button(ui::kCommandOk)->click();
        // The 8-character code must give prompt 1350 while the dialog is not busy.
        refusedFirst = promptText(*login).toStdString() == NumberedText(1350) && !dialog->busy();
        // Spaces around the 16-character code do not stop it from being accepted.
        dialog->codeBox()->setText(QStringLiteral(" AAAABBBBCCCC1234 "));
        dialog->button(ui::kCommandOk)->click();
    });
    lost->click();  // returns when the dialog has closed
    EXPECT_TRUE(refusedFirst);
    ui::CDlgSubOtpBind* page = login->otpBindPage();
    ASSERT_TRUE(until([&] { return page->isVisible(); })) << "prompt: " << promptText(*login).toStdString();
    // After recovery the binding page opens again with prompt 1345 and a fresh 32-character
    // secret.
    EXPECT_EQ(promptText(*login).toStdString(), NumberedText(1345));
    const std::string secret = loginState().otpKey.get();
    ASSERT_EQ(secret.size(), 32u);
    EXPECT_EQ(page->presenter().address(), BuildOtpAuthAddress("kim", secret, "demo"));

    page->button(ui::CDlgSubOtpBind::kCmdNext)->click();
    paste(*login, QString::fromStdString(totpNow(secret)));
    verify(*login);
    ASSERT_TRUE(until([&] { return result_.has_value(); })) << "prompt: " << promptText(*login).toStdString();
    EXPECT_EQ(*result_, QDialog::Accepted);
}

}  // namespace
}  // namespace vt::test
