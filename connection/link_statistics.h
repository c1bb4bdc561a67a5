// Byte counters of the tunnel: from the interface table (the RAS tunnel and
// the detect mode: the row described "PEXLIN") or from the datapath
// dispatcher's flow-statistics text (the datapath mode).
#pragma once

#include <cstdint>
#include <string_view>

#include "connection/connection_api.h"

namespace vt {

inline constexpr const char* kTunnelInterfaceName = "PEXLIN";

struct FlowCounters {
    int64_t sent = 0;
    int64_t received = 0;
    bool notUp = true;   // no "State: UP" line was met
    bool found = false;  // at least one tunnel line was read
};

// Reads the text of a flow-statistics reply. Until a "State: UP" line is
// met only the first tunnel line after each "State: " line counts; from
// then on every tunnel line counts.
FlowCounters parseFlowReply(std::string_view text);

class LinkStatistics final : public LinkCounterSource {
public:
    uint32_t rasCounters(int64_t& sent, int64_t& received, bool& found) override;
    int32_t flowCounters(int64_t& sent, int64_t& received) override;
    // The whole flow result: 0 or the dispatcher's code.
    int32_t readFlow(FlowCounters& counters);
    // True when any interface is wireless.
    static bool wirelessPresent();
};

}  // namespace vt
