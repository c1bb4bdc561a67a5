// The program's desktop entry: it registers the "com.pexlin" address scheme,
// so that the browser sign-on redirect starts the program again (and that
// later start hands the redirect to the running one). Written at every start
// from the template res/desktop/veltrane.desktop.in, only when it changed.
#pragma once

#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

namespace vt::ui {

inline constexpr char kDesktopEntryName[] = "veltrane.desktop";

// One argument of an Exec line, written so that launchers pass it unchanged:
// bare when it has none of the line's reserved characters (space, quotes,
// '\', '$', '`', '~', '#', '*', '?', '&', ';', '|', '<', '>', '(', ')'),
// else in double quotes with '"', '`', '$' and '\' escaped; then the
// backslashes doubled for the desktop file's string escapes and '%' written
// as "%%". Nothing for text with control characters, which no Exec line can
// carry.
std::optional<std::string> quoteExecArgument(std::string_view argument);

// The template with "@EXEC@" replaced by the quoted program path; nothing
// when the template has no placeholder or the path cannot be quoted.
std::optional<std::string> renderDesktopEntry(std::string_view templateText, const std::filesystem::path& program);

// Reads the template from the resource folder, renders it for the running
// executable and installs it in the user's applications folder. Failures
// are logged; the program goes on. True when the entry is in place.
bool registerUriScheme();

}  // namespace vt::ui
