#include "platform/folders.h"

#include <dlfcn.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <string>

namespace vt::platform {

namespace {

std::optional<std::filesystem::path> xdgFolder(const char* variable, const char* homeRelative)
{
    const char* value = std::getenv(variable);
    if (value && *value == '/')
        return std::filesystem::path(value);
    const char* home = std::getenv("HOME");
    if (home && *home == '/')
        return std::filesystem::path(home) / homeRelative;
    return std::nullopt;
}

// Any address inside this module: dladdr names the executable or the
// shared library that contains it.
void anchor() {}

}  // namespace

std::optional<std::filesystem::path> appDataFolder() { return xdgFolder("XDG_DATA_HOME", ".local/share"); }

std::optional<std::filesystem::path> localAppDataFolder() { return xdgFolder("XDG_STATE_HOME", ".local/state"); }

std::optional<std::filesystem::path> configFolder() { return xdgFolder("XDG_CONFIG_HOME", ".config"); }

std::filesystem::path runtimeFolder()
{
    const char* value = std::getenv("XDG_RUNTIME_DIR");
    if (value && *value == '/')
        return std::filesystem::path(value);
    return std::filesystem::path("/tmp") / ("pexlin-" + std::to_string(getuid()));
}

std::filesystem::path programFolder()
{
    Dl_info info{};
    if (dladdr(reinterpret_cast<void*>(&anchor), &info) && info.dli_fname && *info.dli_fname) {
        std::error_code error;
        auto path = std::filesystem::canonical(info.dli_fname, error);
        if (!error)
            return path.parent_path();
    }
    std::error_code error;
    auto self = std::filesystem::read_symlink("/proc/self/exe", error);
    return error ? std::filesystem::current_path() : self.parent_path();
}

std::filesystem::path resourceFolder()
{
    if (const char* value = std::getenv("VELTRANE_RES_DIR"); value && *value)
        return std::filesystem::path(value);
    const auto program = programFolder();
    for (const auto& candidate : {program.parent_path() / "res", program.parent_path() / "share" / "veltrane" / "res",
                                  program / "res"}) {
        std::error_code error;
        if (std::filesystem::is_directory(candidate, error))
            return candidate;
    }
    return program.parent_path() / "res";
}

bool preparePrivateFolder(const std::filesystem::path& folder, std::string& error)
{
    std::filesystem::path partial;
    for (const auto& part : folder) {
        partial /= part;
        if (::mkdir(partial.c_str(), 0700) != 0 && errno != EEXIST) {
            error = partial.string() + ": " + std::strerror(errno);
            return false;
        }
    }
    struct stat info {};
    if (::lstat(folder.c_str(), &info) != 0 || !S_ISDIR(info.st_mode)) {
        error = folder.string() + ": not a folder";
        return false;
    }
    if (info.st_uid != ::geteuid() || (info.st_mode & 022) != 0) {
        error = folder.string() + ": must belong to this user and not be writable by others";
        return false;
    }
    return true;
}

}  // namespace vt::platform
