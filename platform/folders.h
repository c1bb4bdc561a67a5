// Well-known per-user and program folders (the Linux side of the shell
// folder and module-path calls).
#pragma once

#include <filesystem>
#include <optional>
#include <string>

namespace vt::platform {

// Roaming application data: $XDG_DATA_HOME, else ~/.local/share. Empty when
// neither can be determined.
std::optional<std::filesystem::path> appDataFolder();
// Local application data (crash dumps): $XDG_STATE_HOME, else ~/.local/state.
std::optional<std::filesystem::path> localAppDataFolder();
// Per-user configuration: $XDG_CONFIG_HOME, else ~/.config.
std::optional<std::filesystem::path> configFolder();
// Per-user runtime folder for sockets: $XDG_RUNTIME_DIR, else /tmp/pexlin-UID.
std::filesystem::path runtimeFolder();
// Folder of the running executable or library that holds this code.
std::filesystem::path programFolder();
// Folder of the resources (strings/, images): $VELTRANE_RES_DIR when set,
// else ../res or ../share/veltrane/res beside the program folder.
std::filesystem::path resourceFolder();

// A folder for one user's sockets and lock files: created with its missing
// parents (mode 0700), or accepted when it exists, belongs to this user and
// nobody else can write to it (the fallback under /tmp is shared). False
// with the reason in `error` otherwise.
bool preparePrivateFolder(const std::filesystem::path& folder, std::string& error);

}  // namespace vt::platform
