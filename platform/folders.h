// Well-known per-user and program folders (the Linux side of the shell
// folder and module-path calls).
#pragma once

#include <cstdio>
#include <filesystem>
#include <optional>
#include <string>

namespace vt::platform {

// Roaming application data: $XDG_DATA_HOME, else ~/.local/share. The home
// is $HOME, else this user's entry in the password database. Empty when
// none of them gives an absolute folder.
std::optional<std::filesystem::path> appDataFolder();
// Local application data (crash dumps): $XDG_STATE_HOME, else ~/.local/state.
std::optional<std::filesystem::path> localAppDataFolder();
// Per-user configuration: $XDG_CONFIG_HOME, else ~/.config.
std::optional<std::filesystem::path> configFolder();
// The machine's folder for one user's files that must not depend on the
// user's own folders (the Linux side of the common application data):
// /var/tmp/pexlin-UID, to be prepared with preparePrivateFolder.
std::filesystem::path sharedUserFolder();
// Per-user runtime folder for sockets: $XDG_RUNTIME_DIR, else /tmp/pexlin-UID.
std::filesystem::path runtimeFolder();
// Folder of the running executable or library that holds this code.
std::filesystem::path programFolder();
// Folder of the resources (strings/, images): $VELTRANE_RES_DIR when set,
// else resourceFolderFor(programFolder()).
std::filesystem::path resourceFolder();
// The resource folder of code in `programFolder`: the first folder of
// ../res (a build tree), ../share/veltrane/res (a program in <prefix>/bin),
// ../../share/veltrane/res (the library in <prefix>/lib/<multiarch>) and
// ./res that exists; ../res when none does.
std::filesystem::path resourceFolderFor(const std::filesystem::path& programFolder);

// A folder for one user's files, sockets and lock files: created with its
// missing parents (mode 0700), or accepted when it exists, is a folder (not
// a link to one), belongs to this user and nobody else can write to it (the
// fallback under /tmp is shared); an accepted folder that others could read
// or enter is narrowed to 0700. False with the reason in `error` otherwise.
bool preparePrivateFolder(const std::filesystem::path& folder, std::string& error);

// Opens a file of this user's own data as a stdio stream without following
// a symbolic link in its last component. `mode` is one of "rb", "ab", "wb"
// and "wbx" (create only when missing); a file made here gets mode 0600, and
// an existing one opened for writing that belongs to this user loses any
// access by group and others. Anything but a regular file is refused.
// nullptr with errno set on failure.
std::FILE* openPrivateFile(const std::filesystem::path& file, const char* mode);

}  // namespace vt::platform
