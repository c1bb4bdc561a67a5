// The commands of veltrane-cli other than login.
#pragma once

#include <string>
#include <vector>

namespace vt::cli {

inline constexpr int kExitFailed = 1;
inline constexpr int kExitUsage = 2;

// Prints the usage (with `problem` first when given); returns kExitUsage.
int usage(const char* problem = nullptr);

// Connects and keeps the session until a signal or --seconds.
int runConnect(const std::vector<std::string>& args);
// Is a connect process running, and the tunnel counters.
int runStatus(const std::vector<std::string>& args);
// Ends the running connect process and waits for it.
int runDisconnect(const std::vector<std::string>& args);

// A whole number from 1 to `max`, or nothing.
bool parseCount(const std::string& text, long max, long& value);

} // namespace vt::cli
