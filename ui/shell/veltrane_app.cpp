/*
 * Runs the windowed client once per process. run parses the relaunch switches from argv, builds a
 * QApplication that sees only the program name, and creates a scoped CVeltraneApp. Its exec claims
 * the user's single instance and hands a redirect to a windowless sign-on if one waits. It then
 * shows the login window and, after an accepted login, the main window. Activation requests reach
 * the current window through messages_ and current_. Once the app object is gone and its locks are
 * released, run starts the program again if the main window asked for it.
 */
#include "ui/shell/veltrane_app.h"

#include <QApplication>
#include <QProcess>
#include <memory>

#include "core/client_log.h"
#include "core/host_facts.h"
#include "core/redirect_mailbox.h"
#include "core/settings_store.h"
#include "core/string_table.h"
#include "core/text.h"
#include "ui/shell/desktop_registration.h"
#include "ui/shell/first_paint_probe.h"
#include "ui/shell/top_level_window.h"
#include "ui/shell/ui_language.h"

namespace vt::ui {

namespace {

CVeltraneApp* g_app = nullptr;

}  // namespace

int CVeltraneApp::run(int argc, char** argv, const LoginWindowFactory& makeLoginWindow,
                      const MainWindowFactory& makeMainWindow)
{
    const auto start = std::chrono::steady_clock::now();
    RelaunchSwitches switches = parseRelaunchArguments(argc, argv);
    // Static because QApplication keeps references to argc and argv, which must stay valid for its
    // whole life.
    static int qtArgc = 1;
    static char* qtArgv[] = {argc > 0 ? argv[0] : const_cast<char*>("veltrane"), nullptr};
    QApplication application(qtArgc, qtArgv);
    // The windows run one after the other: closing the login window must not
    // end the event loop machinery before the main window opens.
    application.setQuitOnLastWindowClosed(false);

    setUiLanguage(userUiLanguage());
    ClientLog::open();

    int result = 0;
    std::optional<std::vector<std::string>> relaunch;
    {
        // The scope ends the app before the relaunch, so its destructor has released both instance
        // locks and the new process is not refused.
        CVeltraneApp app(std::move(switches), start);
        result = app.exec(makeLoginWindow, makeMainWindow);
        relaunch = std::move(app.relaunchArguments_);
    }
    if (relaunch) {
        // The program's own file, its switches as separate arguments (never
        // a shell string).
        QStringList arguments;
        for (const std::string& argument : *relaunch)
            arguments << QString::fromStdString(argument);
        if (!QProcess::startDetached(QCoreApplication::applicationFilePath(), arguments))
            ClientLog::write("Failed to start the program again", LogLevel::Error);
    }
    ClientLog::close();
    return result;
}

CVeltraneApp* CVeltraneApp::instance() { return g_app; }

bool CVeltraneApp::handedToWindowlessSignOn()
{
    const size_t at = relaunch_.commandLine.find(kRedirectAddressPrefix);
    if (at == std::string::npos)
        return false;
    // No window runs, so no sign-on of a window waits for this redirect; a
    // sign-on without a window (veltrane-cli's) may.
    switch (handRedirectToWaiter(relaunch_.commandLine.substr(at))) {
    case RedirectHandOver::Taken:
        ClientLog::write("Handed the browser redirect to the waiting sign-on", LogLevel::Info);
        return true;
    case RedirectHandOver::Refused:
        ClientLog::write("The waiting sign-on did not take the browser redirect", LogLevel::Warn);
        return true;
    case RedirectHandOver::NoneWaits:
    case RedirectHandOver::NotAnAddress:
        break;
    }
    ClientLog::write("No sign-on waits for the browser redirect", LogLevel::Warn);
    return false;
}

CVeltraneApp::CVeltraneApp(RelaunchSwitches switches, std::chrono::steady_clock::time_point start)
    : start_(start), relaunch_(std::move(switches))
{
    // Published for instance() until the destructor clears it.
    g_app = this;
}

CVeltraneApp::~CVeltraneApp()
{
    // Clearing the target and joining the listener here matters: messages_ is declared after
    // singleInstance_ and so is destroyed first, before singleInstance_'s own destructor would
    // stop the thread.
    singleInstance_.setActivationTarget(nullptr);
    singleInstance_.release();
    g_app = nullptr;
}

int CVeltraneApp::exec(const LoginWindowFactory& makeLoginWindow, const MainWindowFactory& makeMainWindow)
{
    // False for a later start, and also when the user's mark cannot be made; both cases ask a
    // running instance to come to the front and end with 0.
    if (!singleInstance_.claimSession(relaunch_.commandLine)) {
        ClientLog::write("Send broadcast message", LogLevel::Info);
        if (const uint32_t error = singleInstance_.sendActivation())
            ClientLog::write(format("Failed to post message, error code %u", error), LogLevel::Error);
        return 0;
    }
    if (handedToWindowlessSignOn())
        return 0;
    registerUriScheme();
    osBuild_ = HostFacts::GetOsBuild();
    ecbPublicKey_ = settings().readInt("EnableEcbPublicKey", 1) != 0;

    // The handler is registered before the target is set, so no activation arrives without it;
    // requests are dropped while current_ is null, for example between the two windows.
    messages_.on(kMsgActivation, [this](platform::Message&) {
        ClientLog::writeDebug("Activation request from a later start");
        if (current_)
            current_->onActivationMessage();
    });
    singleInstance_.setActivationTarget(&messages_);

    std::unique_ptr<QDialog> login;
    try {
        if (makeLoginWindow)
            login = makeLoginWindow(singleInstance_, relaunch_);
    } catch (const std::exception& error) {  // a skin resource or memory
        ClientLog::writeFormatDebug("%s", error.what());
    }
    if (!login) {
        ClientLog::write("Failed to create LoginDlg", LogLevel::Error);
        return 0;
    }
    FirstPaintProbe::attachIfRequested(login.get(), start_);
    // A dialog that is not a TopLevelWindow gives null here, so activation requests are ignored
    // while it runs.
    current_ = dynamic_cast<TopLevelWindow*>(login.get());
    const int loginResult = login->exec();
    current_ = nullptr;
    login->hide();

    if (loginResult == QDialog::Accepted && makeMainWindow) {
        std::unique_ptr<QDialog> mainWindow;
        try {
            mainWindow = makeMainWindow();
        } catch (const std::exception& error) {  // a skin resource or memory
            ClientLog::writeFormatDebug("%s", error.what());
        }
        if (!mainWindow) {
            ClientLog::write("Failed to create MainDlg", LogLevel::Error);
            return 0;
        }
        auto* window = dynamic_cast<TopLevelWindow*>(mainWindow.get());
        current_ = window;
        mainWindow->exec();
        current_ = nullptr;
        // Only a main window that is a TopLevelWindow can ask for a relaunch; run reads the
        // arguments after this object ends.
        if (window)
            relaunchArguments_ = window->relaunchArguments();
    }
    return 0;
}

}  // namespace vt::ui
