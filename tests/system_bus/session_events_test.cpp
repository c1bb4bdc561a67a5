// The desktop's session events end to end: a private bus plays the system
// bus with test objects for logind and NetworkManager, the client's QtDBus
// side listens on it as it would on the real one, and the session core acts
// on veltrane-datapathd. Virtual time drives the sleep, resume and unlock
// timers; the Qt event loop is run while the bus delivers.
#include <gtest/gtest.h>

#include <QCoreApplication>
#include <algorithm>
#include <condition_variable>
#include <future>

#include "connection/controller_state.h"
#include "connection/datapath_service.h"
#include "connection/dispatcher.h"
#include "core/client_log.h"
#include "core/settings_store.h"
#include "platform/address_watch.h"
#include "session/heartbeat.h"
#include "session/heartbeat_state.h"
#include "session/hotspot.h"
#include "session/session_events.h"
#include "tests/support/client_log_text.h"
#include "tests/support/datapathd_process.h"
#include "tests/support/private_bus.h"
#include "tests/support/private_home.h"
#include "tests/support/recording_window.h"
#include "tests/support/scoped_env.h"
#include "tests/support/virtual_clock.h"
#include "tests/support/wait.h"
#include "tests/system_bus/fake_system_bus.h"
#include "ui/system_bus/desktop_session_events.h"

// libdbus and QtDBus keep per-process state (the bus connection manager,
// type and watch tables) for the life of the process; LeakSanitizer
// reports it at exit. It is not ours.
extern "C" __attribute__((used, visibility("default"))) const char* __lsan_default_suppressions()
{
    // LeakSanitizer reads this list of "leak:" patterns, one per line, and drops any reported leak
    // whose stack passes through one of the two named shared libraries.
    return "leak:libdbus-1.so\nleak:libQt6DBus.so\n";
}

namespace vt {
namespace {

using namespace std::chrono_literals;

// The application object is created on the first call and never deleted, so every test in the
// process shares one QCoreApplication, and processEvents in pumpUntil has an application to
// deliver through.
QCoreApplication& qtCore()
{
    static QCoreApplication* app = [] {
        // argc and argv are static because QCoreApplication keeps references to them for its whole
        // life; locals of the lambda would dangle once it returned.
        static int argc = 1;
        static char name[] = "system_bus_tests";
        static char* argv[] = {name, nullptr};
        return new QCoreApplication(argc, argv);  // lives until the program ends
    }();
    return *app;
}

// Runs the Qt event loop (the bus's deliveries) until `done` holds.
::testing::AssertionResult pumpUntil(const std::function<bool()>& done, const char* what)
{
    // Each attempt delivers pending Qt events for up to 5 ms and then checks `done`;
    // test::eventually repeats this, and its verdict becomes the assertion result, with `what`
    // naming the step that never happened.
    if (test::eventually([&] {
            QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
            return done();
        }))
        return ::testing::AssertionSuccess();
    return ::testing::AssertionFailure() << "never happened: " << what;
}

// Runs `work` on a thread of its own while the event loop runs here.
template <typename Work>
auto whilePumping(Work work)
{
    // std::launch::async forces a real thread, so this thread stays free to run the event loop
    // that the fakes answer through while the work waits on the bus.
    auto result = std::async(std::launch::async, work);
    // wait_for(0s) only polls the future. If pumping gives up, the expectation fails, but get()
    // still blocks until the work ends and rethrows any exception it threw.
    EXPECT_TRUE(pumpUntil([&] { return result.wait_for(0s) == std::future_status::ready; }, "the work ended"));
    return result.get();
}

// A network watch the test fires; its wait ends on a change or a wake.
class ScriptedWatches final : public platform::AddressWatchFactory {
public:
    // Each call adds one pending change under the lock and wakes every waiting watch. Changes made
    // before a watch waits are merged, because fired() clears the whole count at once: three calls
    // and then one fired() give a single true.
    void change()
    {
        {
            std::lock_guard lock(mutex_);
            ++pending_;
        }
        changed_.notify_all();
    }

