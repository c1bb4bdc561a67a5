// Registration of the program with the user's desktop (the Linux side of
// what the installer writes into the registry for the custom URI scheme, and
// of the Run key's start at login): desktop entry files in the user's
// applications and autostart folders.
#pragma once

#include <filesystem>
#include <string_view>

namespace vt::platform {

// The file of the running executable (its resolved path).
std::filesystem::path executableFile();

// The user's applications folder: $XDG_DATA_HOME/applications, else
// ~/.local/share/applications. Empty when neither can be determined.
std::filesystem::path applicationsFolder();

// Writes `content` as `fileName` (a plain name ending in ".desktop") into
// applicationsFolder(), creating the folder when missing, unless the file
// already holds exactly that content. The file is replaced atomically and
// gets mode 0644. 0 or an errno value; `changed` tells whether it was written.
int installApplicationEntry(std::string_view fileName, std::string_view content, bool& changed);

// The user's autostart folder (XDG autostart): $XDG_CONFIG_HOME/autostart,
// else ~/.config/autostart. Empty when neither can be determined.
std::filesystem::path autostartFolder();

// The same for autostartFolder(): the desktop starts what it names at login.
int installAutostartEntry(std::string_view fileName, std::string_view content, bool& changed);
// Reads `fileName` of autostartFolder(): 0 and its content, ENOENT when it
// does not exist, else an errno value.
int readAutostartEntry(std::string_view fileName, std::string& content);
// Deletes `fileName` of autostartFolder(): 0 (also when it was not there) or
// an errno value.
int removeAutostartEntry(std::string_view fileName);

}  // namespace vt::platform
