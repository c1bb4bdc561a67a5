// The real login window on the offscreen platform against one orchsim per
// test program: a private home whose directory settings name orchsim, the
// privacy policy accepted, a single-instance claim of its own, and the
// steps a person takes (type, Continue, Login), each with a bounded wait.
#pragma once

#include <gtest/gtest.h>

#include <QCoreApplication>
#include <functional>
#include <memory>
#include <optional>
#include <string>

#include "auth/login_state.h"
#include "core/client_log.h"
#include "core/settings_store.h"
#include "core/string_table.h"
#include "orch/credential_key.h"
#include "orch/server_result.h"
#include "tests/support/orchsim_process.h"
#include "tests/support/private_home.h"
#include "tests/support/wait.h"
#include "tests/ui_widgets/qt_test_app.h"
#include "ui/login/login_presenter.h"
#include "ui/login/login_window.h"
#include "ui/shell/single_instance.h"
#include "ui/widgets/image_button.h"
#include "ui/widgets/image_edit.h"
#include "updates/upgrade_check.h"

namespace vt::test {

// Tests share one simulator process per suite through a static pointer; SetUp resets it, so each
// test starts against a clean server.
class LoginWindowFixture : public ::testing::Test {
protected:
    static void SetUpTestSuite()
    {
        orchsim_ = new OrchsimProcess();
        // A failed start aborts the suite setup and prints the simulator's log.
        ASSERT_TRUE(orchsim_->start()) << orchsim_->log();
    }
    static void TearDownTestSuite()
    {
        delete orchsim_;
        // Nulled so TearDown, which checks the pointer, skips clearFaults after the suite ends.
        orchsim_ = nullptr;
    }

    void SetUp() override
    {
        // The Qt application comes first, before any widget is built. The string tables and
        // English are loaded so prompts compare with text(), and the global login, error-text, key
        // and upgrade state is reset so no test inherits another's.
        qtApp();
        ASSERT_TRUE(orchsim_->reset());
        loadStringTables(std::filesystem::path(VT_SOURCE_DIR) / "res" / "strings");
        setUiLanguage(kLangEnglish);
        ClientLog::open();
        ServerResult::ResetErrorTextsForTests();
        ResetCredentialKey();
        ResetUpgradeStateForTests();
        loginState().reset();
        // Both directory settings point at the simulator, so neither directory address leads
        // anywhere else.
        settings().writeString("AuthDirectoryPrimary", orchsim_->directoryUrl());
        settings().writeString("AuthDirectoryBackup", orchsim_->directoryUrl());
        settings().writeInt("AgreePrivacyPolicy", 1);
        settings().writeProtectedString("PrivacyVersion", "newest");
        // Instance places live in the private home, so the single-instance claim cannot meet
        // another test's or a running client's claim.
        places_.userFolder = home_.path() / "instance" / "pexlin";
        places_.machineLockFile = home_.path() / ".veltrane-KVT_PEXLINevent.lock";
        instance_ = std::make_unique<ui::SingleInstance>(places_);
        ASSERT_TRUE(instance_->claimSession(""));
    }
    void TearDown() override
    {
        if (orchsim_)
            orchsim_->clearFaults();  // held requests go, so no worker waits on them
        loginState().reset();
    }

    std::unique_ptr<ui::CLoginDlg> openWindow(const std::string& commandLine = {})
    {
        // The dialog's finished result is recorded in result_; the caller owns the window, which
        // is already shown.
        auto login = std::make_unique<ui::CLoginDlg>(*instance_, ui::parseRelaunchSwitches(commandLine));
        QObject::connect(login.get(), &QDialog::finished, [this](int result) { result_ = result; });
        login->show();
        return login;
    }

    // Runs the GUI thread's events until `done` holds (bounded).
    static bool until(const std::function<bool()>& done)
    {
        // Each poll runs up to 20 ms of GUI events before testing done, so the window's own timers
        // and posted results advance; eventually bounds the total wait.
        return eventually([&] {
            QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
            return done();
        });
    }

    static QString promptText(ui::CLoginDlg& login)
    {
        ui::CDlgTopPrompt* prompt = login.topPrompt().current();
        // Empty when no prompt is current.
        return prompt ? prompt->text() : QString();
    }

    // Types into a box as a person does: the box announces the change.
    static void type(ui::CImageEdit* box, const QString& text)
    {
        // Focus and select-all make insert replace the old text rather than append to it, and the
        // insert makes the box announce the change.
        box->setFocus();
        box->selectAll();
        box->insert(text);
    }

    // Visible and enabled together; a hidden button can still report enabled.
    static bool pressable(ui::CImageButton* button) { return button->isVisible() && button->isEnabled(); }

    static void pressContinue(ui::CLoginDlg& login, const QString& customer)
    {
        type(login.box(ui::kBoxCustomer), customer);
        ui::CImageButton* next = login.commandButton(ui::CLoginDlg::kCmdContinue);
        // An ASSERT in a helper only leaves the helper, so a caller that must stop has to check
        // HasFatalFailure.
        ASSERT_TRUE(until([&] { return pressable(next); })) << "Continue never became pressable";
        next->click();
    }

    static void continueWith(ui::CLoginDlg& login, const QString& customer)
    {
        pressContinue(login, customer);
        // The user box becoming visible and enabled marks the password view; on timeout the
        // current prompt explains why.
        ASSERT_TRUE(until([&] { return login.box(ui::kBoxUser)->isVisible() && login.box(ui::kBoxUser)->isEnabled(); }))
            << "no password view; prompt: " << promptText(login).toStdString();
    }

    static void pressLogin(ui::CLoginDlg& login)
    {
        ui::CImageButton* button = login.commandButton(ui::CLoginDlg::kCmdLogin);
        ASSERT_TRUE(until([&] { return pressable(button); })) << "Login never became pressable";
        button->click();
    }

    static void signIn(ui::CLoginDlg& login, const QString& user, const QString& password)
    {
        type(login.box(ui::kBoxUser), user);
        type(login.box(ui::kBoxPassword), password);
        pressLogin(login);
    }

    // Defined inline in the header and shared by every test of a suite.
    static inline OrchsimProcess* orchsim_ = nullptr;
    PrivateHome home_;
    ui::InstancePlaces places_;
    std::unique_ptr<ui::SingleInstance> instance_;
    // Empty until the window finishes; then it holds the dialog's result code.
    std::optional<int> result_;
};

}  // namespace vt::test
