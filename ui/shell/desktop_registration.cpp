#include "ui/shell/desktop_registration.h"

#include <fstream>
#include <iterator>

#include "core/client_log.h"
#include "core/text.h"
#include "platform/desktop_entry.h"
#include "platform/error_codes.h"
#include "platform/folders.h"

namespace vt::ui {

namespace {

constexpr std::string_view kPlaceholder = "@EXEC@";

}  // namespace

std::optional<std::string> quoteExecArgument(std::string_view argument)
{
    // The reserved characters of an Exec argument. An argument without them
    // stays bare: the generic xdg-open of a desktop without its own opener
    // (xdg-utils on a plain X session) takes the first word of the line
    // literally and cannot start a quoted program.
    constexpr std::string_view kReserved = " \t\n\"'\\><~|&;$*?#()`";
    bool quote = argument.empty();
    for (const char c : argument) {
        if (static_cast<unsigned char>(c) < 0x20 || c == 0x7F)
            return std::nullopt;
        quote = quote || kReserved.find(c) != std::string_view::npos;
    }
    std::string quoted = quote ? "\"" : "";
    for (const char c : argument) {
        if (quote && (c == '"' || c == '`' || c == '$' || c == '\\'))
            quoted += '\\';
        quoted += c;
    }
    if (quote)
        quoted += '"';
    // The string escapes of the file are undone before the Exec line is
    // split, so every backslash of the quoted form is written twice.
    std::string escaped;
    for (const char c : quoted) {
        if (c == '\\')
            escaped += "\\\\";
        else if (c == '%')
            escaped += "%%";
        else
            escaped += c;
    }
    return escaped;
}

std::optional<std::string> renderDesktopEntry(std::string_view templateText, const std::filesystem::path& program)
{
    const size_t at = templateText.find(kPlaceholder);
    if (at == std::string_view::npos || program.empty())
        return std::nullopt;
    const auto quoted = quoteExecArgument(program.native());
    if (!quoted)
        return std::nullopt;
    std::string text(templateText.substr(0, at));
    text += *quoted;
    text += templateText.substr(at + kPlaceholder.size());
    return text;
}

bool registerUriScheme()
{
    const std::filesystem::path templateFile = platform::resourceFolder() / "desktop" / "veltrane.desktop.in";
    std::ifstream in(templateFile, std::ios::binary);
    if (!in) {
        ClientLog::write(format("Failed to read the desktop entry template %s", templateFile.c_str()), LogLevel::Error);
        return false;
    }
    const std::string templateText((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    const auto entry = renderDesktopEntry(templateText, platform::executableFile());
    if (!entry) {
        ClientLog::write("Failed to build the desktop entry", LogLevel::Error);
        return false;
    }
    bool changed = false;
    if (const int error = platform::installApplicationEntry(kDesktopEntryName, *entry, changed); error != 0) {
        ClientLog::write(format("Failed to register the com.pexlin address, error code %u",
                                platform::systemErrorFromErrno(error)),
                         LogLevel::Error);
        return false;
    }
    if (changed)
        ClientLog::writeDebug("Registered the com.pexlin address");
    return true;
}

}  // namespace vt::ui
