/*
 * Connects the system's notifications to the power and posture handlers for one session. start()
 * subscribes the power and session callbacks, starts posture checking, arms an address watch with
 * a thread that reacts to network changes, and runs a thread that stands in for timer 1014 with a
 * condition-variable wait. stop() wakes and joins those threads, then ends posture and sets the
 * power event so sleep workers finish. mutex_ guards started_, stopping_, watch_, the unlock
 * deadline and the reaction request; changed_ wakes the unlock thread.
 */
#include "session/session_events.h"

#include <utility>

#include "connection/controller_state.h"
#include "connection/datapath_service.h"
#include "connection/dispatcher.h"
#include "core/client_log.h"
#include "core/settings_store.h"
#include "core/text.h"
#include "platform/system_events.h"
#include "session/heartbeat_state.h"

namespace vt {

namespace {

void startOrLog(const char* name, std::function<uint32_t()> body, std::unique_ptr<platform::Thread>& thread)
{
    uint32_t error = 0;
    thread = platform::threads().start(name, std::move(body), error);
    if (!thread)
        ClientLog::write(format("Failed to start %s, error code %u", name, error), LogLevel::Error);
}

}  // namespace

// The power context's lambdas capture this and read facts_ when they are called, not when they are
// built.
SessionEvents::SessionEvents(platform::MessageTarget& window, SessionFacts facts)
    : window_(window), facts_(std::move(facts)), power_(powerContext()), posture_(postureEvent(), &window)
{
}

SessionEvents::~SessionEvents()
{
    // stop() returns at once when start() was never called, so the set and wait below still end
    // workers started by notifications handed in directly.
    stop();
    // Workers of notifications handed in without start() end too.
    powerEvent_.set();
    power_.waitForWorkers();
}

PowerContext SessionEvents::powerContext()
{
    PowerContext context;
    // A missing connected fact counts as not connected; a missing mode fact counts as the datapath
    // mode.
    context.connected = [this] { return facts_.connected && facts_.connected(); };
    context.mode = [this] { return facts_.mode ? facts_.mode() : ConnectionMode::Datapath; };
    // The dispatcher is stopped before the service's datapath; the service's reply text is
    // discarded.
    context.stopDatapath = [] {
        processDispatcher().stop();
        std::string text;
        DatapathService().StopDatapath(text);
    };
    context.startNoticeCheck = [this] {
        if (facts_.startNoticeCheck)
            facts_.startNoticeCheck();
    };
    // Both values live in the heartbeat state, so the heartbeat sees the stopped flag and the
    // reset failure count.
    context.datapathStopped = &heartbeatState().datapathStoppedForSleep;
    context.linkFailures = &heartbeatState().linkFailures;
    context.powerEvent = &powerEvent_;
    return context;
}

void SessionEvents::start()
{
    {
        std::lock_guard lock(mutex_);
        // A second start() is ignored; stopping_ is cleared so the new threads keep looping.
        if (started_)
            return;
        started_ = true;
        stopping_ = false;
    }
    linkRouteState().wirelessPresent = LinkStatistics::wirelessPresent();
    posture_.startWithSession();

    const uint32_t subscribed = platform::systemEvents().start([this](uint32_t type) { onPower(type); },
                                                               [this](uint32_t code) { onSession(code); });
    if (subscribed != 0)
        ClientLog::write(format("Sleep, resume and unlock are not reported by this system (error code %u): the "
                                "session is not adjusted to them",
                                subscribed),
                         LogLevel::Warn);
    // Recorded so that stop() unsubscribes only what start() subscribed.
    eventsSubscribed_ = subscribed == 0;

    auto watch = platform::addressWatches().create();
    // Armed before the thread starts. When arming fails there is no watch and no thread, and
    // requestNetworkReaction() does nothing.
    if (const uint32_t error = watch->arm(); error != 0) {
        ClientLog::write(format("Network changes cannot be watched (error code %u): the routes around the tunnel "
                                "stay where they are set",
                                error),
                         LogLevel::Warn);
    } else {
        std::lock_guard lock(mutex_);
        watch_ = std::move(watch);
        startOrLog("network watch", [this] { return watchNetwork(); }, watchThread_);
    }
    std::lock_guard lock(mutex_);
    // The unlock thread is started whether or not the subscription and the watch succeeded.
    startOrLog("unlock timer", [this] { return runUnlockTimer(); }, unlockThread_);
}

void SessionEvents::stop()
{
    std::unique_ptr<platform::Thread> watchThread;
    std::unique_ptr<platform::Thread> unlockThread;
    {
        std::lock_guard lock(mutex_);
        if (!started_)
            return;
        started_ = false;
        stopping_ = true;
        // Waking the watch makes fired() return, so the watch thread sees stopping_ and ends.
        if (watch_)
            watch_->wake();
        // The threads are taken out and joined outside the lock, because both take mutex_ in their
        // loops.
        watchThread = std::move(watchThread_);
        unlockThread = std::move(unlockThread_);
    }
    changed_.notify_all();
    if (eventsSubscribed_)
        platform::systemEvents().stop();
    eventsSubscribed_ = false;
    // Joined before watch_ is cancelled and reset, because watchNetwork() holds a raw pointer to
    // it.
    if (watchThread)
        watchThread->wait(platform::kInfinite);
    if (unlockThread)
        unlockThread->wait(platform::kInfinite);
    {
        std::lock_guard lock(mutex_);
        if (watch_)
            watch_->cancel();
        watch_.reset();
        // An unlock deadline still pending is dropped.
        unlockArmed_ = false;
    }
    posture_.stop();
    // A sleep worker waits for the resume without limit: the power event
    // ends it, as a resume would.
    powerEvent_.set();
    power_.waitForWorkers();
}

void SessionEvents::onPower(uint32_t eventType) { power_.onPowerBroadcast(eventType); }

void SessionEvents::onSession(uint32_t changeCode)
{
    if (!power_.onSessionChange(changeCode))
        return;
    // Timer 1014: a later unlock starts it again.
    {
        std::lock_guard lock(mutex_);
        unlockArmed_ = true;
        // A later unlock replaces the deadline. Example: unlocks at t and at t+10 s leave one
        // restore, due at t+35 s.
        unlockAt_ = platform::clock().deadlineAfter(kUnlockTimerMs);
    }
    changed_.notify_all();
}

bool SessionEvents::unlockTimerArmed() const
{
    std::lock_guard lock(mutex_);
    return unlockArmed_;
}

void SessionEvents::onActivated() { power_.onActivated(); }

void SessionEvents::applyPostureRules(std::string_view reply) { posture_.applyRules(reply); }

uint32_t SessionEvents::runUnlockTimer()
{
    platform::Clock& time = platform::clock();
    std::unique_lock lock(mutex_);
    while (!stopping_) {
        if (!unlockArmed_) {
            // With no deadline the thread sleeps until onSession() arms one or stop() sets
            // stopping_.
            changed_.wait(lock, [this] { return stopping_ || unlockArmed_; });
            continue;
        }
        const platform::MonoTime due = unlockAt_;
        time.waitUntil(lock, changed_, due, [&] { return stopping_ || !unlockArmed_ || unlockAt_ != due; });
        // The conditions are checked again after the wait, because it also ends on a new deadline,
        // on a disarm or stop, or before the deadline passes.
        if (stopping_ || !unlockArmed_ || unlockAt_ != due || time.now() < due)
            continue;
        // Disarmed before the call so it runs once per deadline. The lock is released around the
        // call so onSession() can arm a new deadline meanwhile.
        unlockArmed_ = false;
        lock.unlock();
        power_.onUnlockTimer();
        lock.lock();
    }
    return 0;
}

NetworkChangeInputs SessionEvents::defaultNetworkInputs() const
{
    const ControllerState& state = controllerState();
    NetworkChangeInputs inputs;
    inputs.mode = facts_.mode ? facts_.mode() : ConnectionMode::Datapath;
    inputs.connectionUp = facts_.connected && facts_.connected();
    inputs.popIpsEnable = state.profile().popIpsEnable;
    inputs.routeList = state.routeList();
    inputs.authUrl = settings().readProtectedString("AuthUrl");
    // Routes reported by the reaction are added to the controller state.
    inputs.addToAddedRoutes = [](const std::string& list) { controllerState().addRoutes(list); };
    return inputs;
}

void SessionEvents::networkChanged()
{
    const NetworkChangeInputs inputs = facts_.networkInputs ? facts_.networkInputs() : defaultNetworkInputs();
    onNetworkConnectivityChanged(*routeObject(), inputs);
    ++reactions_;
    // Posted after the reaction, so the window sees routes already adjusted.
    window_.post(platform::Message{kMsgNetworkChanged, 0, {}});
}

void SessionEvents::requestNetworkReaction()
{
    std::lock_guard lock(mutex_);
    // Without a watch or while stopping, the request is dropped.
    if (!watch_ || stopping_)
        return;
    reactionRequested_ = true;
    // Wakes the thread's wait so the request is handled without waiting for a change.
    watch_->wake();
}

uint32_t SessionEvents::watchNetwork()
{
    platform::AddressWatch* watch = nullptr;
    {
        std::lock_guard lock(mutex_);
        watch = watch_.get();
    }
    for (;;) {
        // A wait that ends with neither a change nor a request loops back, after checking
        // stopping_ again.
        const bool fired = watch->fired(kNetworkWatchWaitMs);
        bool requested = false;
        {
            std::lock_guard lock(mutex_);
            if (stopping_)
                return 0;
            // The request is read and cleared in one step, so several requests before one wake
            // cost a single reaction.
            requested = std::exchange(reactionRequested_, false);
        }
        if (!fired && !requested)
            continue;
        // Armed again before the reaction: a change during it is seen by
        // the next wait, and a burst of changes costs one reaction each
        // time the watch comes round.
        if (fired) {
            if (const uint32_t error = watch->arm(); error != 0) {
                ClientLog::write(format("The network watch ended, error code %u", error), LogLevel::Error);
                // A failed re-arm ends the thread with that error, and no further changes are
                // handled.
                return error;
            }
        }
        networkChanged();
    }
}

}  // namespace vt