    std::unique_ptr<platform::AddressWatch> create() override { return std::make_unique<Watch>(*this); }

private:
    class Watch final : public platform::AddressWatch {
    public:
        explicit Watch(ScriptedWatches& owner) : owner_(owner) {}
        uint32_t arm() override { return 0; }
        // pending_ and woken_ belong to the owner, so every watch from one factory shares them and
        // the first to return consumes them. A wake alone returns false, a timeout returns false,
        // and both flags are cleared on every return, so each change or wake is seen once.
        bool fired(uint32_t timeoutMs) override
        {
            std::unique_lock lock(owner_.mutex_);
            owner_.changed_.wait_for(lock, std::chrono::milliseconds(timeoutMs),
                                     [&] { return owner_.pending_ > 0 || owner_.woken_; });
            owner_.woken_ = false;
            const bool seen = owner_.pending_ > 0;
            owner_.pending_ = 0;
            return seen;
        }
        void cancel() override {}
        // Setting woken_ and notifying lets a fired() blocked in wait_for return at once, with
        // false unless a change is also pending.
        void wake() override
        {
            {
                std::lock_guard lock(owner_.mutex_);
                owner_.woken_ = true;
            }
            owner_.changed_.notify_all();
        }

    private:
        ScriptedWatches& owner_;
    };

    // mutex_ guards pending_ and woken_, and changed_ signals them. pending_ counts change() calls
    // that no fired() has consumed yet.
    std::mutex mutex_;
    std::condition_variable changed_;
    int pending_ = 0;
    bool woken_ = false;
};

class SystemBus : public ::testing::Test {
protected:
    // The private bus is started before DBUS_SYSTEM_BUS_ADDRESS points at it, so the client under
    // test takes it for the system bus. XDG_SESSION_ID is unset, so the session is looked up by
    // PID unless a test sets it.
    void SetUp() override
    {
        qtCore();
        ClientLog::open();
        ASSERT_TRUE(bus_.start()) << bus_.failure();
        env_.set("DBUS_SYSTEM_BUS_ADDRESS", bus_.address());
        env_.unset("XDG_SESSION_ID");
        // The fakes serve on a named connection of their own, apart from the one the client opens,
        // so their replies and signals cross the bus as a real service's would.
        services_ = test::fakeServiceConnection(bus_.address(), QStringLiteral("fake-services"));
        ASSERT_TRUE(services_.isConnected());
        // Both global states may hold values from an earlier test and are reset before any events
        // start.
        heartbeatState().resetForTests();
        controllerState().resetForTests();
        // With watches_ as the factory, every address watch the client creates is a
        // ScriptedWatches::Watch, so network changes fire only when a test calls change().
        platform::setAddressWatchFactory(&watches_);
    }

    void TearDown() override
    {
        // Order matters here. The client's events go first, so it stops listening before the fakes
        // leave the bus. The fakes' connection is dropped by name. The watch factory is cleared
        // before watches_ dies with the fixture. The shared states are reset last, after datapathd
        // has stopped.
        events_.reset();
        logind_.uninstall();
        networkManager_.uninstall();
        QDBusConnection::disconnectFromBus(QStringLiteral("fake-services"));
        platform::setAddressWatchFactory(nullptr);
        datapathd_.stopForClient();
        controllerState().resetForTests();
        heartbeatState().resetForTests();
    }

    void startEvents()
    {
        // connected reads the atomic connected_ flag a test may change, and the mode is always
        // Datapath. The window passed in records every message the session posts.
        SessionFacts facts;
        facts.connected = [this] { return connected_.load(); };
        facts.mode = [] { return ConnectionMode::Datapath; };
        events_ = std::make_unique<ui::DesktopSessionEvents>(window_, facts);
        events_->start();
    }
    void startWithLogind()
    {
        // Logind is installed before the events start, so the client finds it on its first lookup.
        // The wait ends only once the client has resolved a session path from the fake's answer.
        ASSERT_TRUE(logind_.install(services_));
        startEvents();
        ASSERT_TRUE(pumpUntil([&] { return !events_->logind().sessionPath().isEmpty(); }, "the session was found"));
    }

