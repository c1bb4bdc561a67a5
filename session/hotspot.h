// Hotspot sharing while the datapath is connected: the statistics thread
// watches the system's tethering state and, when it changes, tells the
// dispatcher the interface the service shares and marks the connection as
// shared (message 1043 to the main window: 4 active, 5 inactive).
#pragma once

#include <cstdint>
#include <functional>

#include "platform/clock.h"
#include "platform/message_target.h"
#include "session/heartbeat.h"

namespace vt {

class DatapathService;
class Dispatcher;

// kMsgHotspotState (1043) and kHotspotActive (4) come with the heartbeat.
inline constexpr int64_t kHotspotInactive = 5;
inline constexpr uint32_t kHotspotMinBuild = 14393;
inline constexpr uint32_t kHotspotSettleMs = 15000;
inline constexpr uint32_t kAddressWaitMs = 200;

// The hotspot flag after a connect request: the "EnableHotspot" setting is
// not 0, the OS build is at least 14393 and the reply allows sharing.
bool hotspotAllowed(int32_t enableHotspotSetting, uint32_t osBuild, bool enableIcs);

// At the start of the datapath heartbeat (only with the hotspot flag set):
// asks the dispatcher for the shared interface, posts 1043/4 when one is
// shared, and returns the first "previous tethering state".
bool hotspotHeartbeatStart(Dispatcher& dispatcher, platform::MessageTarget* target);

// The state check after an address change. `previousOn` is kept when the
// check fails or nothing changed, else becomes the current state.
void hotspotStateCheck(bool& previousOn, DatapathService& service, Dispatcher& dispatcher,
                       platform::MessageTarget* target);

// When to run the check: one call per heartbeat pass (only while the hotspot
// flag is set, the datapath value is 0 and a wireless interface exists).
// `waitAddressChange(ms)` waits that long for the address-change
// notification and re-arms it when it fired.
class HotspotSchedule {
public:
    // True when the state check is due in this pass.
    bool pass(const std::function<bool(uint32_t)>& waitAddressChange);
    bool changePending() const { return pending_; }

private:
    bool pending_ = false;
    platform::MonoTime changeAt_{};
};

}  // namespace vt
