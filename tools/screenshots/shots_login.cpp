// Screenshots of the login window (CLoginDlg) in each of its views, and of
// the main window's frame. The window is made as the client makes it and is
// taken to a view through its presenter, with the messages the login
// sequence sends when the organisation's directory or the login answers
// (the sequence's shared values set first, as the sequence sets them); no
// request leaves the program.
//
// From its making to its end a window sees a private settings store in
// memory (the privacy policy already accepted, nothing else), so the
// pictures never depend on, nor change, the settings of whoever runs the
// program. The single-instance marks live in a folder of their own.
#include <QTemporaryDir>
#include <map>
#include <mutex>
#include <utility>

#include "account/account_messages.h"
#include "account/password_reset.h"
#include "auth/login_state.h"
#include "core/settings_store.h"
#include "platform/hive.h"
#include "tools/screenshots/shot_list.h"
#include "ui/account/forget_password_page.h"
#include "ui/account/forget_password_presenter.h"
#include "ui/login/login_presenter.h"
#include "ui/login/login_window.h"
#include "ui/main/main_presenter.h"
#include "ui/main/main_window.h"
#include "ui/main/main_wiring.h"
#include "ui/shell/single_instance.h"
#include "ui/widgets/image_edit.h"

namespace vt::shots {

namespace {

using namespace vt::ui;

// Settings kept in memory for one window.
class PrivateSettings final : public platform::Hive {
public:
    uint32_t read(const std::string& keyPath, const std::string& name, platform::HiveValue& out) override
    {
        std::lock_guard<std::mutex> guard(mutex_);
        const auto found = values_.find({keyPath, name});
        if (found == values_.end())
            return 2;
        out = found->second;
        return 0;
    }
    uint32_t write(const std::string& keyPath, const std::string& name, const platform::HiveValue& value) override
    {
        std::lock_guard<std::mutex> guard(mutex_);
        values_[{keyPath, name}] = value;
        return 0;
    }
    uint32_t remove(const std::string& keyPath, const std::string& name) override
    {
        std::lock_guard<std::mutex> guard(mutex_);
        return values_.erase({keyPath, name}) ? 0 : 2;
    }
    uint32_t list(const std::string& keyPath, std::vector<platform::HiveEntry>& out) override
    {
        std::lock_guard<std::mutex> guard(mutex_);
        out.clear();
        for (const auto& [key, value] : values_)
            if (key.first == keyPath)
                out.push_back({key.second, value});
        return 0;
    }
    void clear()
    {
        std::lock_guard<std::mutex> guard(mutex_);
        values_.clear();
    }

private:
    std::mutex mutex_;
    std::map<std::pair<std::string, std::string>, platform::HiveValue> values_;
};

// The marks of a program that is the only one running, in a folder that
// goes with the program.
SingleInstance& shotInstance()
{
    static QTemporaryDir folder;
    static SingleInstance instance([] {
        InstancePlaces places;
        places.userFolder = std::filesystem::path(folder.path().toStdString()) / "pexlin";
        places.machineLockFile = std::filesystem::path(folder.path().toStdString()) / "machine.lock";
        return places;
    }());
    return instance;
}

std::unique_ptr<QWidget> loginWindow()
{
    static PrivateSettings store;
    store.clear();
    platform::setHive(&store);
    settings().writeInt("AgreePrivacyPolicy", 1);
    loginState().reset();
    auto window = std::make_unique<CLoginDlg>(shotInstance(), parseRelaunchSwitches(""));
    QObject::connect(window.get(), &QObject::destroyed, [] {
        loginState().reset();
        platform::setHive(nullptr);
    });
    return window;
}

// Types into a box as a person does: the box announces the change.
void type(CImageEdit* box, const QString& text)
{
    box->setFocus();
    box->selectAll();
    box->insert(text);
}

// The directory named the customer's sign-in methods and the sequence chose
// `view` (1 or 2); the window hears it as the sequence tells it.
void directoryChose(CLoginDlg& login, int32_t view, bool signOn)
{
    LoginState& state = loginState();
    state.supportsOrdinary = true;
    state.supportsSso = signOn;
    state.supportsDingTalk = signOn;
    if (signOn)
        state.dingTalkConfigs.set({CDingDingAuth("Acme North", "north", "/dt/north", "idp"),
                                   CDingDingAuth("Acme South", "south", "/dt/south", "idp")});
    state.view = view;
    login.presenter().onLoginResult(kLoginViewChosen, std::nullopt);
}

void passwordView(CLoginDlg& login, bool signOn)
{
    type(login.box(kBoxCustomer), QStringLiteral("acme-corp"));
    directoryChose(login, signOn ? kViewOuterChoice : kViewPassword, signOn);
    if (signOn)
        login.presenter().onSwitch();
    type(login.box(kBoxUser), QStringLiteral("alice.chen"));
    type(login.box(kBoxPassword), QStringLiteral("password"));
}

// The login answered with an authenticator code to enter.
void codeView(CLoginDlg& login)
{
    passwordView(login, false);
    loginState().otpMiddleToken.set("otp-step");
    loginState().otpKey.set({});
    login.presenter().onAuthenticatorStep();
}

// The main window of a signed-in "alice.chen". A screenshot connects
// nothing: its services accept every step, and the presenter is told what
// the workers would report.
std::unique_ptr<QWidget> mainWindow()
{
    static PrivateSettings store;
    store.clear();
    platform::setHive(&store);
    settings().writeProtectedString("Username", "alice.chen");
    // The window as the program builds it (its settings page on page 1),
    // without the desktop's session events.
    MainWindowParts parts;
    parts.services = [](const std::shared_ptr<platform::MessageTarget>&) {
        MainServices services;
        services.startConnect = [](int32_t, uint32_t&) { return true; };
        services.startHeartbeat = [](uint32_t&) { return true; };
        return services;
    };
    parts.desktopSessionEvents = false;
    std::unique_ptr<CMainDlg> window = CreateMainWindow(std::move(parts));
    QObject::connect(window.get(), &QObject::destroyed, [] { platform::setHive(nullptr); });
    return window;
}

void connected(CMainDlg& main)
{
    MainPresenter& presenter = main.presenter();
    int64_t now = 1'800'000'000'000;
    presenter.setClockForTests([&now] { return now; });
    presenter.onConnectCommand();
    presenter.onConnectionStatus(0, {});
    // Two traffic samples a second apart, as the heartbeat sends them.
    presenter.onHeartbeatEvent(0, "1000000,4000000", 0);
    now += 1000;
    presenter.onHeartbeatEvent(0, "3500000,40000000", 0);
    presenter.setClockForTests({});
}

void addMain(ShotList& shots, const QString& name, std::function<void(CMainDlg&)> drive)
{
    shots.push_back({name, [](const ShotContext&) { return mainWindow(); },
                     [drive = std::move(drive)](QWidget& widget) { drive(static_cast<CMainDlg&>(widget)); }});
}

using Drive = std::function<void(CLoginDlg&)>;

void addLogin(ShotList& shots, const QString& name, Drive drive)
{
    shots.push_back({name, [](const ShotContext&) { return loginWindow(); },
                     [drive = std::move(drive)](QWidget& widget) { drive(static_cast<CLoginDlg&>(widget)); }});
}

}  // namespace

void addLoginShots(ShotList& shots)
{
    addLogin(shots, QStringLiteral("login-0-customer"), [](CLoginDlg& login) {
        type(login.box(kBoxCustomer), QStringLiteral("acme-corp"));
    });
    addLogin(shots, QStringLiteral("login-0-customer-empty"), [](CLoginDlg&) {});
    addLogin(shots, QStringLiteral("login-1-password"), [](CLoginDlg& login) { passwordView(login, false); });
    addLogin(shots, QStringLiteral("login-1-wrong-password"), [](CLoginDlg& login) {
        passwordView(login, false);
        // orchsim's refusal of a wrong password (HTTP 401), as the sequence sends it.
        login.presenter().onLoginResult(401, std::string("1001 Incorrect user name or password"));
    });
    addLogin(shots, QStringLiteral("login-2-sign-on"), [](CLoginDlg& login) {
        type(login.box(kBoxCustomer), QStringLiteral("acme-corp"));
        directoryChose(login, kViewOuterChoice, true);
    });
    addLogin(shots, QStringLiteral("login-3-password-with-sign-on"),
             [](CLoginDlg& login) { passwordView(login, true); });
    addLogin(shots, QStringLiteral("login-5-code"), [](CLoginDlg& login) { codeView(login); });
    addLogin(shots, QStringLiteral("login-6-code-after-binding"), [](CLoginDlg& login) {
        codeView(login);
        login.presenter().onBindNext();
    });
    addLogin(shots, QStringLiteral("login-7-forgot-password"), [](CLoginDlg& login) {
        passwordView(login, false);
        login.presenter().onForgotPassword();
    });
    addLogin(shots, QStringLiteral("login-7-forgot-password-step-2"), [](CLoginDlg& login) {
        passwordView(login, false);
        login.presenter().onForgotPassword();
        // Step 1 answered: the account's reset channels, as its worker reports them.
        if (auto* page = login.findChild<CDlgSubForgetPassword*>()) {
            ResetMethod method;
            method.phone = "138****5678";
            method.mailbox = "a***@acme.example";
            method.bothAvailable = true;
            page->presenter().onMessage({kResetStepMsg, 0, method});
        }
    });
    addLogin(shots, QStringLiteral("login-9-organisations"), [](CLoginDlg& login) {
        type(login.box(kBoxCustomer), QStringLiteral("acme-corp"));
        directoryChose(login, kViewOuterChoice, true);
        login.presenter().onDingTalk();
    });
    addLogin(shots, QStringLiteral("login-10-change-password"), [](CLoginDlg& login) {
        passwordView(login, false);
        // The login succeeded, and the server asks for a new password first.
        loginState().needResetPassword = true;
        login.presenter().onLoginResult(0, std::nullopt);
    });
    addMain(shots, QStringLiteral("main-0-disconnected"), [](CMainDlg&) {});
    addMain(shots, QStringLiteral("main-0-connecting"),
            [](CMainDlg& main) { main.presenter().onConnectCommand(); });
    addMain(shots, QStringLiteral("main-0-connected"), connected);
    addMain(shots, QStringLiteral("main-0-reconnect-asked"), [](CMainDlg& main) {
        connected(main);
        main.presenter().onHeartbeatEvent(7, {}, 1);
    });
    addMain(shots, QStringLiteral("main-1-settings"), [](CMainDlg& main) { main.runCommand(CMainDlg::kCmdPageSettings); });
    addMain(shots, QStringLiteral("main-2-log"), [](CMainDlg& main) {
        for (const char* record : {"2026-12-13 18:02:11 [INFO] Start connecting",
                                   "2026-12-14 09:15:40 [INFO] Heartbeat started",
                                   "2026-12-14 09:15:41 [WARN] The connection is not responding. Trying to restore it...",
                                   "2026-12-14 09:16:02 [ERROR] Failed to notify orch, status code: 503, ret: 0"})
            main.presenter().onLogRecord(record);
        main.runCommand(CMainDlg::kCmdPageLog);
    });
    addMain(shots, QStringLiteral("main-3-account"), [](CMainDlg& main) { main.runCommand(CMainDlg::kCmdPageAccount); });
    addMain(shots, QStringLiteral("main-4-about"), [](CMainDlg& main) { main.runCommand(CMainDlg::kCmdAbout); });
}

}  // namespace vt::shots
