// The process-wide state of the connection controller and what a
// composition root installs for it: the main window (nullable), the three
// events the datapath start and the gateway polls wait on, and the hooks
// through which later parts of the client take over (posture rules,
// diagnosis, disconnect notification, the main window's timers, the DNS
// flush program). A hook that is not installed is a step this build does not
// have: it is logged as not available and the connect goes on where that is
// sound.
#pragma once

#include <atomic>
#include <cstdint>
#include <functional>
#include <mutex>
#include <string>
#include <string_view>

#include "connection/connection_profile.h"
#include "platform/event.h"

namespace vt::platform {
class MessageTarget;
}

namespace vt {

struct ControllerHooks {
    // The posture rules of a connect reply (runs after "cpeId" is read).
    std::function<void(std::string_view reply)> applyPostureRules;
    // Starts the diagnostic worker with its three switches.
    std::function<void(int, int, int)> startDiagnosis;
    // Tells the orchestrator that the connection of `mode` ended; may change
    // the reason (the server ended the session). True when it has already
    // told the main window.
    std::function<bool(int32_t& reason, ConnectionMode mode)> sendDisconnectNotification;
    // The main window's connect watchdog (timer 1006) is killed at the end of
    // every attempt; its dial watchdog (timer 1003) brackets the dial.
    std::function<void()> killConnectWatchdog;
    std::function<void(uint32_t ms)> setDialWatchdog;
    std::function<void()> killDialWatchdog;
    // Runs the system's DNS flush program: 0 or a platform error number.
    std::function<uint32_t()> runDnsFlushProgram;
};

struct ControllerEnvironment {
    platform::MessageTarget* mainWindow = nullptr;
    platform::Event* cancelConnect = nullptr;       // null: the controller's own
    platform::Event* connectionEvent = nullptr;     // datapath is up
    platform::Event* disconnectionEvent = nullptr;  // datapath went down
    std::atomic<bool>* clientSpecifiedMode = nullptr;
    ControllerHooks hooks;
};

// Replaces the environment (composition roots and tests, while no attempt runs).
void installControllerEnvironment(const ControllerEnvironment& environment);

class ControllerState {
public:
    // Flags set by other threads.
    std::atomic<bool> stop{false};               // a disconnect command is in progress
    std::atomic<bool> restartRasService{false};  // consumed by the next attempt
    std::atomic<bool> firstTimeout{false};       // a datapath start timed out once
    std::atomic<int32_t> retryCount{0};          // automatic retries of the main window
    std::atomic<bool> popConnectFailed{false};   // sent as "connectPopFailed"
    std::atomic<bool> dialTimeout{false};        // the dial watchdog fired

    platform::MessageTarget* mainWindow() const;
    platform::Event& cancelConnect();
    platform::Event& connectionEvent();
    platform::Event& disconnectionEvent();
    std::atomic<bool>& clientSpecifiedMode();
    ControllerHooks hooks() const;

    // Values the heartbeat and the teardown read later.
    std::string routeList() const;
    void setRouteList(std::string list);
    std::string addedRoutes() const;
    void addRoutes(std::string_view list);  // appended without duplicates
    void clearAddedRoutes();
    // The tunnel's interface index lives in linkRouteState(), where the
    // network-change reaction moves it and the heartbeat reads it.
    int32_t tunnelInterfaceIndex() const;
    void setTunnelInterfaceIndex(int32_t index);
    int32_t datapathValue() const;
    void setDatapathValue(int32_t value);
    int32_t dcpeAddressCount() const;
    void setDcpeAddressCount(int32_t count);
    std::string communicationServers() const;
    void setCommunicationServers(std::string servers);
    ConnectionProfile profile() const;
    void setProfile(const ConnectionProfile& profile);

    // Back to the state of a fresh process (tests).
    void resetForTests();

private:
    friend void installControllerEnvironment(const ControllerEnvironment&);
    mutable std::mutex mutex_;
    ControllerEnvironment environment_;
    platform::Event ownCancel_{platform::Event::Reset::Auto};
    platform::Event ownConnection_{platform::Event::Reset::Manual};
    platform::Event ownDisconnection_{platform::Event::Reset::Manual};
    std::atomic<bool> ownClientSpecifiedMode_{false};
    std::string routeList_;
    std::string addedRoutes_;
    int32_t datapathValue_ = 0;
    int32_t dcpeAddressCount_ = 0;
    std::string communicationServers_;
    ConnectionProfile profile_;
};

ControllerState& controllerState();

// Sets the dial-timeout flag; the main window's dial watchdog handler calls it.
void DialWatchdogFired();

}  // namespace vt
