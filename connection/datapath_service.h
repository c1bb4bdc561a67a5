// The client side of the local datapath service: the calls of its service
// object and of its route object. Every call opens a fresh connection to
// "service.sock" in the socket folder, sends one request, reads one reply and
// closes (see connection/datapath_channel.h for the encoding). Results are
// HRESULT-style 32-bit values: 0 success; the codes below when the service
// could not be asked; otherwise the service's own result, unchanged. A
// failing call is logged with its name, code and text (unless turned off).
// Any thread; an object may be used by one thread at a time.
#pragma once

#include <cstdint>
#include <filesystem>
#include <string>
#include <utility>

#include "connection/route_object.h"

namespace vt {

// The client could not reach the service: no socket, nobody listening, or
// the listener stayed busy for 3000 ms ("Server execution failed").
inline constexpr int32_t kDatapathUnreachable = static_cast<int32_t>(0x80080005u);
// The request went out but no complete, well-formed reply came back within
// the call's time limit ("The remote procedure call failed").
inline constexpr int32_t kDatapathCallFailed = static_cast<int32_t>(0x800706BEu);
// The socket belongs to a process of another user; nothing was sent.
inline constexpr int32_t kDatapathAccessDenied = static_cast<int32_t>(0x80070005u);
// The request is larger than the encoding allows; nothing was sent.
inline constexpr int32_t kDatapathInvalidArgument = static_cast<int32_t>(0x80070057u);

// Results of the service that callers react to.
inline constexpr int32_t kDatapathFail = static_cast<int32_t>(0x80004005u);         // general failure
inline constexpr int32_t kDatapathFileNotFound = static_cast<int32_t>(0x80070002u); // a file was not found
inline constexpr int32_t kDatapathNotFound = static_cast<int32_t>(0x80070490u);     // element not found
inline constexpr int32_t kDatapathRouteExists = static_cast<int32_t>(0x80071392u);  // the route already exists
inline constexpr int32_t kDatapathNotImplemented = static_cast<int32_t>(0x80004001u);

// Time the service has for one whole call (platform clock).
inline constexpr uint32_t kDatapathCallTimeoutMs = 60000;

// The system text of a result code.
std::string datapathErrorText(int32_t code);

class DatapathService final : public RouteObject {
public:
    // Uses the process's socket folder (datapathSocketFolder()) at each call.
    DatapathService() = default;
    explicit DatapathService(std::filesystem::path socketFolder) : socketFolder_(std::move(socketFolder)) {}

    // Failed calls are logged unless this is turned off.
    void setLogFailures(bool on) override { logFailures_ = on; }

    // Service object.
    int32_t SaveDatapathConfig(const std::string& commServer, int32_t orchId, int32_t cpeId, int32_t customerId,
                               const std::string& sessionToken, const std::string& serial,
                               const std::string& candidateServers, const std::string& reserved);
    int32_t ApplyFilterConfig(const std::string& filterConfig);
    // Success only means the start was accepted; the outcome arrives as a
    // datapath notification (connection/datapath_events.h).
    int32_t StartDatapath(const std::string& orchHosts, bool enableIcs, bool wifiPresent, int32_t reserved,
                          const std::string& userName, int32_t& noticeLevel, int32_t uiLanguage,
                          std::string& noticeText, int32_t& datapathValue);
    int32_t StopDatapath(std::string& text);
    int32_t RunCommand(const std::string& commandLine);
    int32_t FixError(uint32_t errorCode);
    int32_t GetShareInterface(int32_t& interfaceIndex, int32_t uiLanguage, std::string& text);
    int32_t ProduceRqCtlLog(const std::string& toolPath, const std::string& logPath);
    int32_t AutoFixL2TPRegistry();
    // `restarted` tells whether the service restarted the named service.
    int32_t RestartService(const std::string& serviceName, bool& restarted);
    int32_t DelFile(const std::string& path);

    // Route object. The interface name is "PEXLIN" in every caller.
    int32_t AddFilterRoutes(const std::string& blackList, const std::string& whiteList,
                            const std::string& interfaceName, int32_t ipSetMode) override;
    int32_t DeleteRoutes(const std::string& addresses, int32_t reserved) override;
    int32_t AddRoutes(const std::string& interfaceName, const std::string& addresses,
                      int32_t& interfaceIndex) override;
    // `index` is -1 when there is no such interface.
    int32_t GetInterfaceIndex(int32_t kind, const std::string& interfaceName, int32_t& index) override;
    int32_t DeleteInterfaceRoutes(const std::string& addresses, const std::string& interfaceName) override;

private:
    class Call;

    std::filesystem::path socketPath() const;

    std::filesystem::path socketFolder_; // empty: the process's folder
    bool logFailures_ = true;
};

} // namespace vt
