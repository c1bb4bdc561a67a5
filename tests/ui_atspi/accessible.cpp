/*
 * Holds libatspi objects in the reference-counted Accessible and polls the accessibility tree of a
 * running program, so tests can find its application by process id, wait for a showing object of a
 * given role and name, wait for it to vanish or become enabled, run its actions, set or type text,
 * and press keys. Each look first handles pending GLib events and clears libatspi's cache, so the
 * walk sees the program as it is now. A failed look returns a gtest AssertionResult that includes
 * a dump of the tree it searched. Typing and key presses go through xdotool, after the target
 * window is given the X input focus, and one more walk lists pressable controls that lack a name
 * or an action.
 */
#include "tests/ui_atspi/accessible.h"

#include <functional>
#include <sstream>
#include <thread>

#include "tests/support/child_process.h"

namespace vt::test {

namespace {

// Deeper than any window of the client; stops a walk of a broken tree.
constexpr int kMaxDepth = 40;

// Each look at a window costs the program a few round trips per control
// on its GUI thread; looks are spaced so that they do not slow it down.
bool lookUntil(const std::function<bool()>& done, std::chrono::milliseconds limit)
{
    // Polls every 20 ms until `done` holds or `limit` runs out.
    return eventually(done, limit, std::chrono::milliseconds(20));
}

// Takes ownership of a string that libatspi allocated and frees it; a null string, as a failed
// call returns, becomes empty.
std::string takeText(gchar* text)
{
    std::string result = text ? text : "";
    g_free(text);
    return result;
}

// libatspi reports failures through GError; a test reads them as "no answer".
class Failure {
public:
    // Frees any error the call left, so each Failure can be given to exactly one call.
    ~Failure() { g_clear_error(&error_); }
    // Lets `&failure` be passed where libatspi expects a GError**; because of this overload, `&`
    // on a Failure does not yield its address.
    GError** operator&() { return &error_; }
    // Empty when the call set no error.
    std::string message() const { return error_ ? error_->message : ""; }

private:
    GError* error_ = nullptr;
};

// Lets libatspi handle what the programs announced (windows that came or
// went), so the next look asks about the objects as they are.
void handleEvents()
{
    // Runs the default context without blocking until no event is pending.
    while (g_main_context_iteration(nullptr, FALSE)) {
    }
}

// The role must be equal. With partName the wanted name only has to appear somewhere in the
// object's name; otherwise the names must be equal.
bool matches(const Accessible& object, const Wanted& wanted)
{
    if (object.role() != wanted.role)
        return false;
    const std::string name = object.name();
    return wanted.partName ? name.find(wanted.name) != std::string::npos : name == wanted.name;
}

// Calls `visit` for the showing objects under `root` (hidden ones hide
// what they hold); stops when it returns true.
bool visitShowing(const Accessible& root, const std::function<bool(const Accessible&)>& visit, int depth = 0)
{
    // Beyond this depth the walk gives up on the branch and counts it as not found.
    if (depth > kMaxDepth)
        return false;
    for (const Accessible& child : root.children()) {
        // A child that is not showing is skipped together with everything beneath it.
        if (!child.showing())
            continue;
        // Each child is visited before its own children, so the first match in tree order wins and
        // the walk stops there.
        if (visit(child) || visitShowing(child, visit, depth + 1))
            return true;
    }
    return false;
}

// `found` is written only on a match, so after a failed look it keeps whatever it held before.
bool findNow(const Accessible& root, const Wanted& wanted, Accessible& found)
{
    handleEvents();
    atspi_accessible_clear_cache(root.get());
    return visitShowing(root, [&](const Accessible& object) {
        if (!matches(object, wanted))
            return false;
        found = object;
        return true;
    });
}

// Comma-joined names of the listed states the object has, such as "showing,enabled"; an object
// with none of them gives "".
std::string statesText(const Accessible& object)
{
    struct Named {
        AtspiStateType state;
        const char* name;
    };
    static const Named kNamed[] = {{ATSPI_STATE_SHOWING, "showing"}, {ATSPI_STATE_ENABLED, "enabled"},
                                   {ATSPI_STATE_FOCUSED, "focused"}, {ATSPI_STATE_CHECKED, "checked"},
                                   {ATSPI_STATE_EDITABLE, "editable"}};
    std::string text;
    for (const Named& named : kNamed)
        if (object.hasState(named.state))
            text += std::string(text.empty() ? "" : ",") + named.name;
    return text;
}

// Two spaces of indent per level. Unlike the search, this dumps hidden objects too, so a failure
// shows what was there but not showing.
void describeInto(const Accessible& object, int depth, std::ostringstream& out)
{
    out << std::string(depth * 2, ' ') << "[" << object.roleName() << "] \"" << object.name() << "\" ("
        << statesText(object) << ")\n";
    if (depth < kMaxDepth)
        for (const Accessible& child : object.children())
            describeInto(child, depth + 1, out);
}

// What a failed look tells: what was wanted and the whole tree it searched.
testing::AssertionResult notThere(const std::string& what, const Accessible& root)
{
    // Clears the cache so the dump shows the tree as it is now, not as it was at the last look.
    atspi_accessible_clear_cache(root.get());
    return testing::AssertionFailure() << what << "\nThere was:\n" << root.describeTree();
}

// Runs xdotool with `words`, bounded; empty when it succeeded, else why not.
std::string runXdotool(const std::vector<std::string>& words)
{
    // xdotool is run from its absolute path.
    std::vector<std::string> command{"/usr/bin/xdotool"};
    command.insert(command.end(), words.begin(), words.end());
    ChildProcess xdotool;
    if (!xdotool.start(command))
        return "xdotool did not start";
    // An empty result means xdotool did not end in time, which the message below reports apart
    // from a non-zero exit.
    const std::optional<int> status = xdotool.waitExit();
    if (status == 0)
        return {};
    return "xdotool " + words.front() + (status ? " ended with " + std::to_string(*status) : " did not end in time") +
           ": " + xdotool.output();
}

// Escapes regular-expression characters so xdotool matches the window title literally and as a
// whole name: "Sign in (2)" becomes "^Sign in \(2\)$".
std::string anchoredPattern(const std::string& title)
{
    std::string pattern = "^";
    for (char c : title) {
        if (std::string("\\^$.|?*+()[]{}").find(c) != std::string::npos)
            pattern += '\\';
        pattern += c;
    }
    return pattern + "$";
}

}  // namespace

// For objects libatspi returns with a reference the caller owns; the wrapper's destructor gives
// that reference back.
Accessible Accessible::adopt(AtspiAccessible* object) { return Accessible(object); }

Accessible::~Accessible()
{
    if (object_)
        g_object_unref(object_);
}

Accessible::Accessible(const Accessible& other) : object_(other.object_)
{
    if (object_)
        g_object_ref(object_);
}

Accessible& Accessible::operator=(const Accessible& other)
{
    // Takes the new reference before dropping the old one, so assigning an object to itself cannot
    // free it in between.
    if (other.object_)
        g_object_ref(other.object_);
    if (object_)
        g_object_unref(object_);
    object_ = other.object_;
    return *this;
}

std::string Accessible::name() const
{
    Failure failure;
    // A null wrapper or a failed call yields an empty name.
    return object_ ? takeText(atspi_accessible_get_name(object_, &failure)) : std::string();
}

AtspiRole Accessible::role() const
{
    Failure failure;
    return object_ ? atspi_accessible_get_role(object_, &failure) : ATSPI_ROLE_INVALID;
}

std::string Accessible::roleName() const
{
    Failure failure;
    return object_ ? takeText(atspi_accessible_get_role_name(object_, &failure)) : std::string();
}

bool Accessible::hasState(AtspiStateType state) const
{
    if (!object_)
        return false;
    // Each call asks the program for a fresh state set and releases it after one test of
    // membership.
    AtspiStateSet* states = atspi_accessible_get_state_set(object_);
    if (!states)
        return false;
    const bool has = atspi_state_set_contains(states, state);
    g_object_unref(states);
    return has;
}

// An object counts as showing only when it is both visible and showing.
bool Accessible::showing() const { return hasState(ATSPI_STATE_VISIBLE) && hasState(ATSPI_STATE_SHOWING); }

std::vector<Accessible> Accessible::children() const
{
    std::vector<Accessible> list;
    if (!object_)
        return list;
    Failure failure;
    // If the count fails, the loop does not run and the list stays empty.
    const int count = atspi_accessible_get_child_count(object_, &failure);
    for (int i = 0; i < count; ++i) {
        Failure childFailure;
        // Indices whose child cannot be fetched are left out, so the list can be shorter than the
        // count.
        if (AtspiAccessible* child = atspi_accessible_get_child_at_index(object_, i, &childFailure))
            list.push_back(adopt(child));
    }
    return list;
}

Accessible Accessible::parent() const
{
    Failure failure;
    return object_ ? adopt(atspi_accessible_get_parent(object_, &failure)) : Accessible();
}

std::string Accessible::text() const
{
    AtspiText* text = object_ ? atspi_accessible_get_text_iface(object_) : nullptr;
    if (!text)
        return {};
    Failure failure;
    // Offsets 0 to -1 ask for the whole text.
    std::string contents = takeText(atspi_text_get_text(text, 0, -1, &failure));
    g_object_unref(text);
    return contents;
}

int Accessible::characterCount() const
{
    AtspiText* text = object_ ? atspi_accessible_get_text_iface(object_) : nullptr;
    // -1 tells "no text interface" apart from an empty box, which has 0 characters.
    if (!text)
        return -1;
    Failure failure;
    const int count = atspi_text_get_character_count(text, &failure);
    g_object_unref(text);
    return count;
}

std::vector<std::string> Accessible::actions() const
{
    std::vector<std::string> names;
    AtspiAction* action = object_ ? atspi_accessible_get_action_iface(object_) : nullptr;
    if (!action)
        return names;
    Failure failure;
    // Names are kept in action order, because press runs an action by its index in this list.
    const int count = atspi_action_get_n_actions(action, &failure);
    for (int i = 0; i < count; ++i) {
        Failure nameFailure;
        names.push_back(takeText(atspi_action_get_action_name(action, i, &nameFailure)));
    }
    g_object_unref(action);
    return names;
}

std::string Accessible::describeTree() const
{
    std::ostringstream out;
    describeInto(*this, 0, out);
    return out.str();
}

// Reads like "a showing push button named "OK""; findShowing drops the leading "a " to write
// "Found no showing push button …".
std::string describe(const Wanted& wanted)
{
    return "a showing " + takeText(atspi_role_get_name(wanted.role)) + (wanted.partName ? " with \"" : " named \"") +
           wanted.name + (wanted.partName ? "\" in its name" : "\"");
}

testing::AssertionResult findApplication(pid_t pid, Accessible& found, std::chrono::milliseconds limit)
{
    // Desktop 0 holds one child per program registered with the accessibility bus; the program
    // whose process id matches is taken.
    Accessible desktop = Accessible::adopt(atspi_get_desktop(0));
    const bool joined = lookUntil(
        [&] {
            handleEvents();
            atspi_accessible_clear_cache(desktop.get());
            for (const Accessible& application : desktop.children()) {
                Failure failure;
                if (static_cast<pid_t>(atspi_accessible_get_process_id(application.get(), &failure)) == pid) {
                    found = application;
                    return true;
                }
            }
            return false;
        },
        limit);
    if (!joined)
        return notThere("Process " + std::to_string(pid) + " did not join the accessible desktop.", desktop);
    // Its objects are asked each time, never taken from libatspi's cache.
    atspi_accessible_set_cache_mask(found.get(), ATSPI_CACHE_NONE);
    return testing::AssertionSuccess();
}

testing::AssertionResult findShowing(const Accessible& root, const Wanted& wanted, Accessible& found,
                                     std::chrono::milliseconds limit)
{
    if (lookUntil([&] { return findNow(root, wanted, found); }, limit))
        return testing::AssertionSuccess();
    return notThere("Found no " + describe(wanted).substr(2) + " within " + std::to_string(limit.count()) + " ms.",
                    root);
}

testing::AssertionResult waitUntilGone(const Accessible& root, const Wanted& wanted, std::chrono::milliseconds limit)
{
    Accessible found;
    // Succeeds on the first look that finds nothing; the object found on earlier looks is ignored.
    if (lookUntil([&] { return !findNow(root, wanted, found); }, limit))
        return testing::AssertionSuccess();
    return notThere("Still " + describe(wanted) + " after " + std::to_string(limit.count()) + " ms.", root);
}

testing::AssertionResult waitUntilEnabled(const Accessible& control, std::chrono::milliseconds limit)
{
    if (lookUntil([&] { return control.hasState(ATSPI_STATE_ENABLED); }, limit))
        return testing::AssertionSuccess();
    return testing::AssertionFailure() << "\"" << control.name() << "\" stayed disabled for " << limit.count()
                                       << " ms:\n"
                                       << control.describeTree();
}

// Refuses a control that is hidden or disabled, since a person could not use it either. Otherwise
// it runs the action with the given name by its index and reports the libatspi error, or the names
// the control does offer.
testing::AssertionResult press(const Accessible& control, const std::string& action)
{
    if (!control.showing() || !control.hasState(ATSPI_STATE_ENABLED))
        return testing::AssertionFailure() << "A person could not use \"" << control.name()
                                           << "\": " << control.describeTree();
    const std::vector<std::string> names = control.actions();
    for (size_t i = 0; i < names.size(); ++i) {
        if (names[i] != action)
            continue;
        AtspiAction* actions = atspi_accessible_get_action_iface(control.get());
        Failure failure;
        const bool done = atspi_action_do_action(actions, static_cast<int>(i), &failure);
        g_object_unref(actions);
        if (done)
            return testing::AssertionSuccess();
        return testing::AssertionFailure() << action << " on \"" << control.name()
                                           << "\" failed: " << failure.message();
    }
    std::string offered;
    for (const std::string& name : names)
        offered += " \"" + name + "\"";
    return testing::AssertionFailure() << "\"" << control.name() << "\" has no action \"" << action
                                       << "\"; it has:" << offered;
}

// Replaces the box's contents through the editable-text interface, without focus or keyboard,
// unlike typeText.
testing::AssertionResult setText(const Accessible& box, const std::string& text)
{
    AtspiEditableText* editable = atspi_accessible_get_editable_text_iface(box.get());
    if (!editable)
        return testing::AssertionFailure() << "\"" << box.name() << "\" has no editable text";
    Failure failure;
    const bool done = atspi_editable_text_set_text_contents(editable, text.c_str(), &failure);
    g_object_unref(editable);
    if (!done)
        return testing::AssertionFailure() << "Setting the text of \"" << box.name() << "\" failed: "
                                           << failure.message();
    return testing::AssertionSuccess();
}

// Gives the window the X focus, moves the keyboard focus to the box, and types with xdotool. It
// then waits until the character count has grown by the number of characters typed and the text
// ends with them; for a password box only the count is checked, because its text is masked.
testing::AssertionResult typeText(const Accessible& box, const std::string& text)
{
    if (!box.showing() || !box.hasState(ATSPI_STATE_ENABLED))
        return testing::AssertionFailure() << "A person could not type into \"" << box.name()
                                           << "\": " << box.describeTree();
    // The keyboard's keys go to the window with the X input focus; without a
    // window manager nobody else gives it.
    const std::string title = topLevelOf(box).name();
    if (const std::string why = runXdotool(
            {"search", "--sync", "--onlyvisible", "--name", anchoredPattern(title), "windowfocus", "--sync"});
        !why.empty())
        return testing::AssertionFailure() << "The window \"" << title << "\" did not take the input focus: " << why;
    AtspiComponent* component = atspi_accessible_get_component_iface(box.get());
    if (!component)
        return testing::AssertionFailure() << "\"" << box.name() << "\" cannot take the focus";
    Failure failure;
    atspi_component_grab_focus(component, &failure);
    g_object_unref(component);
    // The grab is only a request, so the test waits until the box reports that it has the focus.
    if (!lookUntil([&] { return box.hasState(ATSPI_STATE_FOCUSED); }, kWaitLimit))
        return testing::AssertionFailure() << "\"" << box.name() << "\" never took the keyboard focus "
                                           << failure.message();

    const int before = box.characterCount();
    if (const std::string why = runXdotool({"type", "--delay", "5", "--", text}); !why.empty())
        return testing::AssertionFailure() << why;
    const bool password = box.role() == ATSPI_ROLE_PASSWORD_TEXT;
    // Counts code points, not bytes: "é1" is 3 bytes but 2 characters, matching the box's
    // character count.
    const int typed = static_cast<int>(g_utf8_strlen(text.c_str(), -1));
    const auto arrived = [&] {
        if (box.characterCount() != before + typed)
            return false;
        const std::string now = box.text();
        return password || (now.size() >= text.size() && now.compare(now.size() - text.size(), text.size(), text) == 0);
    };
    if (!lookUntil(arrived, kWaitLimit))
        return testing::AssertionFailure() << "\"" << box.name() << "\" holds " << box.characterCount()
                                           << " characters (\"" << (password ? "(hidden)" : box.text())
                                           << "\") after typing " << typed;
    return testing::AssertionSuccess();
}

// Climbs parents until the next one is the application or missing, and returns the last object
// below it; the climb is bounded by kMaxDepth.
Accessible topLevelOf(const Accessible& object)
{
    Accessible current = object;
    for (int depth = 0; current && depth < kMaxDepth; ++depth) {
        Accessible up = current.parent();
        if (!up || up.role() == ATSPI_ROLE_APPLICATION)
            return current;
        current = up;
    }
    return current;
}

testing::AssertionResult pressKeys(const Accessible& control, const std::vector<std::string>& keys)
{
    // With a null control, no focus is changed and the keys go to whatever has the focus.
    if (control) {
        // A window that is active has the input focus already; two windows
        // of one title (a prompt over the main window) would leave xdotool
        // to pick either.
        const Accessible window = topLevelOf(control);
        const std::string title = window.name();
        if (const std::string why =
                window.hasState(ATSPI_STATE_ACTIVE)
                    ? std::string()
                    : runXdotool(
                          {"search", "--sync", "--onlyvisible", "--name", anchoredPattern(title), "windowfocus",
                           "--sync"});
            !why.empty())
            return testing::AssertionFailure() << "The window \"" << title << "\" did not take the input focus: "
                                               << why;
        AtspiComponent* component = atspi_accessible_get_component_iface(control.get());
        if (!component)
            return testing::AssertionFailure() << "\"" << control.name() << "\" cannot take the focus";
        Failure failure;
        atspi_component_grab_focus(component, &failure);
        g_object_unref(component);
        if (!lookUntil([&] { return control.hasState(ATSPI_STATE_FOCUSED); }, kWaitLimit))
            return testing::AssertionFailure() << "\"" << control.name() << "\" never took the keyboard focus "
                                               << failure.message();
    }
    if (keys.empty())
        return testing::AssertionSuccess();
    // Each key is passed to xdotool's key command as given, 20 ms apart; an empty list only sets
    // the focus.
    std::vector<std::string> words{"key", "--delay", "20"};
    words.insert(words.end(), keys.begin(), keys.end());
    if (const std::string why = runXdotool(words); !why.empty())
        return testing::AssertionFailure() << why;
    return testing::AssertionSuccess();
}

// Depth-first search that returns the root itself when it has the focus; it walks hidden objects
// too and has no depth bound.
Accessible focusedUnder(const Accessible& root)
{
    if (root.hasState(ATSPI_STATE_FOCUSED))
        return root;
    for (const Accessible& child : root.children())
        if (Accessible found = focusedUnder(child))
            return found;
    return {};
}

namespace {

// Checks only showing objects and skips whole hidden subtrees. A pressable control is reported
// when it has no name, or when it is enabled but offers no action.
void collectUnusable(const Accessible& object, std::vector<std::string>& found)
{
    if (!object.showing())
        return;
    const AtspiRole role = object.role();
    const bool pressable = role == ATSPI_ROLE_PUSH_BUTTON || role == ATSPI_ROLE_CHECK_BOX ||
                           role == ATSPI_ROLE_TOGGLE_BUTTON || role == ATSPI_ROLE_RADIO_BUTTON ||
                           role == ATSPI_ROLE_LINK;
    if (pressable) {
        const std::string what = object.roleName() + " \"" + object.name() + "\"";
        if (object.name().empty())
            found.push_back(what + ": no name");
        if (object.hasState(ATSPI_STATE_ENABLED) && object.actions().empty())
            found.push_back(what + ": enabled, no action");
    }
    for (const Accessible& child : object.children())
        collectUnusable(child, found);
}

}  // namespace

// An empty list means every showing pressable control under `root` has a name and, when enabled,
// an action.
std::vector<std::string> controlsAScreenReaderCannotUse(const Accessible& root)
{
    std::vector<std::string> found;
    collectUnusable(root, found);
    return found;
}

}  // namespace vt::test
