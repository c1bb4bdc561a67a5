// The windowed client: the composition root of the windows. The core's
// ports are the real Linux ones (installed by default); the shell runs the
// login window made here and, after a successful login, the main window
// with the settings page and the failure presentation wired in.
#include "ui/login/login_window.h"
#include "ui/main/main_window.h"
#include "ui/main/main_wiring.h"
#include "ui/shell/veltrane_app.h"

int main(int argc, char** argv)
{
    return vt::ui::CVeltraneApp::run(
        argc, argv,
        [](vt::ui::SingleInstance& instance, const vt::ui::RelaunchSwitches& relaunch) {
            return std::make_unique<vt::ui::CLoginDlg>(instance, relaunch);
        },
        [] { return vt::ui::CreateMainWindow(); });
}
