// The tunnel of the two gateway modes: the phone-book entry "PEXLIN" with its
// pre-shared key, the synchronous dial, the filter routes on the new
// interface (through the datapath service's route object), hang-up, clearing
// leftover connections, and the check of the two machine values on which
// L2TP/IPsec behind address translation depends.
//
// One process-wide connection handle; callers do not overlap (the API lock
// or the main window's state machine). The dial runs on the controller's
// thread and blocks it; hang-up may run on any thread.
#pragma once

#include <cstdint>
#include <string>

#include "connection/connect_status.h"
#include "connection/connection_types.h"

namespace vt {

inline constexpr char kRasManParametersKey[] = "SYSTEM\\CurrentControlSet\\Services\\RasMan\\Parameters";
inline constexpr char kPolicyAgentKey[] = "SYSTEM\\CurrentControlSet\\Services\\PolicyAgent";
inline constexpr uint32_t kDialWatchdogMs = 120000;

// Which filter list goes onto the tunnel for `ipSetMode`: -1 black, 1 white,
// 0 black when non-empty else white, anything else none.
enum class FilterChoice { None, Black, White };
FilterChoice ChooseFilterList(int32_t ipSetMode, const std::string& blackList);

class TunnelDialer {
public:
    // Writes the entry for `gateway` and stores its pre-shared key. False
    // with the result set when either fails. The password is the dial's.
    static bool CreateEntry(const std::string& gateway, const std::string& userName, const std::string& password,
                            const std::string& preSharedKey, OperationResult& result);
    // Dials the entry and installs the filter routes; reports 1027.
    static bool Dial(const std::string& userName, const std::string& password, const StatusReporter& reporter,
                     OperationResult& result);
    // Ends the current connection and waits (up to 20 polls of 300 ms) for it to go.
    static void HangUp();
    // Hangs up a connected leftover "PEXLIN" connection.
    static void ClearOldConnections();
    // Removes the routes the dial installed; `log` also logs component failures.
    static void ClearFilterRoutes(bool log);
    // True when the machine's values allow L2TP/IPsec.
    static bool L2tpRegistryAllows();
    // The current connection handle (0: none).
    static uint64_t Handle();
    // What the backend said of the last failed dial when it failed with
    // `code` ("the gateway 192.0.2.1 did not accept the pre-shared key"),
    // else empty.
    static std::string LastFailureDetail(uint32_t code);
};

}  // namespace vt
