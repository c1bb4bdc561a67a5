// What the shell asks of the two top-level windows: they come to the front
// when a later start of the program asks for it.
#pragma once

namespace vt::ui {

class TopLevelWindow {
public:
    virtual ~TopLevelWindow() = default;
    // The activation message of a later start (both parameters ignored).
    virtual void onActivationMessage() = 0;
};

}  // namespace vt::ui