    size_t datapathStops() { return callsOf("StopDatapath"); }
    // Each "call" value recorded by datapathd is counted when it begins with `name`; rfind(name,
    // 0) == 0 is a prefix test, so arguments after the name do not matter.
    size_t callsOf(const std::string& name)
    {
        const auto calls = datapathd_.stateValues("call");
        return static_cast<size_t>(std::count_if(calls.begin(), calls.end(),
                                                 [&](const std::string& call) { return call.rfind(name, 0) == 0; }));
    }
    bool stoppedForSleep() const { return heartbeatState().datapathStoppedForSleep.load(); }

    // Members are built in this order and destroyed in reverse: clock_ exists before scopedClock_
    // installs it, bus_ before the services_ connection made from its address, and events_,
    // declared last, would be destroyed first if TearDown had not already reset it.
    test::PrivateHome home_;
    test::VirtualClock clock_;
    test::ScopedClock scopedClock_{clock_};
    test::PrivateBus bus_;
    test::ScopedEnv env_;
    QDBusConnection services_{QString()};
    test::FakeLogind logind_;
    test::FakeNetworkManager networkManager_;
    ScriptedWatches watches_;
    test::DatapathdProcess datapathd_;
    test::RecordingWindow window_;
    std::atomic<bool> connected_{true};
    std::unique_ptr<ui::DesktopSessionEvents> events_;
};

TEST_F(SystemBus, LogindSleepResumeAndUnlockActOnTheDatapath)
{
    ASSERT_TRUE(datapathd_.startForClient()) << datapathd_.log();
    startWithLogind();
    EXPECT_EQ(events_->logind().sessionPath().toStdString(), test::FakeLogind::kSessionPath);

    // A long sleep stops the datapath and marks it.
    logind_.prepareForSleep(true);
    // The sleep worker waits on the virtual clock; exactly one sleeper means its timer is armed,
    // so the advance below cannot come before the wait and be missed.
    ASSERT_TRUE(pumpUntil([&] { return clock_.sleepers() == 1; }, "the sleep worker waits"));
    // Advancing by exactly kSleepStopDelayMs expires the timer. The worker then sends one
    // StopDatapath and sets the sleep mark.
    clock_.advance(platform::Millis(kSleepStopDelayMs));
    ASSERT_TRUE(pumpUntil([&] { return stoppedForSleep() && datapathStops() == 1; }, "the datapath was stopped"));
    events_->events().power().waitForWorkers();  // its socket exchanges wait on the clock too

    // The resume clears the mark 15 s later and tolerates one more failure.
    heartbeatState().linkFailures = 2;
    // linkFailures was set to 2 just above, so the check after the resume shows that the resume
    // replaced it with -1.
    logind_.prepareForSleep(false);
    ASSERT_TRUE(pumpUntil([&] { return clock_.sleepers() == 1; }, "the resume worker waits"));
    clock_.advance(platform::Millis(kResumeDelayMs));
    ASSERT_TRUE(pumpUntil([&] { return !stoppedForSleep(); }, "the mark was cleared"));
    EXPECT_EQ(heartbeatState().linkFailures.load(), -1);

    // Lock does nothing; unlock restores a stopped datapath after 25 s.
    heartbeatState().datapathStoppedForSleep = true;
    logind_.lock();
    logind_.unlock();
    // Only the unlock arms the timer, and only because the mark is set. The lock before it leaves
    // the timer alone.
    ASSERT_TRUE(pumpUntil([&] { return events_->events().unlockTimerArmed(); }, "the unlock timer runs"));
    // The timer must be waiting on the virtual clock before time moves, or the advances below
    // would pass unseen.
    ASSERT_TRUE(clock_.waitForSleepers(1));
    // One millisecond short of kUnlockTimerMs the mark is still set. The last millisecond fires
    // the restore that clears it.
    clock_.advance(platform::Millis(kUnlockTimerMs - 1));
    EXPECT_TRUE(stoppedForSleep());
    clock_.advance(platform::Millis(1));
    ASSERT_TRUE(pumpUntil([&] { return !stoppedForSleep(); }, "the unlock restored the datapath"));
    // The restore sends no further stop: the single StopDatapath is the one from the sleep.
    EXPECT_EQ(datapathStops(), 1u);
}

// While connected a sleep waits for the session (logind's delay
// inhibitor), which lets it go once it has reacted to PrepareForSleep(true).
TEST_F(SystemBus, ASleepWaitsForTheSessionOnlyWhileItIsConnected)
{
    const QString sleep = QStringLiteral("sleep");
    const QString delay = QStringLiteral("delay");
    startWithLogind();
    // The fixture's facts report connected, yet starting takes no inhibitor. Only
    // setConnected(true) below takes one.
    EXPECT_EQ(logind_.inhibitorsTaken(), 0);

    events_->setConnected(true);
    // The inhibitor is taken by a call over the bus, so the client's held flag and the fake's
    // count are seen only after pumping.
    ASSERT_TRUE(pumpUntil([&] { return events_->logind().sleepDelayHeld(); }, "the sleep delay is held"));
    EXPECT_EQ(logind_.heldInhibitors(sleep, delay), 1);

    logind_.prepareForSleep(true);
    // Reacting to PrepareForSleep(true) closes the descriptor, so the fake counts nothing held,
    // while inhibitorsTaken still counts the call.
    ASSERT_TRUE(pumpUntil([&] { return logind_.heldInhibitors(sleep, delay) == 0; }, "the sleep delay was let go"));
    EXPECT_EQ(test::clientLogCount("Start Timer to stop DP"), 1u);

    logind_.prepareForSleep(false);
    ASSERT_TRUE(pumpUntil([&] { return events_->logind().sleepDelayHeld(); }, "held again after the resume"));
    EXPECT_EQ(logind_.heldInhibitors(sleep, delay), 1);
    // Two Inhibit calls in all: one before the sleep and a fresh one after the resume. A released
    // inhibitor is not reused.
    EXPECT_EQ(logind_.inhibitorsTaken(), 2);

    events_->setConnected(false);
    // The client clears its own flag at once, but the fake sees the descriptor closed only after
    // the bus has delivered.
    EXPECT_FALSE(events_->logind().sleepDelayHeld());
    ASSERT_TRUE(pumpUntil([&] { return logind_.heldInhibitors(sleep, delay) == 0; }, "let go when disconnected"));
    logind_.prepareForSleep(true);
    logind_.prepareForSleep(false);
    // Disconnected, the sleep and resume are still handled, which the second "resumed" log line
    // shows, but no inhibitor is taken, so the total stays at 2.
    ASSERT_TRUE(pumpUntil([&] { return test::clientLogCount("The system resumed from sleep") == 2; },
                          "the second sleep was seen"));
    EXPECT_EQ(logind_.inhibitorsTaken(), 2);
}

// The machine cannot be woken for the 600 s timer: it runs on the boot-time
// clock, which counts the sleep, and is seen at the resume. A longer sleep
// ends in the stop of the datapath (and its restore 15 s later), a shorter
// one does not.
TEST_F(SystemBus, ASuspendLongerThanTheStopDelayStopsTheDatapathAtTheResume)
{
    ASSERT_TRUE(datapathd_.startForClient()) << datapathd_.log();
    startWithLogind();
    struct Case {
        platform::Millis asleep;
        bool stops;
    };
    // One second on each side of kSleepStopDelayMs, and a ten-hour sleep far past it.
    const Case cases[] = {
        {platform::Millis(kSleepStopDelayMs - 1000), false},
        {platform::Millis(kSleepStopDelayMs + 1000), true},
        {std::chrono::hours(10), true},
    };
    // Expected StopDatapath calls so far. datapathd lives across the cases, so its call record
    // keeps growing.
    size_t stops = 0;
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << "asleep for " << c.asleep.count() << " ms");
        // Taking the log count before each case lets the check below see only this case's "stop
        // waiting" line.
        const size_t waitsEnded = test::clientLogCount("Received stop waiting event");
        heartbeatState().linkFailures = 2;
        logind_.prepareForSleep(true);
        ASSERT_TRUE(pumpUntil([&] { return clock_.sleepers() == 1; }, "the sleep worker waits"));
        // The sleep time passes on the clock before the resume is signalled, as in a real suspend,
        // where the resume arrives after the time has gone.
        clock_.suspend(c.asleep);
        logind_.prepareForSleep(false);
        // A shorter sleep ends with the resume: the worker logs that it stopped waiting, sends no
        // stop and sets no mark.
        if (!c.stops) {
            ASSERT_TRUE(pumpUntil([&] { return test::clientLogCount("Received stop waiting event") == waitsEnded + 1; },
                                  "the sleep worker ended with the resume"));
            events_->events().power().waitForWorkers();
            EXPECT_EQ(datapathStops(), stops);
            EXPECT_FALSE(stoppedForSleep());
            continue;
        }
        ASSERT_TRUE(pumpUntil([&] { return datapathStops() == stops + 1; }, "the datapath was stopped"));
        ++stops;
        // A longer sleep expired the timer, so the worker stopped the datapath instead of logging
        // that it stopped waiting.
        EXPECT_EQ(test::clientLogCount("Received stop waiting event"), waitsEnded);
        // The resume had come first: the restore follows all the same.
        ASSERT_TRUE(clock_.finishSleep(platform::Millis(kResumeDelayMs)));
        ASSERT_TRUE(pumpUntil([&] { return !stoppedForSleep(); }, "the mark was cleared"));
        // The restore resets linkFailures from 2 to -1, as it does after an ordinary resume.
        EXPECT_EQ(heartbeatState().linkFailures.load(), -1);
        events_->events().power().waitForWorkers();
    }
}

