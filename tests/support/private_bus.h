// A D-Bus bus daemon private to one test program (dbus-daemon with the
// session configuration, on a socket of its own). Tests point programs at
// it through DBUS_SESSION_BUS_ADDRESS, or through DBUS_SYSTEM_BUS_ADDRESS to
// play the system bus (logind, NetworkManager). The daemon ends with the
// test program even when that is killed.
#pragma once

#include <string>
#include <vector>

#include "tests/support/child_process.h"
#include "tests/support/temp_folder.h"

namespace vt::test {

// `words` run so that the kernel ends them (SIGTERM) when the test process
// goes, even when it is killed or crashes before it could stop them.
std::vector<std::string> endingWithTheTest(std::vector<std::string> words);

class PrivateBus {
public:
    PrivateBus() = default;
    ~PrivateBus() { stop(); }
    PrivateBus(const PrivateBus&) = delete;
    PrivateBus& operator=(const PrivateBus&) = delete;

    // Starts the daemon and waits (at most kWaitLimit) for its address.
    // False when it did not come up; failure() tells what.
    bool start();
    void stop() { daemon_.stop(); }

    // The address clients connect to ("unix:path=...").
    const std::string& address() const { return address_; }
    const std::string& failure() const { return failure_; }

private:
    TempFolder folder_;
    ChildProcess daemon_;
    std::string address_;
    std::string failure_;
};

}  // namespace vt::test
