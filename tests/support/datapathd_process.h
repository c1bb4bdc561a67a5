// The real veltrane-datapathd as a child process of a test, on a private
// socket folder, with helpers for its Control.* calls. Test programs that
// use it link vt_connection (the socket encoding lives there).
#pragma once

#include <cstdint>
#include <filesystem>
#include <string>
#include <vector>

#include "tests/support/child_process.h"

namespace vt::test {

class DatapathdProcess {
public:
    // A fresh private folder under /tmp (short: socket paths are limited).
    DatapathdProcess();
    // The sockets in `socketFolder`, which is left in place at the end (the
    // private runtime folder of programs the test starts).
    explicit DatapathdProcess(std::filesystem::path socketFolder);
    ~DatapathdProcess(); // stopForClient(), and removes the folder
    DatapathdProcess(const DatapathdProcess&) = delete;
    DatapathdProcess& operator=(const DatapathdProcess&) = delete;

    // Starts the daemon with these extra arguments and waits (at most 10 s
    // of real time) until all three sockets answer. False when it did not
    // come up; log() tells why.
    bool start(const std::vector<std::string>& arguments = {});
    // start(), then the client in this process talks to this daemon
    // (its datapath socket folder), until stop().
    bool startForClient(const std::vector<std::string>& arguments = {});
    // SIGTERM, then waits (at most 10 s) for it to end; SIGKILL after that.
    // Returns its exit status, or -1 when it had to be killed or never ran.
    // The client sees the service die.
    int stop();
    // The client stops listening to the daemon's notifications and forgets
    // its folder; then stop().
    int stopForClient();
    bool running();

    const std::filesystem::path& socketFolder() const { return folder_; }
    // Everything the daemon wrote to stdout and stderr.
    std::string log() const;

    // Control calls; each returns the service's result code.
    int32_t set(const std::string& key, const std::string& value);
    int32_t failCall(const std::string& call, int32_t code); // 0 clears
    int32_t dropDatapath();
    // The daemon's state as "key=value" lines (see the simulator).
    std::vector<std::string> state();
    // Every value of `key` in the state, in order.
    std::vector<std::string> stateValues(const std::string& key);
    // The first value of `key`, or "" when there is none.
    std::string stateValue(const std::string& key);

private:
    std::filesystem::path folder_;
    bool ownFolder_ = true;
    ChildProcess child_;
    bool forClient_ = false;
};

} // namespace vt::test