TEST_F(SystemBus, WithoutLogindNothingIsFollowedAndASessionIsFoundByItsId)
{
    startEvents();
    // No fake is installed yet, so starting logs once that logind is absent.
    EXPECT_EQ(test::clientLogCount("systemd-logind is not on the system D-Bus"), 1u);
    // The first instance is dropped so that startWithLogind below builds a fresh one that sees the
    // fake.
    events_.reset();

    // A process outside any session's scope: $XDG_SESSION_ID names it.
    logind_.refuseByPid(true);
    // With refuseByPid the PID lookup fails, so the client falls back to this id. "31" is the
    // fake's default sessionId_, which maps to kSessionPath.
    env_.set("XDG_SESSION_ID", "31");
    startWithLogind();
    EXPECT_EQ(events_->logind().sessionPath().toStdString(), test::FakeLogind::kSessionPath);
    // The mark is set so that an unlock arms the timer; an armed timer proves that the unlock on
    // the session found by id reached the client.
    heartbeatState().datapathStoppedForSleep = true;
    logind_.unlock();
    EXPECT_TRUE(pumpUntil([&] { return events_->events().unlockTimerArmed(); }, "the unlock timer runs"));
}

TEST_F(SystemBus, TheScreenLockersLockedHintGoingOffIsAnUnlock)
{
    startWithLogind();
    heartbeatState().datapathStoppedForSleep = true;
    logind_.lockedHint(false);  // not locked before: no change
    logind_.lockedHint(true);
    logind_.lockedHint(false);
    // In order: the last one armed the timer, the first one did nothing.
    EXPECT_TRUE(pumpUntil([&] { return events_->events().unlockTimerArmed(); }, "the unlock timer runs"));
    // Three hint changes, one unlock message: only the change from locked to unlocked counts.
    EXPECT_EQ(test::clientLogCount("Received system session unlock message"), 1u);
}

