// The windowed client on a private desktop, as a person meets it: one
// desktop (X server, session bus, accessibility bus) and one orchsim over
// HTTPS for the whole test program, and for each test a fresh private home
// whose deployment values point the client at orchsim, with the privacy
// policy already accepted, and the real program started in it.
#pragma once

#include <gtest/gtest.h>

#include <map>
#include <memory>
#include <string>
#include <vector>

#include <sys/types.h>

#include "tests/support/child_process.h"
#include "tests/support/orchsim_process.h"
#include "tests/support/private_home.h"
#include "tests/ui_atspi/accessible.h"
#include "tests/ui_atspi/desktop_session.h"

namespace vt::test {

// The desktop and orchsim of the program: started before the first test,
// stopped after the last (a GoogleTest environment this folder installs).
class DesktopEnvironment : public testing::Environment {
public:
    void SetUp() override;
    void TearDown() override;

    DesktopSession& desktop() { return desktop_; }
    OrchsimProcess& orchsim() { return orchsim_; }

private:
    DesktopSession desktop_;
    OrchsimProcess orchsim_;
};

DesktopEnvironment& desktopEnvironment();

class ClientOnDesktop {
public:
    ClientOnDesktop();   // the private home, pointed at orchsim (reset)
    ~ClientOnDesktop();  // stops the client if it still runs

    // Starts build/bin/veltrane and waits until it joined the accessible
    // desktop. `extra` adds to (or replaces) environment().
    testing::AssertionResult start(const std::map<std::string, std::string>& extra = {});
    // What every program of the test runs with besides the private home's
    // folders: the test CA, the lock folder, the X platform with the
    // accessibility bridge on, a plain locale.
    std::map<std::string, std::string> environment() const;
    const Accessible& application() const { return application_; }
    ChildProcess& process() { return process_; }
    PrivateHome& home() { return home_; }
    // What the client wrote to its standard output and error, for failures.
    std::string output() const { return process_.output(); }

private:
    PrivateHome home_;
    ChildProcess process_;
    Accessible application_;
};

// The processes whose command line holds `word` as one of its arguments
// (a restarted client, a program a test started under a chosen name).
std::vector<pid_t> processesWith(const std::string& word);

}  // namespace vt::test
