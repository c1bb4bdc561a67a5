// What signing in through the login window costs the client beyond the
// same sign-in without a window, in process CPU time (every thread of the
// client: the GUI thread, the login worker, the HTTP transfers). orchsim
// answers from a process of its own, so its work is not counted.
//
// Each iteration signs demo/alice/Secret123 in twice, in a fresh private
// home (SQLite settings, log) each time:
//  - headless: RunWindowlessLogin, the sign-in of the exported ValidateUser
//    and veltrane-cli (auth directory and the whole login sequence);
//  - window: the real CLoginDlg on Qt's offscreen platform, shown, the
//    customer ID typed and Continue pressed (the auth directory, not
//    counted), then the user name and password typed and the CPU time taken
//    from the Login press to the window's OK result.
// The iteration time is the window's figure; the counters give both
// figures and the difference (target: under 20 ms), the Continue step, and
// the difference of the window's whole sign-in (Continue and Login, as the
// headless one also asks the auth directory).
#include <benchmark/benchmark.h>

#include <QApplication>
#include <QEventLoop>
#include <QTimer>
#include <ctime>
#include <filesystem>
#include <memory>
#include <optional>
#include <string>

#include "auth/login_state.h"
#include "auth/windowless_login.h"
#include "core/client_log.h"
#include "core/settings_store.h"
#include "core/string_table.h"
#include "tests/support/orchsim_process.h"
#include "tests/support/private_home.h"
#include "ui/login/login_presenter.h"
#include "ui/login/login_window.h"
#include "ui/shell/single_instance.h"
#include "ui/widgets/image_button.h"
#include "ui/widgets/image_edit.h"

namespace {

using namespace vt;
using namespace vt::ui;

constexpr int kStepLimitMs = 20000;

double processCpuMs()
{
    timespec now{};
    ::clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &now);
    return static_cast<double>(now.tv_sec) * 1e3 + static_cast<double>(now.tv_nsec) / 1e6;
}

QApplication& application()
{
    static QApplication* app = [] {
        qputenv("QT_QPA_PLATFORM", "offscreen");
        static int argc = 1;
        static char name[] = "login_window_bench";
        static char* argv[] = {name, nullptr};
        return new QApplication(argc, argv);
    }();
    return *app;
}

// The settings a first sign-in of a new installation starts from: the auth
// directory is orchsim, the privacy policy accepted.
void prepareSettings(const test::OrchsimProcess& orchsim)
{
    settings().writeString("AuthDirectoryPrimary", orchsim.directoryUrl());
    settings().writeString("AuthDirectoryBackup", orchsim.directoryUrl());
    settings().writeInt("AgreePrivacyPolicy", 1);
    settings().writeProtectedString("PrivacyVersion", "newest");
}

// Runs the GUI thread's events, blocked while there are none, until `done`
// holds or the limit passes.
template <class Done>
bool runUntil(Done done)
{
    bool expired = false;
    QTimer limit;
    limit.setSingleShot(true);
    QObject::connect(&limit, &QTimer::timeout, [&] { expired = true; });
    limit.start(kStepLimitMs);
    while (!done() && !expired)
        QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents);
    return done();
}

// Types into a box as a person does: the box announces the change.
void type(CImageEdit* box, const QString& text)
{
    box->setFocus();
    box->selectAll();
    box->insert(text);
}

struct WindowRun {
    bool ok = false;
    std::string failure;    // the step that went wrong, and the window's text
    double continueMs = 0;  // Continue press to the password view
    double loginMs = 0;     // Login press to the OK result
};

