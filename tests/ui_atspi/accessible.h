// Another program's windows as AT-SPI shows them to a screen reader, read
// and driven from a test as a person would: find a control by role and
// name (a bounded wait whose failure lists what was there), press it
// through its action interface, type into it with the keyboard (xdotool)
// or set its text through the editable-text interface, read labels.
// Everything is read from the program at each look, never from libatspi's
// cache, so a look sees the window as it is now.
#pragma once

#include <atspi/atspi.h>
#include <gtest/gtest.h>
#include <sys/types.h>

#include <chrono>
#include <string>
#include <vector>

#include "tests/support/wait.h"

namespace vt::test {

class Accessible {
public:
    Accessible() = default;
    // Takes over the caller's reference (null: an empty handle).
    static Accessible adopt(AtspiAccessible* object);
    ~Accessible();
    Accessible(const Accessible& other);
    Accessible& operator=(const Accessible& other);

    explicit operator bool() const { return object_ != nullptr; }
    AtspiAccessible* get() const { return object_; }

    // Each asks the program now; empty (or false) when it cannot answer.
    std::string name() const;
    AtspiRole role() const;
    std::string roleName() const;
    bool hasState(AtspiStateType state) const;
    bool showing() const;  // visible and shown on the screen
    std::vector<Accessible> children() const;
    Accessible parent() const;
    // The text interface's whole text (a password box gives its mask).
    std::string text() const;
    int characterCount() const;
    // The names of its actions ("Press", "Toggle", "SetFocus", ...).
    std::vector<std::string> actions() const;
    // One line per object from this one down: role, name and the states
    // that tell whether a person could use it.
    std::string describeTree() const;

private:
    explicit Accessible(AtspiAccessible* object) : object_(object) {}
    AtspiAccessible* object_ = nullptr;
};

// What to look for: a role and a name (the whole name, or a part of it).
struct Wanted {
    AtspiRole role;
    std::string name;
    bool partName = false;
};
std::string describe(const Wanted& wanted);

// The application of process `pid`, once it joined the desktop.
testing::AssertionResult findApplication(pid_t pid, Accessible& found,
                                         std::chrono::milliseconds limit = kWaitLimit);

// Waits until a showing object under `root` is what `wanted` describes.
testing::AssertionResult findShowing(const Accessible& root, const Wanted& wanted, Accessible& found,
                                     std::chrono::milliseconds limit = kWaitLimit);
// Waits until no showing object under `root` is what `wanted` describes.
testing::AssertionResult waitUntilGone(const Accessible& root, const Wanted& wanted,
                                       std::chrono::milliseconds limit = kWaitLimit);
// Waits until `control` is enabled, as a person waits for a button to wake.
testing::AssertionResult waitUntilEnabled(const Accessible& control, std::chrono::milliseconds limit = kWaitLimit);

// Runs the action `action` of a showing, enabled control ("Press" for a
// button, "Toggle" for a tick box).
testing::AssertionResult press(const Accessible& control, const std::string& action = "Press");

// Replaces the text of an edit box through its editable-text interface.
testing::AssertionResult setText(const Accessible& box, const std::string& text);

// Types `text` on the keyboard into an edit box: its window gets the X
// input focus, the box the keyboard focus, then xdotool types. Done once
// the box holds the typed characters (a password box: as many more).
testing::AssertionResult typeText(const Accessible& box, const std::string& text);

// Presses keys (xdotool's names: "Tab", "Return", "Escape", "space") on the
// keyboard in the window of `control`, which takes the keyboard focus first
// (an empty handle: the keys go to whatever has the focus).
testing::AssertionResult pressKeys(const Accessible& control, const std::vector<std::string>& keys);

// The object under `root` that has the keyboard focus now (empty: none).
Accessible focusedUnder(const Accessible& root);

// Every showing object under `root` that a person would press, tick or
// follow (a button, a tick box, a toggle, a link) and that a screen reader
// could not use: without a name, or enabled but without an action. One
// line each.
std::vector<std::string> controlsAScreenReaderCannotUse(const Accessible& root);

// The window (frame or dialog) that holds `object`.
Accessible topLevelOf(const Accessible& object);

}  // namespace vt::test