TEST_F(SystemBus, AStormOfSleepResumeLockAndUnlockLeavesNoWaitingWorkerAndStopsNothing)
{
    ASSERT_TRUE(datapathd_.startForClient()) << datapathd_.log();
    startWithLogind();
    // 150 rounds, with a lock and an unlock on every third (50 of each). Nothing is pumped inside
    // the loop, so all the signals queue and are then delivered in order.
    for (int i = 0; i < 150; ++i) {
        logind_.prepareForSleep(true);
        if (i % 3 == 0)
            logind_.lock();
        logind_.prepareForSleep(false);
        if (i % 3 == 0)
            logind_.unlock();
    }
    ASSERT_TRUE(pumpUntil([&] { return test::clientLogCount("The system resumed from sleep") == 150; },
                          "the storm was handled"));
    // Every sleep worker ended with its resume (each had its timer armed by
    // its suspend): nothing waits for time.
    events_->events().power().waitForWorkers();
    // No sleeper left means no worker still waits on the clock.
    EXPECT_EQ(clock_.sleepers(), 0);
    // Advancing a whole stop delay after the storm would fire any stale sleep timer; no stop
    // follows, so none remained.
    clock_.advance(platform::Millis(kSleepStopDelayMs));
    events_->events().power().waitForWorkers();
    EXPECT_EQ(datapathStops(), 0u);
    EXPECT_FALSE(stoppedForSleep());
    // Without a stop the mark stays clear, so none of the 50 unlocks arms the timer.
    EXPECT_FALSE(events_->events().unlockTimerArmed());
}

