// Registration of the program with the user's desktop (the Linux side of
// what the installer writes into the registry for the custom URI scheme): a
// desktop entry file in the user's applications folder.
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

}  // namespace vt::platform
