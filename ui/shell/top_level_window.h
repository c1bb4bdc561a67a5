// What the shell asks of the two top-level windows: they come to the front
// when a later start of the program asks for it, and the main window may
// ask for the program to start again once it has closed.
#pragma once

#include <optional>
#include <string>
#include <vector>

namespace vt::ui {

class TopLevelWindow {
public:
    virtual ~TopLevelWindow() = default;
    // The activation message of a later start (both parameters ignored).
    virtual void onActivationMessage() = 0;
    // After the window ended: the switches to start the program again with
    // (after the single-instance handles are released), or none.
    virtual std::optional<std::vector<std::string>> relaunchArguments() const { return std::nullopt; }
};

}  // namespace vt::ui