platform::TetheringReading readTethering()
{
    // The read talks to NetworkManager over the bus, and the fake answers only while this thread
    // runs the event loop, so the read runs on a worker thread.
    return whilePumping([] { return platform::tethering().read(); });
}

TEST_F(SystemBus, NetworkManagersSharedWifiConnectionIsTheHotspot)
{
    using Active = test::FakeNetworkManager::Active;
    const QString wifi = QStringLiteral("802-11-wireless");
    const QString ethernet = QStringLiteral("802-3-ethernet");
    const QString shared = QStringLiteral("shared");
    const QString automatic = QStringLiteral("auto");
    struct Case {
        const char* what;
        uint state;
        uint connectivity;
        bool primary;
        QVector<Active> active;
        bool profileFound;
        int level;
        bool on;
    };
    // Only the first and fifth cases are on: Wi-Fi whose profile uses the shared method and whose
    // active state is 2. A Wi-Fi client, a shared wired link and a shared Wi-Fi still in state 1
    // are off. The fifth shows that connectivity 0 with state 70 still reads as the Internet
    // level.
    const Case cases[] = {
        {"shared Wi-Fi beside the uplink", 70, 4, true, {{ethernet, 2, automatic}, {wifi, 2, shared}}, true,
         platform::kConnectivityInternet, true},
        {"a Wi-Fi client only", 70, 4, true, {{wifi, 2, automatic}}, true, platform::kConnectivityInternet, false},
        {"shared wired connection", 70, 4, true, {{ethernet, 2, shared}}, true, platform::kConnectivityInternet,
         false},
        {"shared Wi-Fi still activating", 70, 3, true, {{wifi, 1, shared}}, true,
         platform::kConnectivityConstrainedInternet, false},
        {"connectivity check off, connected globally", 70, 0, true, {{wifi, 2, shared}}, true,
         platform::kConnectivityInternet, true},
        {"no primary connection", 20, 1, false, {}, false, platform::kConnectivityNone, false},
    };
    ASSERT_TRUE(networkManager_.install(services_));
    startEvents();
    for (const Case& c : cases) {
        networkManager_.set(c.state, c.connectivity, c.primary, c.active);
        const platform::TetheringReading reading = readTethering();
        EXPECT_EQ(reading.profileFound, c.profileFound) << c.what;
        // With no primary connection no profile is found, and the other fields are not checked.
        if (!c.profileFound)
            continue;
        EXPECT_EQ(reading.connectivityLevel, c.level) << c.what;
        EXPECT_TRUE(reading.managerCreated) << c.what;
        EXPECT_EQ(reading.on, c.on) << c.what;
    }
}

