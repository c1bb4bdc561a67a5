/*
 * Starts a dbus-daemon as a child process that dies with the test program, then takes the bus
 * address from its first line of standard output.
 */
#include "tests/support/private_bus.h"

namespace vt::test {

std::vector<std::string> endingWithTheTest(std::vector<std::string> words)
{
    // setpriv asks the kernel to send SIGTERM when the parent dies, then runs the words after "--"
    // in its place.
    words.insert(words.begin(), {"/usr/bin/setpriv", "--pdeathsig", "TERM", "--"});
    return words;
}

bool PrivateBus::start()
{
    // The address on standard output, anything else the daemon says apart.
    ChildProcess::Options options;
    options.errors = folder_.path() / "bus.log";
    if (!daemon_.start(endingWithTheTest({"/usr/bin/dbus-daemon", "--session", "--nofork", "--nopidfile",
                                          "--print-address=1"}),
                       options)) {
        failure_ = "dbus-daemon did not start";
        return false;
    }
    // With --print-address=1 the address is written to standard output, so the first full line
    // holds it.
    if (!daemon_.waitForOutput("\n")) {
        failure_ = "dbus-daemon printed no address; its output:\n" + daemon_.output() + daemon_.errors();
        return false;
    }
    const std::string output = daemon_.output();
    address_ = output.substr(0, output.find('\n'));
    // rfind starting at position 0 only matches at the very start, so this is a prefix test.
    if (address_.rfind("unix:", 0) != 0) {
        failure_ = "dbus-daemon printed no address; its output:\n" + output + daemon_.errors();
        return false;
    }
    return true;
}

}  // namespace vt::test
