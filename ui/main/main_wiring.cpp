#include "ui/main/main_wiring.h"

#include <QEvent>
#include <QPointer>
#include <utility>

#include "connection/connect_status.h"
#include "connection/controller_state.h"
#include "connection/datapath_service.h"
#include "connection/tunnel_dialer.h"
#include "core/client_log.h"
#include "core/settings_store.h"
#include "diagnostics/connection_failure.h"
#include "diagnostics/diagnosis.h"
#include "diagnostics/network_repair.h"
#include "platform/folders.h"
#include "ui/main/main_presenter.h"
#include "ui/main/main_session.h"
#include "ui/main/main_tray.h"
#include "ui/main/main_window.h"
#include "ui/prompts/fix_auto.h"
#include "ui/settings/failure_presentation.h"
#include "ui/settings/settings_page.h"
#include "ui/shell/qt_message_target.h"
#include "ui/system_bus/desktop_session_events.h"

namespace vt::ui {

namespace {

// What the window's services reach once the window and its page exist.
struct MainWiring {
    QPointer<CMainDlg> window;
    QPointer<CSubDlgSetting> page;
    std::unique_ptr<MainFailurePresentation> failure;
    // The presenter's side while a failure is being presented.
    FailureActions* actions = nullptr;
    // Receives the outcome of the settings page's diagnosis runs and hands
    // it to the window while the window lives (a run may outlast it).
    std::shared_ptr<QtMessageTarget> diagnosisOutcome;
    // The desktop's session events, from the window's first showing until
    // the session is released; `attach` hands them to the session (and
    // keeps the session, whose events they read, while the wiring lives).
    std::unique_ptr<DesktopSessionEvents> sessionEvents;
    std::function<void(SessionEvents*)> attach;
    // The process the posture check found missing, kept when the events
    // stop (the restart after a leave names it).
    std::string missingProcess;

    ~MainWiring() { stopSessionEvents(); }

    // Once the window is initialised: sleep, resume, lock and unlock from
    // logind, the hotspot from NetworkManager, the network watch and the
    // posture check, all delivering to the window.
    void startSessionEvents()
    {
        if (sessionEvents || !window || window->presenter().leaving())
            return;
        // A datapath database that belongs to another account goes first.
        DatapathService service;
        clearDatapathDatabase(service, platform::programFolder(), settings().readInt("EnableOuterAuth2", 0) != 0);
        SessionFacts facts;
        facts.connected = [] { return mainConnectionState().load() == static_cast<int32_t>(MainState::Connected); };
        facts.mode = [] { return controllerState().profile().mode; };
        // No notice check here: the window's activation runs the notice
        // query when the query's own recorded time says it is due.
        sessionEvents = std::make_unique<DesktopSessionEvents>(window->messages(), std::move(facts));
        if (attach)
            attach(&sessionEvents->events());
        sessionEvents->start();
        sessionEvents->setConnected(window->presenter().state() == MainState::Connected);
        QObject::connect(window, &CMainDlg::connectedChanged, &sessionEvents->logind(),
                         [events = sessionEvents.get()](bool connected) { events->setConnected(connected); });
    }
    void stopSessionEvents()
    {
        if (!sessionEvents)
            return;
        missingProcess = sessionEvents->events().posture().missingProcessName();
        if (attach)
            attach(nullptr);
        sessionEvents.reset(); // stops them, then gives the system bus ports back
    }
};

// The window's first showing (its initialisation) starts the session events.
class FirstShowWatch final : public QObject {
public:
    FirstShowWatch(CMainDlg* window, std::weak_ptr<MainWiring> wiring) : QObject(window), wiring_(std::move(wiring))
    {
        window->installEventFilter(this);
    }

    bool eventFilter(QObject* watched, QEvent* event) override
    {
        if (event->type() == QEvent::Show && watched == parent()) {
            watched->removeEventFilter(this);
            // After the window's own show handling has initialised it.
            QMetaObject::invokeMethod(
                parent(),
                [wiring = wiring_] {
                    if (const auto shared = wiring.lock())
                        shared->startSessionEvents();
                },
                Qt::QueuedConnection);
        }
        return false;
    }

private:
    std::weak_ptr<MainWiring> wiring_;
};

constexpr uint32_t kFixL2tp = 13;
constexpr uint32_t kFixWithoutCheck = 4320;
constexpr uint32_t kStrL2tpNotRepaired = 1611;

// The settings page follows the autostart entry each time page 1 opens, and
// gives up the keyboard focus when the window shows another page.
class SettingsPageWatch final : public QObject {
public:
    explicit SettingsPageWatch(CSubDlgSetting* page) : QObject(page), page_(page) { page->installEventFilter(this); }

