// What the system tells the main window about power, the user session and
// the mobile hotspot (the Linux side of the power broadcast and session
// change messages, and of the tethering manager).
#pragma once

#include <cstdint>
#include <functional>

namespace vt::platform {

// Power broadcast event types and the session change code the client reacts to.
inline constexpr uint32_t kPowerSuspend = 4;  // PBT_APMSUSPEND
inline constexpr uint32_t kPowerResume = 7;   // PBT_APMRESUMESUSPEND
inline constexpr uint32_t kSessionLock = 7;   // WTS_SESSION_LOCK
inline constexpr uint32_t kSessionUnlock = 8; // WTS_SESSION_UNLOCK

// Platform error number of a facility this system does not offer.
inline constexpr uint32_t kErrorNotSupported = 50;

class SystemEventSource {
public:
    virtual ~SystemEventSource() = default;
    // Starts delivering power events and session changes (on a thread of the
    // source's own); 0, or kErrorNotSupported when the system cannot tell.
    virtual uint32_t start(std::function<void(uint32_t powerEvent)> onPower,
                           std::function<void(uint32_t sessionChange)> onSession) = 0;
    virtual void stop() = 0;
};

// Connectivity levels of the internet connection profile.
inline constexpr int kConnectivityNone = 0;
inline constexpr int kConnectivityLocalAccess = 1;
inline constexpr int kConnectivityConstrainedInternet = 2;
inline constexpr int kConnectivityInternet = 3;

// One look at the tethering state, step by step: a later field is
// meaningful only when the earlier ones succeeded.
struct TetheringReading {
    bool profileFound = false;     // there is an internet connection profile
    int connectivityLevel = kConnectivityNone;
    bool managerCreated = false;   // a tethering manager exists for that profile
    bool on = false;               // its operational state is On
};

class Tethering {
public:
    virtual ~Tethering() = default;
    virtual TetheringReading read() = 0;
};

// What the machine's own tables tell without a tethering service: a profile
// with internet access when an IPv4 default route is up; no tethering
// manager.
TetheringReading routingTableReading();

// The process's sources; tests may install others.
SystemEventSource& systemEvents();
void setSystemEventSource(SystemEventSource* source);  // nullptr restores the real one
Tethering& tethering();
void setTethering(Tethering* source);  // nullptr restores the real one

}  // namespace vt::platform