WindowRun windowSignIn(const test::PrivateHome& home)
{
    WindowRun run;
    InstancePlaces places;
    places.userFolder = home.path() / "instance" / "pexlin";
    places.machineLockFile = home.path() / "machine.lock";
    SingleInstance instance(places);
    if (!instance.claimSession("")) {
        run.failure = "the single-instance mark";
        return run;
    }
    loginState().reset();
    std::optional<int> result;
    {
        CLoginDlg login(instance, parseRelaunchSwitches(""));
        const auto fail = [&](const char* step) {
            CDlgTopPrompt* prompt = login.topPrompt().current();
            run.failure = std::string(step) + (prompt ? ": " + prompt->text().toStdString() : std::string());
            return run;
        };
        QObject::connect(&login, &QDialog::finished, [&](int code) { result = code; });
        login.show();
        QCoreApplication::processEvents();
        type(login.box(kBoxCustomer), QStringLiteral("demo"));
        CImageButton* next = login.commandButton(CLoginDlg::kCmdContinue);
        if (!runUntil([&] { return next->isVisible() && next->isEnabled(); }))
            return fail("Continue was not pressable");
        const double continueStart = processCpuMs();
        next->click();
        if (!runUntil([&] { return login.presenter().view() == kViewPassword && login.box(kBoxUser)->isEnabled(); }))
            return fail("Continue did not lead to the password view");
        run.continueMs = processCpuMs() - continueStart;
        type(login.box(kBoxUser), QStringLiteral("alice"));
        type(login.box(kBoxPassword), QStringLiteral("Secret123"));
        CImageButton* button = login.commandButton(CLoginDlg::kCmdLogin);
        if (!runUntil([&] { return button->isVisible() && button->isEnabled(); }))
            return fail("Login was not pressable");
        const double loginStart = processCpuMs();
        button->click();
        if (!runUntil([&] { return result.has_value(); }))
            return fail("the window did not end");
        run.loginMs = processCpuMs() - loginStart;
        run.ok = *result == QDialog::Accepted;
        if (!run.ok)
            return fail("the window ended without OK");
    }
    loginState().reset();
    return run;
}

void BM_WindowSignInBeyondHeadless(benchmark::State& state)
{
    application();
    loadStringTables(std::filesystem::path(VT_SOURCE_DIR) / "res" / "strings");
    setUiLanguage(kLangEnglish);
    test::OrchsimProcess orchsim;
    if (!orchsim.start()) {
        state.SkipWithError("orchsim did not start");
        return;
    }
    double headless = 0, window = 0, continueStep = 0;
    int64_t runs = 0;
    for (auto _ : state) {
        double headlessMs = 0;
        {
            test::PrivateHome home;
            ClientLog::open();
            prepareSettings(orchsim);
            loginState().reset();
            const double start = processCpuMs();
            const LoginOutcome outcome = RunWindowlessLogin("demo", "alice", "Secret123");
            headlessMs = processCpuMs() - start;
            ClientLog::close();
            if (outcome.code != 0) {
                state.SkipWithError(("headless sign-in failed: " + outcome.errorText).c_str());
                return;
            }
        }
        WindowRun run;
        {
            test::PrivateHome home;
            ClientLog::open();
            prepareSettings(orchsim);
            run = windowSignIn(home);
            ClientLog::close();
        }
        if (!run.ok) {
            state.SkipWithError(("window sign-in failed: " + run.failure).c_str());
            return;
        }
        state.SetIterationTime(run.loginMs / 1e3);
        headless += headlessMs;
        window += run.loginMs;
        continueStep += run.continueMs;
        ++runs;
    }
    if (runs == 0)
        return;
    const double n = static_cast<double>(runs);
    state.counters["headless_cpu_ms"] = headless / n;
    state.counters["window_cpu_ms"] = window / n;
    state.counters["beyond_headless_ms"] = (window - headless) / n;
    state.counters["continue_cpu_ms"] = continueStep / n;
    // The whole sign-in through the window (Continue and Login) against the
    // headless one, which asks the auth directory too.
    state.counters["whole_beyond_headless_ms"] = (continueStep + window - headless) / n;
}
BENCHMARK(BM_WindowSignInBeyondHeadless)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(20);

}  // namespace
