// What the service manager knows about a system service: whether it runs and
// how it starts. The controller asks before it starts the datapath or dials
// (the packet filter, the IKE and RAS services, the datapath service and its
// driver).
//
// Linux side: a service registered with a socket (the datapath service and
// its driver, which are one installation here) runs when that socket
// answers; a name nobody registered does not exist on this machine and
// answers kErrorServiceDoesNotExist, which callers treat as "could not ask".
#pragma once

#include <cstdint>
#include <filesystem>
#include <functional>
#include <string>

namespace vt::platform {

inline constexpr uint32_t kErrorServiceDoesNotExist = 1060;

enum class ServiceStartType : uint32_t { Boot = 0, System = 1, Automatic = 2, Manual = 3, Disabled = 4 };

class ServiceState {
public:
    virtual ~ServiceState() = default;
    // 0 and whether the service is running, or a platform error number.
    virtual uint32_t queryRunning(const std::string& serviceName, bool& running) = 0;
    // 0 and the start type, or a platform error number.
    virtual uint32_t queryStartType(const std::string& serviceName, ServiceStartType& type) = 0;
};

// The process's port. Defaults to the Linux side; tests install a fake and
// restore it with nullptr.
ServiceState& serviceState();
void setServiceState(ServiceState* state);

// Linux side: `serviceName` runs while a listener answers on the socket that
// `socketPath` names at the time of the query (a start type of Automatic).
// Registering a name again replaces its socket. Any thread.
void registerSocketService(const std::string& serviceName, std::function<std::filesystem::path()> socketPath);

}  // namespace vt::platform
