// orchsim's command line. The listener is loopback only: any other address
// is refused, so the simulator (and its admin endpoint) never faces a network.
#pragma once

#include <string>

namespace vt::orchsim {

struct Options {
    std::string host = "127.0.0.1"; // a loopback address ("localhost" becomes 127.0.0.1)
    int port = 0;                   // 0: an ephemeral port
    bool tls = false;
    int keepAliveSeconds = 5;       // idle time before a kept-alive connection is closed
    std::string scenarioFile;
    std::string stateDir;
    bool help = false;
};

// False with `error` set when the arguments are not usable.
bool parseOptions(int argc, char** argv, Options& options, std::string& error);
// True for 127.0.0.0/8 and ::1 written as address literals.
bool isLoopbackLiteral(const std::string& host);

extern const char* const kUsage;

} // namespace vt::orchsim
