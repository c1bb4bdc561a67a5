// The desktop's events acting on the session while the main window lives:
// sleep and resume, the session's unlock, changes of the machine's network
// addresses, and the process posture check. The main window makes one of
// these with its message target and the two facts of its connection, and
// calls start() once it is initialised.
//
// What reaches the window: message 1056 (network change, both parameters 0)
// after the network-change reaction has run (the window's handler has
// nothing more to do for the routes); message 1027 with a posture
// code (24563, 24565, 24571) when a posture rule is broken; message 1043
// comes from the datapath heartbeat (hooks.window), which reads the hotspot
// through platform::tethering().
//
// Threads. start(), stop(), onActivated() and the power and session entry
// points run on the window's thread (the system event source delivers
// there). The network-change reaction runs on a watch thread of its own, so
// that its route and name look-ups never block the window; the unlock timer
// (25 s) is a thread of its own on the platform clock. The posture check is
// its own thread (session/posture.h).
#pragma once

#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <string_view>

#include "connection/connection_types.h"
#include "connection/link_statistics.h"
#include "platform/address_watch.h"
#include "platform/clock.h"
#include "platform/event.h"
#include "platform/message_target.h"
#include "platform/thread.h"
#include "session/posture.h"
#include "session/power_events.h"

namespace vt {

inline constexpr uint32_t kMsgNetworkChanged = 1056;  // WM_USER + 32
// How long one wait of the network watch lasts before it looks whether it
// must end (stop() also wakes it at once).
inline constexpr uint32_t kNetworkWatchWaitMs = 60000;

// What the events read of the main window's connection.
struct SessionFacts {
    std::function<bool()> connected;            // the window's state is "connected"
    std::function<ConnectionMode()> mode;       // the mode of that connection
    std::function<void()> startNoticeCheck;     // the notice query of an activation; may be empty
    // The inputs of the network-change reaction; empty: the connection
    // controller's state, the stored "AuthUrl" and the two facts above.
    std::function<NetworkChangeInputs()> networkInputs;
    // The session's posture event (auto reset), which the leave worker
    // sets; null: one of these events' own (postureEvent()).
    platform::Event* postureEvent = nullptr;
};

class SessionEvents {
public:
    SessionEvents(platform::MessageTarget& window, SessionFacts facts);
    ~SessionEvents();  // stop()
    SessionEvents(const SessionEvents&) = delete;
    SessionEvents& operator=(const SessionEvents&) = delete;

    // Once the window is initialised: runs the wireless-present test, starts
    // the process posture check when "ProcessList" holds an expression,
    // subscribes to the system's power and session events (logged once when
    // the system cannot tell them) and starts the network watch.
    void start();
    // Ends the watch, the unlock timer, the posture check and the power
    // workers, and unsubscribes. Safe to call twice.
    void stop();

    // The system's notifications (the event source calls these).
    void onPower(uint32_t eventType);
    void onSession(uint32_t changeCode);
    // The window was activated while not minimised.
    void onActivated();

    // The posture rules of a connect or heartbeat reply (the controller's
    // and the heartbeat's hooks).
    void applyPostureRules(std::string_view reply);
    PostureChecker& posture() { return posture_; }
    // Set by the leave worker: ends the posture check (the facts' event
    // when one was given).
    platform::Event& postureEvent() { return facts_.postureEvent ? *facts_.postureEvent : ownPostureEvent_; }
    PowerEvents& power() { return power_; }

    // The reaction to a network change, as the watch runs it, then 1056.
    void networkChanged();
    // From any thread (a connectivity notice of the system): the watch
    // thread runs the reaction soon, as for an address change.
    void requestNetworkReaction();
    // The number of network changes the watch has reacted to (tests).
    uint64_t networkReactions() const { return reactions_.load(); }
    bool unlockTimerArmed() const;

private:
    uint32_t watchNetwork();
    uint32_t runUnlockTimer();
    NetworkChangeInputs defaultNetworkInputs() const;
    PowerContext powerContext();

    platform::MessageTarget& window_;
    SessionFacts facts_;
    platform::Event powerEvent_{platform::Event::Reset::Manual};
    platform::Event ownPostureEvent_{platform::Event::Reset::Auto};
    PowerEvents power_;
    PostureChecker posture_;

    mutable std::mutex mutex_;  // the members below
    std::condition_variable changed_;
    bool started_ = false;
    bool stopping_ = false;
    bool unlockArmed_ = false;
    platform::MonoTime unlockAt_{};
    std::unique_ptr<platform::AddressWatch> watch_;
    std::unique_ptr<platform::Thread> watchThread_;
    std::unique_ptr<platform::Thread> unlockThread_;
    bool eventsSubscribed_ = false;
    bool reactionRequested_ = false;
    std::atomic<uint64_t> reactions_{0};
};

}  // namespace vt
