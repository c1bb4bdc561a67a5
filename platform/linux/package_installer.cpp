// On Debian the verified package goes to apt-get through pkexec, which asks
// the user for the administrator's rights; where pkexec is missing or the
// rights were refused, the desktop's handler for .deb files (a software
// centre) gets it through xdg-open. Programs are looked up on PATH and
// started without a shell: the path is one argument, whatever it contains.
#include "platform/package_installer.h"

#include <fcntl.h>
#include <spawn.h>
#include <sys/wait.h>

#include <cerrno>
#include <string>
#include <vector>

#include "platform/error_codes.h"

extern char** environ;

namespace vt::platform {

namespace {

constexpr uint32_t kErrorInstallFailure = 1603;
// pkexec: the user dismissed the dialog (126) or is not authorised (127).
constexpr int kPkexecDismissed = 126;
constexpr int kPkexecNotAuthorised = 127;

struct Run {
    int spawnError = 0;  // errno of the start; 0 when the program ran
    int exitStatus = 0;  // -1 when a signal ended it
};

Run runAndWait(const std::vector<std::string>& args)
{
    std::vector<char*> argv;
    for (const std::string& arg : args)
        argv.push_back(const_cast<char*>(arg.c_str()));
    argv.push_back(nullptr);

    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    // No terminal to ask on: pkexec uses the desktop's agent.
    posix_spawn_file_actions_addopen(&actions, 0, "/dev/null", O_RDONLY, 0);
    pid_t pid = 0;
    Run run;
    run.spawnError = posix_spawnp(&pid, argv[0], &actions, nullptr, argv.data(), environ);
    posix_spawn_file_actions_destroy(&actions);
    if (run.spawnError != 0)
        return run;
    int status = 0;
    while (waitpid(pid, &status, 0) < 0 && errno == EINTR) {
    }
    run.exitStatus = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    return run;
}

}  // namespace

PackageInstallResult installPackage(const std::filesystem::path& package)
{
    PackageInstallResult result;
    if (!package.is_absolute() || package.extension() != ".deb") {
        result.error = kErrorInvalidParameter;
        return result;
    }
    std::error_code ignored;
    if (!std::filesystem::is_regular_file(package, ignored)) {
        result.error = kErrorFileNotFound;
        return result;
    }

    const Run manager = runAndWait({"pkexec", "apt-get", "install", "-y", package.string()});
    bool refused = false;
    if (manager.spawnError == 0) {
        result.via = PackageInstallResult::Via::PackageManager;
        result.exitStatus = manager.exitStatus;
        if (manager.exitStatus == 0)
            return result;
        if (manager.exitStatus != kPkexecDismissed && manager.exitStatus != kPkexecNotAuthorised) {
            result.error = kErrorInstallFailure;  // apt-get itself failed: the handler would fail alike
            return result;
        }
        refused = true;
    }

    const Run handler = runAndWait({"xdg-open", package.string()});
    if (handler.spawnError != 0) {
        result.error = refused ? kErrorAccessDenied : kErrorFileNotFound;
        return result;
    }
    result.via = PackageInstallResult::Via::DesktopHandler;
    result.exitStatus = handler.exitStatus;
    result.error = handler.exitStatus == 0 ? 0 : kErrorInstallFailure;
    return result;
}

}  // namespace vt::platform