TEST_F(SystemBus, WithoutNetworkManagerThereIsNoHotspotAndThatIsLoggedOnce)
{
    startEvents();
    for (int i = 0; i < 3; ++i) {
        const platform::TetheringReading reading = readTethering();
        EXPECT_FALSE(reading.on);
        // The test needs only that the two flags agree, not which value they have.
        EXPECT_EQ(reading.managerCreated, reading.profileFound);
    }
    // Three failed reads, one log line: the absence is reported only the first time.
    EXPECT_EQ(test::clientLogCount("NetworkManager does not answer on the system D-Bus"), 1u);

    // NetworkManager installed later is found by the next read, so an earlier absence is not kept.
    ASSERT_TRUE(networkManager_.install(services_));
    networkManager_.set(70, 4, true, {{QStringLiteral("802-11-wireless"), 2, QStringLiteral("shared")}});
    EXPECT_TRUE(readTethering().on);
}

TEST_F(SystemBus, WithoutASystemBusTheSessionGoesOnWithoutItsEvents)
{
    // A socket path inside the private home where nothing listens, so the client cannot connect to
    // a system bus.
    env_.set("DBUS_SYSTEM_BUS_ADDRESS", "unix:path=" + (home_.path() / "no-bus").string());
    startEvents();
    EXPECT_EQ(test::clientLogCount("No system D-Bus: sleep, resume and unlock are not reported"), 1u);
    EXPECT_FALSE(readTethering().on);
    EXPECT_FALSE(readTethering().on);
    // Two more reads with no bus at all still leave a single NetworkManager log line.
    EXPECT_EQ(test::clientLogCount("NetworkManager does not answer on the system D-Bus"), 1u);
    // The network watch runs all the same.
    watches_.change();
    // The network change message is posted with code 0.
    EXPECT_TRUE(window_.waitFor(kMsgNetworkChanged, 0));
}

TEST_F(SystemBus, AHotspotNetworkManagerReportsReachesTheDispatcherAndTheWindow)
{
    // datapathd reports wlan0, with interface index 7, as its shared interface.
    ASSERT_TRUE(datapathd_.start({"--shared-interface", "wlan0=7"})) << datapathd_.log();
    ASSERT_TRUE(networkManager_.install(services_));
    startEvents();
    Dispatcher dispatcher(datapathd_.socketFolder());
    DatapathService service(datapathd_.socketFolder());
    bool previous = false;

    networkManager_.set(70, 4, true, {{QStringLiteral("802-11-wireless"), 2, QStringLiteral("shared")}});
    // `previous` carries the hotspot state from one check to the next and is updated by each
    // check. The check reads NetworkManager over the bus, so it runs while this thread pumps.
    whilePumping([&] { hotspotStateCheck(previous, service, dispatcher, &window_); });
    EXPECT_TRUE(previous);
    EXPECT_EQ(window_.codes(kMsgHotspotState), std::vector<int64_t>{kHotspotActive});
    // The dispatcher was handed the shared interface's index, 7.
    EXPECT_EQ(datapathd_.stateValue("dispatcher.ifindex"), "7");

    networkManager_.set(70, 4, true, {{QStringLiteral("802-11-wireless"), 2, QStringLiteral("auto")}});
    ASSERT_EQ(datapathd_.set("shared-interface", "wlan0=-7"), 0);
    whilePumping([&] { hotspotStateCheck(previous, service, dispatcher, &window_); });
    EXPECT_FALSE(previous);
    // Each check adds its state to the window's codes, first active and then inactive.
    EXPECT_EQ(window_.codes(kMsgHotspotState), (std::vector<int64_t>{kHotspotActive, kHotspotInactive}));
}

