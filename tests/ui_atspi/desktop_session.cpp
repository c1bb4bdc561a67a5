/*
 * Brings up the private desktop in a fixed order: Xvfb, then a private session bus, then the
 * accessibility bus launcher, and finally libatspi in this process. The X display and the session
 * bus address are written into this process's environment through env_ as each comes up, so they
 * are set before the launcher starts and before libatspi connects. A failing step ends start() at
 * once and leaves its reason in failure_, with the child's output where a child failed. stop()
 * undoes the steps in reverse and also runs from the destructor.
 */
#include "tests/ui_atspi/desktop_session.h"

#include <atspi/atspi.h>
#include <dbus/dbus.h>

#include "tests/support/wait.h"

namespace vt::test {

namespace {

// The first line of what a program printed, once it printed one.
std::string firstLine(const ChildProcess& child)
{
    const std::string output = child.output();
    // The result stays empty until a newline arrives, so a partial "12" without its newline reads
    // as no line yet.
    const size_t end = output.find('\n');
    return end == std::string::npos ? std::string() : output.substr(0, end);
}

// Whether `name` has an owner on the bus at `address`; the launcher takes
// its name once the accessibility bus answers.
class BusNameProbe {
public:
    explicit BusNameProbe(const std::string& address)
    {
        DBusError error;
        dbus_error_init(&error);
        // A private connection is one this probe may close itself; dbus_bus_register must succeed
        // before any bus query, so a failed register leaves connection_ null and connected()
        // false.
        connection_ = dbus_connection_open_private(address.c_str(), &error);
        if (connection_ && !dbus_bus_register(connection_, &error)) {
            dbus_connection_close(connection_);
            dbus_connection_unref(connection_);
            connection_ = nullptr;
        }
        dbus_error_free(&error);
    }
    ~BusNameProbe()
    {
        if (connection_) {
            dbus_connection_close(connection_);
            dbus_connection_unref(connection_);
        }
    }
    BusNameProbe(const BusNameProbe&) = delete;
    BusNameProbe& operator=(const BusNameProbe&) = delete;

    bool connected() const { return connection_ != nullptr; }
    bool owned(const char* name)
    {
        DBusError error;
        dbus_error_init(&error);
        // A query error counts as not owned, so the caller keeps polling instead of failing.
        const bool owned = dbus_bus_name_has_owner(connection_, name, &error);
        dbus_error_free(&error);
        return owned;
    }

private:
    DBusConnection* connection_ = nullptr;
};

}  // namespace

DesktopSession::~DesktopSession() { stop(); }

bool DesktopSession::fail(const std::string& what, const ChildProcess& child)
{
    // Standard output comes first, then standard error.
    failure_ = what + "; its output:\n" + child.output() + child.errors();
    return false;
}

bool DesktopSession::start()
{
    // Another accessibility bus named in the environment would win over ours.
    env_.unset("AT_SPI_BUS_ADDRESS");
    // The || chain skips later steps after the first failure; steps that already started keep
    // running until stop().
    if (!startXServer() || !startSessionBus() || !startAccessibilityBus())
        return false;
    if (atspi_init() < 0) {
        failure_ = "libatspi could not connect to the accessibility bus";
        return false;
    }
    atspiConnected_ = true;
    return true;
}

bool DesktopSession::startXServer()
{
    // -displayfd: the server picks a free display and prints its number on
    // standard output; what it says about displays it skipped (taken by
    // another server) goes to standard error.
    ChildProcess::Options options;
    options.errors = runtime_.path() / "xvfb.log";
    if (!xServer_.start(endingWithTheTest({"/usr/bin/Xvfb", "-displayfd", "1", "-screen", "0", "1280x800x24",
                                           "-nolisten", "tcp", "-noreset"}),
                        options))
        return fail("Xvfb did not start", xServer_);
    if (!xServer_.waitForOutput("\n"))
        return fail("Xvfb printed no display number", xServer_);
    const std::string number = firstLine(xServer_);
    // A first line of "99" gives the display ":99"; an empty line or any non-digit is rejected.
    if (number.empty() || number.find_first_not_of("0123456789") != std::string::npos)
        return fail("Xvfb printed no display number", xServer_);
    display_ = ":" + number;
    env_.set("DISPLAY", display_);
    return true;
}

bool DesktopSession::startSessionBus()
{
    if (!sessionBus_.start()) {
        failure_ = sessionBus_.failure();
        return false;
    }
    busAddress_ = sessionBus_.address();
    env_.set("DBUS_SESSION_BUS_ADDRESS", busAddress_);
    return true;
}

bool DesktopSession::startAccessibilityBus()
{
    ChildProcess::Options options;
    options.environment = {{"XDG_RUNTIME_DIR", runtime_.path().string()}};
    if (!busLauncher_.start(endingWithTheTest({"/usr/libexec/at-spi-bus-launcher", "--launch-immediately"}), options))
        return fail("at-spi-bus-launcher did not start", busLauncher_);
    BusNameProbe probe(busAddress_);
    if (!probe.connected()) {
        failure_ = "the session bus at " + busAddress_ + " refused a connection";
        return false;
    }
    // The predicate also ends the wait when the launcher exits; the second running() check tells
    // that exit apart from a taken name.
    if (!eventually([&] { return probe.owned("org.a11y.Bus") || !busLauncher_.running(); }) ||
        !busLauncher_.running())
        return fail("the accessibility bus launcher never took the name org.a11y.Bus", busLauncher_);
    return true;
}

void DesktopSession::stop()
{
    // The flag limits atspi_exit to a successful atspi_init, even when stop() runs again from the
    // destructor.
    if (atspiConnected_) {
        atspi_exit();
        atspiConnected_ = false;
    }
    busLauncher_.stop();
    sessionBus_.stop();
    xServer_.stop();
}

}  // namespace vt::test
