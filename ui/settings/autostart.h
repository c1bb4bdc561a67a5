// Start at login: the user's XDG autostart entry "veltrane.desktop"
// (rendered from res/desktop/veltrane-autostart.desktop.in for the running
// program). The entry is ours, and autostart is on, when it exists, is not
// hidden and its Exec line is the one rendered for this program; an entry
// that names another program is left alone.
//
// Threads: any (file operations only).
#pragma once

#include <cstdint>
#include <filesystem>
#include <string>

namespace vt::ui {

inline constexpr char kAutostartEntryName[] = "veltrane.desktop";

class AutostartPort {
public:
    virtual ~AutostartPort() = default;
    // Any failure to read counts as off.
    virtual bool isOn() = 0;
    // 0 or a system error number; `operation` names the step that failed.
    virtual uint32_t enable(std::string& operation) = 0;
    virtual uint32_t disable(std::string& operation) = 0;
};

// The entry on this desktop for `program` (default: the running executable).
class XdgAutostart final : public AutostartPort {
public:
    explicit XdgAutostart(std::filesystem::path program = {});
    bool isOn() override;
    uint32_t enable(std::string& operation) override;
    uint32_t disable(std::string& operation) override;

private:
    std::filesystem::path program_;
};

// The value of the first "Exec=" line of the [Desktop Entry] group; "" when
// there is none. `hidden`: the group says Hidden=true or
// X-GNOME-Autostart-enabled=false (the desktop does not start it).
std::string desktopEntryExec(const std::string& entry, bool* hidden = nullptr);

}  // namespace vt::ui
