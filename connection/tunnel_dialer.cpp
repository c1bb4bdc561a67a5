/*
 * Dials the client's tunnel entry through the platform tunnel backend and handles what goes with
 * it: writing the phone-book entry and its pre-shared key, putting filter routes on and taking
 * them off through the route object, hanging up and waiting for the connection to go, ending a
 * leftover connection, and reading two machine values. One process-wide atomic handle, g_handle,
 * is set by Dial, read by HangUp and Handle, and zeroed only by HangUp. The code and backend text
 * of the last failed dial are kept under a mutex for LastFailureDetail. ClearFilterRoutes passes
 * the same ChooseFilterList check as Dial, so it removes nothing when Dial installed nothing.
 */
#include "connection/tunnel_dialer.h"

#include <atomic>
#include <mutex>

#include "connection/controller_state.h"
#include "connection/datapath_service.h"
#include "connection/filter_list.h"
#include "connection/phone_book.h"
#include "connection/route_object.h"
#include "core/client_log.h"
#include "core/text.h"
#include "platform/clock.h"
#include "platform/tunnel_backend.h"

namespace vt {

namespace {

// Numbers of texts in the string table. A number without a text logs nothing, and the trailing
// notes give each text's format arguments, which the calls below must pass in that order.
constexpr uint32_t kStrEntryWritten = 2410;      // %s the gateway
constexpr uint32_t kStrDialing = 2411;           // %s the user name
constexpr uint32_t kStrDialed = 2412;            //
constexpr uint32_t kStrDialTimedOut = 2413;      // %u the dial's code
constexpr uint32_t kStrFilterRoutes = 2414;      // %d mode, %s "black" or "white"
constexpr uint32_t kStrHungUp = 2415;            //
constexpr uint32_t kStrConnectionGone = 2416;    //
constexpr uint32_t kStrClearRoutes = 2417;       //
constexpr uint32_t kStrOldConnection = 2418;     //
constexpr uint32_t kStrConnectionStays = 2419;   // the connection did not go within the polls
// HangUp polls at most 20 times with 300 ms sleeps, so it waits about 6 seconds before it logs
// that the connection stays.
constexpr int kHangUpPolls = 20;
constexpr uint32_t kHangUpPollMs = 300;

// The current connection handle, 0 for none. It is atomic because hang-up may run on a different
// thread from the dial.
std::atomic<uint64_t> g_handle{0};

// The mutex keeps the failure code and its detail consistent as a pair between Dial, which writes
// them, and LastFailureDetail, which reads them.
std::mutex g_failureMutex;
uint32_t g_failureCode = 0;
std::string g_failureDetail;

}  // namespace

FilterChoice ChooseFilterList(int32_t ipSetMode, const std::string& blackList)
{
    // For example, mode 0 with an empty black list gives White and with a non-empty one gives
    // Black. Mode 2 gives None, so no filter routes go on.
    switch (ipSetMode) {
    case -1:
        return FilterChoice::Black;
    case 1:
        return FilterChoice::White;
    case 0:
        return blackList.empty() ? FilterChoice::White : FilterChoice::Black;
    default:
        return FilterChoice::None;
    }
}

bool TunnelDialer::CreateEntry(const std::string& gateway, const std::string&, const std::string&,
                               const std::string& preSharedKey, OperationResult& result)
{
    PhoneBookEntry entry;
    entry.gateway = gateway;
    // The entry records whether the current filter list has a white list at the time it is
    // written.
    entry.whiteListInForce = !filterList().whiteList().empty();
    const std::filesystem::path phoneBook = PhoneBookPath();
    // A failed phone-book write returns before the key is stored, so the key is only set on an
    // entry that was written.
    if (const uint32_t code = WritePhoneBookEntry(phoneBook, kTunnelEntryName, entry)) {
        ClientLog::write(format("RasSetEntry failed with error code %u", code), LogLevel::Error);
        return fail(result, code, format("RasSetEntry failed with error code %u", code));
    }
    ClientLog::writeResourceFormat(LogLevel::Info, kStrEntryWritten, gateway.c_str());
    if (const uint32_t code = platform::tunnelBackend().setPreSharedKey(phoneBook, kTunnelEntryName, preSharedKey)) {
        ClientLog::write(format("RasSetCredentials failed with error code %u", code), LogLevel::Error);
        return fail(result, code, format("RasSetCredentials failed with error code %u", code));
    }
    return true;
}

bool TunnelDialer::Dial(const std::string& userName, const std::string& password, const StatusReporter& reporter,
                        OperationResult& result)
{
    const ControllerHooks hooks = controllerState().hooks();
    ClientLog::writeResourceFormat(LogLevel::Info, kStrDialing, userName.c_str());
    // The watchdog is armed only when a window takes the reports and the controller supplied the
    // hook. It is killed once the blocking dial returns, whatever the dial's result.
    if (reporter.hasWindow() && hooks.setDialWatchdog)
        hooks.setDialWatchdog(kDialWatchdogMs);
    platform::TunnelBackend& backend = platform::tunnelBackend();
    ClientLog::write(format("Dialing %s through the tunnel backend: %s", kTunnelEntryName, backend.name().c_str()),
                     LogLevel::Info);
    platform::TunnelHandle handle = 0;
    const uint32_t code = backend.dial(PhoneBookPath(), kTunnelEntryName, userName, password, handle);
    // The handle is stored even when the dial fails, so HangUp ends whatever handle the backend
    // gave back.
    g_handle = handle;
    if (reporter.hasWindow() && hooks.killDialWatchdog)
        hooks.killDialWatchdog();

    if (code != 0) {
        // exchange clears the time-out flag, so the next failed dial is reported the normal way.
        if (controllerState().dialTimeout.exchange(false)) {
            // The main window has shown the time-out already; the caller
            // still learns that nothing connected.
            ClientLog::writeResourceFormat(LogLevel::Error, kStrDialTimedOut, code);
            return fail(result, status::kDialTimedOut, format("RasDial timed out (error code %u)", code));
        }
        std::string text = format("RasDial failed with error code %u", code);
        ClientLog::write(text, LogLevel::Error);
        // What the backend met (a missing program or kernel feature, a
        // refusal) goes with the code, for the log and the caller.
        const std::string detail = backend.failureText();
        if (!detail.empty()) {
            ClientLog::write(detail, LogLevel::Error);
            text += " (" + detail + ")";
        }
        {
            std::lock_guard<std::mutex> guard(g_failureMutex);
            g_failureCode = code;
            g_failureDetail = detail;
        }
        // The window gets the raw backend code, while the caller's result carries the text with
        // the detail.
        reporter.post(code);
        return fail(result, code, text);
    }
    ClientLog::writeResource(kStrDialed, LogLevel::Info);

    const FilterLists lists = filterList().lists();
    const FilterChoice choice = ChooseFilterList(lists.ipSetMode, lists.blackList);
    const std::string& chosen = choice == FilterChoice::Black ? lists.blackList : lists.whiteList;
    // Nothing is installed when the choice is None or the chosen list is empty. The route object
    // receives both lists and the mode.
    if (choice != FilterChoice::None && !chosen.empty()) {
        ClientLog::writeResourceFormat(LogLevel::Info, kStrFilterRoutes, lists.ipSetMode,
                                       choice == FilterChoice::Black ? "black" : "white");
        const int32_t routes =
            routeObject()->AddFilterRoutes(lists.blackList, lists.whiteList, kTunnelEntryName, lists.ipSetMode);
        // A route failure is posted as one of three statuses: kDatapathFail,
        // kDatapathFileNotFound, or any other code. The dial still returns true because the
        // connection stands, but kConnected is not posted.
        if (routes != 0) {
            reporter.post(routes == kDatapathFail           ? status::kFilterRoutesFailed
                          : routes == kDatapathFileNotFound ? status::kFilterRoutesFileNotFound
                                                            : status::kFilterRoutesRefused);
            return true;
        }
    }
    reporter.post(status::kConnected);
    return true;
}

void TunnelDialer::HangUp()
{
    // Without a handle there is nothing to end and nothing to wait for.
    const uint64_t handle = g_handle.load();
    if (handle == 0)
        return;
    platform::TunnelBackend& backend = platform::tunnelBackend();
    if (const uint32_t code = backend.hangUp(handle))
        ClientLog::write(format("RasHangUp failed with error code %u", code), LogLevel::Error);
    else
        ClientLog::writeResource(kStrHungUp, LogLevel::Info);
    bool gone = false;
    for (int poll = 0; poll < kHangUpPolls && !gone; ++poll) {
        platform::TunnelState state;
        // The connection counts as gone only when the backend no longer knows the handle. Any
        // other answer, an error included, means another poll.
        gone = backend.connectionState(handle, state) == platform::kTunnelErrorInvalidHandle;
        if (!gone)
            platform::clock().sleepFor(platform::Millis(kHangUpPollMs));
    }
    ClientLog::writeResource(gone ? kStrConnectionGone : kStrConnectionStays, gone ? LogLevel::Info : LogLevel::Warn);
    // The handle is cleared whether or not the connection went, so a second HangUp returns at
    // once.
    g_handle = 0;
}

void TunnelDialer::ClearOldConnections()
{
    ClientLog::write("Enum and disconnect old connection", LogLevel::Info);
    platform::TunnelBackend& backend = platform::tunnelBackend();
    std::vector<platform::TunnelConnection> connections;
    size_t needed = 0;
    // The first try asks for one entry. When the backend answers that the buffer is too small, it
    // has put the needed count in `needed`, and the second call asks for that many.
    uint32_t code = backend.enumConnections(1, connections, needed);
    if (code == platform::kTunnelErrorBufferTooSmall)
        code = backend.enumConnections(needed, connections, needed);
    if (code == platform::kTunnelErrorHelperUnavailable) {
        // No tunnel helper, so no tunnel of an earlier run either; the dial
        // will say what is missing.
        ClientLog::write("No old tunnel to end: " + backend.failureText(), LogLevel::Info);
        return;
    }
    if (code != 0) {
        ClientLog::write(format("RasEnumConnections failed with error code %u", code), LogLevel::Error);
        return;
    }
    // Only the first connection with the tunnel's entry name is looked at. It is hung up when
    // connected, and the loop ends either way.
    for (const platform::TunnelConnection& connection : connections) {
        if (connection.entryName != kTunnelEntryName)
            continue;
        if (connection.state == platform::TunnelState::Connected) {
            ClientLog::writeResource(kStrOldConnection, LogLevel::Info);
            if (const uint32_t hangUp = backend.hangUp(connection.handle))
                ClientLog::write(format("RasHangUp failed with error code %u", hangUp), LogLevel::Error);
        }
        break;
    }
}

void TunnelDialer::ClearFilterRoutes(bool log)
{
    const FilterLists lists = filterList().lists();
    const FilterChoice choice = ChooseFilterList(lists.ipSetMode, lists.blackList);
    // Past this check, each non-empty list is removed: the black list by address and the white
    // list from the tunnel's interface. Their results are not checked.
    if (choice == FilterChoice::None || (choice == FilterChoice::Black ? lists.blackList : lists.whiteList).empty())
        return;
    if (log)
        ClientLog::writeResource(kStrClearRoutes, LogLevel::Info);
    const std::unique_ptr<RouteObject> routes = routeObject();
    routes->setLogFailures(log);
    if (!lists.blackList.empty())
        routes->DeleteRoutes(lists.blackList, 0);
    if (!lists.whiteList.empty())
        routes->DeleteInterfaceRoutes(lists.whiteList, kTunnelEntryName);
}

bool TunnelDialer::L2tpRegistryAllows()
{
    platform::TunnelBackend& backend = platform::tunnelBackend();
    uint32_t value = 0;
    // A nonzero ProhibitIpSec forbids the tunnel. When that value cannot be read, this check does
    // not forbid it.
    if (backend.readMachineValue(kRasManParametersKey, "ProhibitIpSec", value) == 0 && value != 0)
        return false;
    // An unreadable second value means allowed. A readable one allows only when it is 2, so 0 or 1
    // gives false.
    if (backend.readMachineValue(kPolicyAgentKey, "AssumeUDPEncapsulationContextOnSendRule", value) != 0)
        return true;
    return value == 2;
}

uint64_t TunnelDialer::Handle() { return g_handle.load(); }

std::string TunnelDialer::LastFailureDetail(uint32_t code)
{
    std::lock_guard<std::mutex> guard(g_failureMutex);
    // The detail is empty unless `code` equals the stored failure code, so it is never attached to
    // another failure's code.
    return code == g_failureCode ? g_failureDetail : std::string();
}

}  // namespace vt
