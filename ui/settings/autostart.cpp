/*
 * Reads, writes and removes the user's login autostart entry for one program. renderedEntry fills
 * the shipped template for that program, and desktopEntryExec pulls the Exec value and the hidden
 * flags out of any entry text. isOn compares the installed entry's Exec with the rendered one's,
 * so only an identical command counts as ours. enable installs the freshly rendered entry, and
 * disable removes the entry only after isOn confirms it. Each public call names its current step
 * in `operation` before trying it.
 */
#include "ui/settings/autostart.h"

#include <fstream>
#include <iterator>
#include <optional>
#include <sstream>

#include "platform/desktop_entry.h"
#include "platform/error_codes.h"
#include "platform/folders.h"
#include "ui/shell/desktop_registration.h"

namespace vt::ui {

namespace {

// Returns nullopt when the template cannot be opened; otherwise it returns what renderDesktopEntry
// makes of the whole file, read in binary mode.
std::optional<std::string> renderedEntry(const std::filesystem::path& program)
{
    const std::filesystem::path templateFile =
        platform::resourceFolder() / "desktop" / "veltrane-autostart.desktop.in";
    std::ifstream in(templateFile, std::ios::binary);
    if (!in)
        return std::nullopt;
    const std::string templateText((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    return renderDesktopEntry(templateText, program);
}

// Strips trailing CR, spaces and tabs and leading spaces and tabs, so CRLF files and indented
// lines parse alike; an all-blank line becomes empty.
std::string trimmed(std::string text)
{
    while (!text.empty() && (text.back() == '\r' || text.back() == ' ' || text.back() == '\t'))
        text.pop_back();
    size_t start = 0;
    while (start < text.size() && (text[start] == ' ' || text[start] == '\t'))
        ++start;
    return text.substr(start);
}

}  // namespace

std::string desktopEntryExec(const std::string& entry, bool* hidden)
{
    if (hidden)
        *hidden = false;
    std::istringstream lines(entry);
    std::string line;
    bool inEntry = false;
    std::string exec;
    bool found = false;
    while (std::getline(lines, line)) {
        line = trimmed(line);
        if (line.empty() || line.front() == '#')
            continue;
        // Every group header resets the flag, so keys are read only between "[Desktop Entry]" and
        // the next header.
        if (line.front() == '[') {
            inEntry = line == "[Desktop Entry]";
            continue;
        }
        if (!inEntry)
            continue;
        const size_t equals = line.find('=');
        if (equals == std::string::npos)
            continue;
        const std::string key = trimmed(line.substr(0, equals));
        const std::string value = trimmed(line.substr(equals + 1));
        // Only the first Exec is kept, but the hidden keys are still checked on every later line
        // of the group.
        if (key == "Exec" && !found) {
            exec = value;
            found = true;
        } else if (hidden && ((key == "Hidden" && value == "true") ||
                              (key == "X-GNOME-Autostart-enabled" && value == "false"))) {
            *hidden = true;  // the desktop does not start it
        }
    }
    return exec;
}

XdgAutostart::XdgAutostart(std::filesystem::path program)
    : program_(program.empty() ? platform::executableFile() : std::move(program))
{
}

bool XdgAutostart::isOn()
{
    std::string content;
    if (platform::readAutostartEntry(kAutostartEntryName, content) != 0)
        return false;
    const auto ours = renderedEntry(program_);
    if (!ours)
        return false;
    bool hidden = false;
    const std::string exec = desktopEntryExec(content, &hidden);
    // Both sides could yield an empty Exec and compare equal, so an empty installed Exec counts as
    // off.
    return !hidden && !exec.empty() && exec == desktopEntryExec(*ours);
}

uint32_t XdgAutostart::enable(std::string& operation)
{
    operation = "render the autostart entry";
    const auto entry = renderedEntry(program_);
    if (!entry)
        return platform::kErrorFileNotFound;  // the template is missing, or the path cannot be quoted
    operation = "install the autostart entry";
    bool changed = false;
    return platform::systemErrorFromErrno(platform::installAutostartEntry(kAutostartEntryName, *entry, changed));
}

uint32_t XdgAutostart::disable(std::string& operation)
{
    operation = "remove the autostart entry";
    // A hidden copy of our own entry also fails isOn, so it is left in place as well and 0 is
    // returned.
    if (!isOn())
        return 0;  // not ours (or not there): left alone
    return platform::systemErrorFromErrno(platform::removeAutostartEntry(kAutostartEntryName));
}

}  // namespace vt::ui