TEST_F(SystemBus, NetworkChangesMoveTheRoutesInTheOnePlaceTheHeartbeatReads)
{
    ASSERT_TRUE(datapathd_.startForClient({"--interface-index", "12"})) << datapathd_.log();
    // The AuthUrl's host is the orchestrator host whose route the checks below expect.
    settings().writeProtectedString("AuthUrl", "https://127.0.0.1:8443/api/mobile/v2/auth");
    ConnectionProfile profile;
    profile.popIpsEnable = true;
    controllerState().setProfile(profile);
    // Both entries of the route list are expected to be routed again, next to the orchestrator's
    // host.
    controllerState().setRouteList("192.0.2.10,192.0.2.11");
    // Where the login and the controller routed: the same interface.
    linkRouteState().orchRouteIndex = 12;
    controllerState().setTunnelInterfaceIndex(12);
    startEvents();

    // The interface did not move: nothing is routed again.
    watches_.change();
    ASSERT_TRUE(window_.waitFor(kMsgNetworkChanged, 0));
    // The index is 12 everywhere, so the reaction adds no route.
    EXPECT_TRUE(datapathd_.stateValues("route").empty());

    // It moved: the orchestrator's host and the route list follow it, and
    // the heartbeat sees the new index.
    ASSERT_EQ(datapathd_.set("interface-index", "13"), 0);
    watches_.change();
    ASSERT_TRUE(window_.waitFor(kMsgNetworkChanged, 0, 2));
    const auto routes = datapathd_.stateValues("route");
    // Each of the three destinations must appear among the recorded route entries, in the form the
    // recorder keeps.
    for (const char* destination : {"127.0.0.1", "192.0.2.10", "192.0.2.11"})
        EXPECT_NE(std::find(routes.begin(), routes.end(), std::string(destination) + " PEXLIN"), routes.end())
            << destination;
    EXPECT_EQ(linkRouteState().orchRouteIndex.load(), 13);
    EXPECT_EQ(controllerState().tunnelInterfaceIndex(), 13);
    // The auto-reset event exists only to build the heartbeat hooks; their index matching the
    // controller's shows that the heartbeat reads the same state.
    platform::Event stop(platform::Event::Reset::Auto);
    EXPECT_EQ(ConnectionHeartbeatHooks(stop).tunnelInterfaceIndex(), 13);
    EXPECT_NE(controllerState().addedRoutes().find("127.0.0.1"), std::string::npos);

    // A storm of changes: each reaction is told to the window, none is
    // lost halfway, and the routes stay where the interface is.
    const size_t deleteCalls = callsOf("DeleteRoutes");
    // 200 changes back to back. fired() merges whatever is pending, so there may be fewer
    // reactions than changes, which is why the window count is compared with networkReactions
    // rather than with 200.
    for (int i = 0; i < 200; ++i)
        watches_.change();
    // The events are stopped first, so no reaction runs while the counts are compared.
    events_->stop();
    const uint64_t reactions = events_->events().networkReactions();
    EXPECT_EQ(window_.count(kMsgNetworkChanged, 0), reactions);
    EXPECT_EQ(callsOf("DeleteRoutes"), deleteCalls);  // nothing moved since
    EXPECT_EQ(controllerState().tunnelInterfaceIndex(), 13);
}

TEST_F(SystemBus, NetworkManagersStateChangesAlsoRunTheReaction)
{
    // datapathd reports index 13 while orchRouteIndex is 12, so a reaction has something to move.
    ASSERT_TRUE(datapathd_.startForClient({"--interface-index", "13"})) << datapathd_.log();
    settings().writeProtectedString("AuthUrl", "https://127.0.0.1:8443/api/mobile/v2/auth");
    linkRouteState().orchRouteIndex = 12;
    ASSERT_TRUE(networkManager_.install(services_));
    startEvents();
    networkManager_.set(20, 1, false, {});  // disconnected
    // No watch fires here: the StateChanged signal alone starts the reaction, which moves the
    // index to 13 and counts one reaction.
    networkManager_.emitStateChanged();
    ASSERT_TRUE(pumpUntil([&] { return window_.count(kMsgNetworkChanged, 0) == 1; }, "the reaction ran"));
    EXPECT_EQ(linkRouteState().orchRouteIndex.load(), 13);
    EXPECT_EQ(events_->events().networkReactions(), 1u);
}

TEST_F(SystemBus, APostureRuleBrokenWhenTheWindowStartsReachesIt)
{
    // ProcessList names a process that is not running, so the posture rule is broken from the
    // start.
    settings().writeProtectedString("ProcessList", "vtnosuchprocess");
    startEvents();
    // The broken rule reaches the window as the connection status code kPostureProcessMissing.
    ASSERT_TRUE(window_.waitFor(kMsgConnectionStatus, kPostureProcessMissing));
    EXPECT_EQ(events_->events().posture().missingProcessName(), "vtnosuchprocess");
}

}  // namespace
}  // namespace vt
