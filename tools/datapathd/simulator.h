// The simulated datapath service: what veltrane-datapathd answers on its
// sockets. Pure state and logic, single-threaded; the server feeds it
// requests and sends what it returns. Nothing here touches the network or
// runs a command: routes live in memory, commands are recorded.
#pragma once

#include <cstdint>
#include <deque>
#include <filesystem>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include "connection/datapath_channel.h"
#include "platform/clock.h"

namespace vt::datapathd {

class Simulator {
public:
    Simulator();

    // Settings, from the command line ("--KEY VALUE") or Control.Set:
    //   up-delay-ms N        time from StartDatapath to the outcome (default 1500)
    //   start-outcome W      up | down | none: what a start leads to (default up;
    //                        a start without a saved session token goes down)
    //   interface-name S     name of the tunnel interface (default "PEXLIN")
    //   interface-index N    its index, -1: no such interface (default 12)
    //   shared-interface S   NAME=INDEX the service shares (default "none=-1")
    //   notice-level N, notice-text S, datapath-value N   StartDatapath's outputs
    //   tunnels N            tunnels in the flow statistics, 1 to 8 (default 1)
    bool set(const std::string& key, const std::string& value, std::string& error);
    // "CALL=CODE": CALL fails with CODE (decimal or 0x hex; 0 clears). Calls
    // are the service and route calls by name and the dispatcher commands
    // GetFlow, SetIfIndex, GetSharedInterface and DispatchStop (a failing
    // command answers with the code's low byte, or 1, as its first byte).
    bool setFailure(const std::string& assignment, std::string& error);

    // Where ApplyFilterConfig writes "filterConfig.conf" (default: the folder
    // the client reads it from, connection/filter_list.h). Command line only:
    // the sockets cannot move it.
    void setFilterFolder(std::filesystem::path folder) { filterFolder_ = std::move(folder); }

    // Answers one request of the service socket (the calls of the client
    // and the Control.* calls of tests).
    WireWriter call(WireReader& request, platform::MonoTime now);
    // Answers one dispatcher command: status byte (0 success) and reply text.
    void dispatch(uint32_t command, const std::string& text, platform::MonoTime now, uint8_t& status,
                  std::string& reply);

    // Applies the outcome of a start whose delay has passed.
    void tick(platform::MonoTime now);
    // When tick() has something to do next.
    std::optional<platform::MonoTime> nextDeadline() const;
    // Notification lines ("up", "down") produced since the last call.
    std::vector<std::string> takeNotifications();

private:
    enum class Datapath { Down, Starting, Up };
    struct Route {
        std::string interfaceName;
    };

    WireWriter serviceCall(const std::string& name, const std::vector<std::string>& args, platform::MonoTime now);
    WireWriter controlCall(const std::string& name, const std::vector<std::string>& args);
    void record(const std::string& name, const std::vector<std::string>& args, int32_t code);
    void goDown();
    void advanceCounters(platform::MonoTime now);
    std::string flowText(platform::MonoTime now);
    std::vector<std::string> stateLines() const;
    int32_t addRoutes(const std::string& list, const std::string& interfaceName);
    int32_t deleteRoutes(const std::string& list, const std::string* interfaceName);

    // Settings.
    uint32_t upDelayMs_ = 1500;
    std::string startOutcome_ = "up";
    std::string interfaceName_ = "PEXLIN";
    int32_t interfaceIndex_ = 12;
    std::string sharedName_ = "none";
    int32_t sharedIndex_ = -1;
    int32_t noticeLevel_ = 0;
    std::string noticeText_;
    int32_t datapathValue_ = 0;
    int tunnels_ = 1;
    std::map<std::string, int32_t> failures_;

    // Service state.
    std::map<std::string, std::string> config_;
    std::string filter_;
    std::filesystem::path filterFolder_;
    Datapath datapath_ = Datapath::Down;
    std::string pendingOutcome_;
    platform::MonoTime outcomeAt_{};
    bool dispatcherRunning_ = false;
    platform::MonoTime countedUntil_{};
    std::vector<int64_t> txBytes_, rxBytes_;
    int32_t dispatcherIfIndex_ = 0;
    std::map<std::string, Route> routes_;
    std::deque<std::string> journal_;
    std::vector<std::string> commands_;
    std::vector<std::string> notifications_;
};

} // namespace vt::datapathd
