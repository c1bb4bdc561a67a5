/*
 * Keeps the dispatcher's shared interface in step with the system's tethering state while the
 * datapath is connected. hotspotHeartbeatStart takes the first state from the dispatcher. Each
 * heartbeat pass calls HotspotSchedule::pass, and when that returns true, hotspotStateCheck asks
 * the datapath service which interface is shared and hands it to the dispatcher. Notices to the
 * main window go out as kMsgHotspotState and are skipped when no target is given.
 */
#include "session/hotspot.h"

#include <string>

#include "connection/datapath_service.h"
#include "connection/dispatcher.h"
#include "core/client_log.h"
#include "core/string_table.h"
#include "core/text.h"
#include "platform/system_events.h"

namespace vt {

namespace {

constexpr uint32_t kStrSharedAtStart = 1263;   // index, result code
constexpr uint32_t kStrSharedChanged = 1265;
constexpr uint32_t kStrIfIndexFailed = 1278;   // dispatcher code

void post(platform::MessageTarget* target, int64_t code)
{
    if (target)
        target->post(platform::Message{kMsgHotspotState, code, {}});
}

}  // namespace

bool hotspotAllowed(int32_t enableHotspotSetting, uint32_t osBuild, bool enableIcs)
{
    return enableHotspotSetting != 0 && osBuild >= kHotspotMinBuild && enableIcs;
}

bool hotspotHeartbeatStart(Dispatcher& dispatcher, platform::MessageTarget* target)
{
    std::string name;
    int32_t index = -1;
    // A failed query is logged with index -1. Only an index of 1 or more posts the active state,
    // which matches the return value.
    const int32_t code = dispatcher.getSharedInterface(name, index);
    if (code != 0)
        index = -1;
    ClientLog::writeResourceFormatDebug(kStrSharedAtStart, index, code);
    if (code != 0)
        ClientLog::writeFormatDebug("Failed to get interface index, error code %d", code);
    else if (index >= 1)
        post(target, kHotspotActive);
    return index > 0;
}

void hotspotStateCheck(bool& previousOn, DatapathService& service, Dispatcher& dispatcher,
                       platform::MessageTarget* target)
{
    // The three checks below return early without touching previousOn, so the next check compares
    // against the old state again.
    const platform::TetheringReading reading = platform::tethering().read();
    if (!reading.profileFound) {
        ClientLog::writeDebug("Not find connection profile");
        return;
    }
    if (reading.connectivityLevel != platform::kConnectivityConstrainedInternet &&
        reading.connectivityLevel != platform::kConnectivityInternet) {
        ClientLog::writeDebug("The connection profile has no internet access");
        return;
    }
    if (!reading.managerCreated) {
        ClientLog::writeDebug("Failed to init tetheringManager");
        return;
    }
    if (reading.on == previousOn)
        return;

    int32_t index = 0;
    std::string text;
    // A failed service call is read as index 0. That skips the dispatcher, but the new state is
    // still stored below, so the same change is not checked again.
    if (service.GetShareInterface(index, static_cast<int32_t>(uiLanguage()), text) != 0)
        index = 0;  // the service logged why
    else
        ClientLog::write(text, LogLevel::Info);
    if (index != 0) {
        ClientLog::writeResource(kStrSharedChanged, LogLevel::Info);
        if (const int32_t code = dispatcher.setInterfaceIndex(index); code != 0)
            ClientLog::writeResourceFormat(LogLevel::Info, kStrIfIndexFailed, code);
        else
            post(target, index > 0 ? kHotspotActive : kHotspotInactive);
    }
    previousOn = reading.on;
}

// A fired notification only records the time. While the check is pending, waitAddressChange is not
// called, so further notifications are not consumed until the check is due on the first pass more
// than 15 s later.
bool HotspotSchedule::pass(const std::function<bool(uint32_t)>& waitAddressChange)
{
    if (!pending_) {
        if (waitAddressChange(kAddressWaitMs)) {
            changeAt_ = platform::clock().now();
            pending_ = true;
        }
        return false;
    }
    if (platform::clock().now() - changeAt_ > platform::Millis(kHotspotSettleMs)) {
        pending_ = false;
        return true;
    }
    return false;
}

}  // namespace vt