    bool eventFilter(QObject* watched, QEvent* event) override
    {
        if (watched == page_ && event->type() == QEvent::Show)
            page_->refreshAutostart();
        else if (watched == page_ && event->type() == QEvent::Hide)
            page_->releaseFocus();
        return false;
    }

private:
    CSubDlgSetting* page_;
};

// The codes of message 1031 that the window answers itself. Any other
// result of a password change (a refusal by HTTP status, a failed request)
// would pass unseen: the server's words are shown, or the system's text for
// the code.
bool windowAnswersActionResult(int64_t code)
{
    switch (code) {
    case 0:
    case 1:
    case 2:
    case 3:
    case 4:
    case 502:
    case 4000:
    case 12002:
    case 12007:
    case 12029:
    case 24530:
        return true;
    default:
        return false;
    }
}

QString passwordFailureText(int64_t code, const QString& serverText)
{
    if (!serverText.isEmpty())
        return serverText;
    return QString::fromStdString(PlatformErrorTextFor(static_cast<uint32_t>(code)).shown);
}

FailureWindowHooks failureHooks(MainWiring* wiring)
{
    FailureWindowHooks hooks;
    const auto withActions = [wiring](auto act) {
        return [wiring, act](auto... args) {
            if (wiring->actions)
                act(*wiring->actions, args...);
        };
    };
    hooks.showPrompt =
        withActions([](FailureActions& actions, const std::string& text, int kind) { actions.showPrompt(text, kind); });
    hooks.closeCheckResult = withActions([](FailureActions& actions) { actions.closeCheckResult(); });
    hooks.endAttempt = withActions([](FailureActions& actions, int32_t reason) { actions.disconnect(reason); });
    hooks.leaveSession = withActions([](FailureActions& actions, int32_t reason) { actions.leave(reason); });
    hooks.dismissPromptsAndStartTimer = withActions(
        [](FailureActions& actions, uint32_t timer) { actions.dismissPromptsAndStartTimer(static_cast<int>(timer)); });
    hooks.showOrchestratorNotice =
        withActions([](FailureActions& actions, uint32_t code) { actions.showNotice(code == 24530 ? 1 : 0); });
    hooks.startCrashDiagnosis = startCrashReportDiagnosis;
    hooks.hideTrayBalloon = [wiring] {
        if (wiring->window)
            wiring->window->tray().hideBalloon();
    };
    hooks.retryFromBar = [wiring] {
        if (wiring->window)
            wiring->window->messages().post(platform::Message{kMsgRetryRequest, 0, {}});
    };
    hooks.leaving = [wiring] { return wiring->window && wiring->window->presenter().leaving(); };
    return hooks;
}

// The connect button in state 0: unless the registry check is switched off
// or the L2TP settings allow the tunnel, the repair offer (form 13); a
// declined repair offers to connect without the check from now on (form
// 4320).
bool checkL2tpBeforeConnect(CMainDlg& window)
{
    if (settings().readInt("DisableRegistryCheck", 0) != 0 || TunnelDialer::L2tpRegistryAllows())
        return true;
    CDlgFixAuto repair(kFixL2tp, &window);
    if (execOverOwner(repair, &window) == QDialog::Accepted) {
        if (!RepairL2tpRegistry()) {
            window.topPrompt().show(kStrL2tpNotRepaired, kPromptError);
            return false;
        }
        // The controller restarts the remote access service before it dials.
        controllerState().restartRasService = true;
        return true;
    }
    CDlgFixAuto withoutCheck(kFixWithoutCheck, &window);
    if (execOverOwner(withoutCheck, &window) != QDialog::Accepted)
        return false;
    settings().writeInt("DisableRegistryCheck", 1);
    return true;
}

void startDiagnosis(MainWiring& wiring)
{
    DiagnosisRequest request;
    request.resultWindow = wiring.diagnosisOutcome.get();
    // The run keeps the outcome's receiver while it lasts.
    request.connection = [keep = wiring.diagnosisOutcome] { return connectionSnapshot(); };
    if (!StartDiagnosis(request) && wiring.page)
        wiring.page->diagnosisFinished(); // no run: "Start" comes back at once
}

void wireSettingsPage(const std::shared_ptr<MainWiring>& wiring, CMainDlg& window, CSubDlgSetting& page)
{
    MainWiring* w = wiring.get();
    QObject::connect(&page, &CSubDlgSetting::promptRequested, &window,
                     [&window](const QString& text, int kind) { window.topPrompt().show(text, kind); });
    QObject::connect(&page, &CSubDlgSetting::promptCloseRequested, &window, [&window] { window.topPrompt().close(); });
    QObject::connect(&page, &CSubDlgSetting::checkResultCloseRequested, &window,
                     [&window] { window.presenter().closeCheckResult(); });
    QObject::connect(&page, &CSubDlgSetting::diagnosisRequested, &window, [w] { startDiagnosis(*w); });
    QObject::connect(&page, &CSubDlgSetting::passwordChangeResult, &window,
                     [&window](qint64 code, const QString& text) {
                         if (!windowAnswersActionResult(code)) {
                             const QString shown = passwordFailureText(code, text);
                             ClientLog::write("The password was not changed: " + shown.toStdString(), LogLevel::Error);
                             window.topPrompt().show(shown, kPromptError);
                         }
                         window.messages().post(platform::Message{kMsgActionResult, code, text.toStdString()});
                     });
    QObject::connect(&page, &CSubDlgSetting::connectionStatus, &window, [&window](qint64 code) {
        window.messages().post(platform::Message{kMsgConnectionStatus, code, {}});
    });
    new SettingsPageWatch(&page);
}

} // namespace

std::unique_ptr<CMainDlg> CreateMainWindow(MainWindowParts parts)
{
    auto wiring = std::make_shared<MainWiring>();
    auto makeServices = std::move(parts.services);
    if (!makeServices)
        makeServices = [](const std::shared_ptr<platform::MessageTarget>& target) {
            return MainServices::real(target);
        };
    // The services keep the wiring: it goes with the window's presenter.
    auto window = std::make_unique<CMainDlg>(
        [wiring, makeServices = std::move(makeServices)](const std::shared_ptr<platform::MessageTarget>& target) {
            MainServices services = makeServices(target);
            services.presentFailure = [wiring](const ConnectionFailure& failure, FailureActions& actions) {
                FailureActions* outer = std::exchange(wiring->actions, &actions);
                wiring->failure->present(failure.code, failure.text, failure.detail);
                wiring->actions = outer;
            };
            services.hideRetryBar = [wiring] { wiring->failure->connectionSucceeded(); };
            services.diagnosisEnded = [wiring] {
                if (wiring->page)
                    wiring->page->diagnosisFinished();
            };
            // The network watch ran the reaction before it posted 1056.
            services.networkChanged = [](int64_t) {};
            services.activated = [wiring, activated = std::move(services.activated)] {
                if (activated)
                    activated();
                if (wiring->sessionEvents)
                    wiring->sessionEvents->events().onActivated();
            };
            // The leave worker has ended when the session is released: the
            // events go before the session's objects.
            services.releaseSession = [wiring, release = std::move(services.releaseSession)] {
                wiring->stopSessionEvents();
                if (release)
                    release();
            };
            services.missingProcessName = [wiring] {
                return wiring->sessionEvents ? wiring->sessionEvents->events().posture().missingProcessName()
                                             : wiring->missingProcess;
            };
            if (!services.checkBeforeConnect) {
                services.checkBeforeConnect = [wiring] {
                    return !wiring->window || checkL2tpBeforeConnect(*wiring->window);
                };
            }
            wiring->attach = services.attachSessionEvents;
            return services;
        });
    wiring->window = window.get();
    wiring->failure = std::make_unique<MainFailurePresentation>(window.get(), failureHooks(wiring.get()));
    wiring->diagnosisOutcome =
        std::shared_ptr<QtMessageTarget>(new QtMessageTarget, [](QtMessageTarget* target) { target->deleteLater(); });
    wiring->diagnosisOutcome->on(kMsgDiagnosisOutcome,
                                 [window = QPointer<CMainDlg>(window.get())](platform::Message& m) {
                                     if (window)
                                         window->messages().post(std::move(m));
                                 });

    auto* page = new CSubDlgSetting(window.get(), parts.autostart);
    wiring->page = page;
    window->setSettingsPage(page);
    wireSettingsPage(wiring, *window, *page);
    if (parts.desktopSessionEvents)
        new FirstShowWatch(window.get(), wiring);
    return window;
}

} // namespace vt::ui
