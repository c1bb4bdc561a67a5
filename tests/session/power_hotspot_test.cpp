// Sleep handling on virtual time, and the hotspot check against the real
// veltrane-datapathd with a scripted tethering state.
#include <gtest/gtest.h>

#include <algorithm>
#include <fstream>
#include <thread>
#include <vector>

#include "connection/datapath_service.h"
#include "connection/dispatcher.h"
#include "core/settings_store.h"
#include "platform/system_events.h"
#include "session/hotspot.h"
#include "session/power_events.h"
#include "core/client_log.h"
#include "tests/support/client_log_text.h"
#include "tests/support/datapathd_process.h"
#include "tests/support/memory_hive.h"
#include "tests/support/private_home.h"
#include "tests/support/temp_folder.h"
#include "tests/support/recording_window.h"
#include "tests/support/virtual_clock.h"

namespace vt {
namespace {

class Sleep : public ::testing::Test {
protected:
    PowerContext context()
    {
        PowerContext ctx;
        // The lambdas capture this, so a PowerContext from context() must not outlive the fixture;
        // the other three members point straight at fixture fields that each test reads after
        // driving events.
        ctx.connected = [this] { return connected; };
        ctx.mode = [this] { return mode; };
        ctx.stopDatapath = [this] { ++stops; };
        ctx.datapathStopped = &stopped;
        ctx.linkFailures = &failures;
        ctx.powerEvent = &power;
        return ctx;
    }

    test::MemoryHive hive;
    // Declared after hive and clock so each Scoped* object is destroyed first, uninstalling before
    // the thing it installed goes away.
    test::ScopedHive scopedHive{hive};
    test::VirtualClock clock;
    test::ScopedClock scopedClock{clock};
    bool connected = true;
    ConnectionMode mode = ConnectionMode::Datapath;
    std::atomic<int> stops{0};
    std::atomic<bool> stopped{false};
    // Starts at 3 rather than -1 so a restore that resets it to -1 is visible.
    std::atomic<int32_t> failures{3};
    platform::Event power{platform::Event::Reset::Manual};
};

TEST_F(Sleep, LongSleepStopsTheDatapathAndResumeRestoresTheMark)
{
    PowerEvents events(context());
    events.onPowerBroadcast(platform::kPowerSuspend);
    // Waits until the suspend worker sleeps on the virtual clock before advancing it, so the
    // advance reaches a waiting sleeper instead of racing the worker's start.
    ASSERT_TRUE(clock.waitForSleepers(1));
    // Exactly kSleepStopDelayMs is already enough for the stop to happen.
    clock.advance(platform::Millis(kSleepStopDelayMs));
    events.waitForWorkers();
    EXPECT_EQ(stops.load(), 1);
    EXPECT_TRUE(stopped.load());

    events.onPowerBroadcast(platform::kPowerResume);
    ASSERT_TRUE(clock.waitForSleepers(1));
    clock.advance(platform::Millis(kResumeDelayMs));
    events.waitForWorkers();
    EXPECT_FALSE(stopped.load());
    EXPECT_EQ(failures.load(), -1);
}

TEST_F(Sleep, ShortSleepRasModeAndSwitchedOffHandlingStopNothing)
{
    {
        PowerEvents events(context());
        events.onPowerBroadcast(platform::kPowerSuspend);
        ASSERT_TRUE(clock.waitForSleepers(1));
        // One millisecond short of the stop delay; the resume below then ends the worker's wait,
        // so no stop happens.
        clock.advance(platform::Millis(kSleepStopDelayMs - 1));
        events.onPowerBroadcast(platform::kPowerResume);  // ends the wait
        events.waitForWorkers();
    }
    // In Vcpe mode the full delay passes and still nothing may stop.
    mode = ConnectionMode::Vcpe;
    {
        PowerEvents events(context());
        events.onPowerBroadcast(platform::kPowerSuspend);
        ASSERT_TRUE(clock.waitForSleepers(1));
        clock.advance(platform::Millis(kSleepStopDelayMs));
        events.waitForWorkers();
    }
    mode = ConnectionMode::Datapath;
    // With the setting at 1 no worker starts, so waitForSleepers would wait in vain and is not
    // called.
    settings().writeInt("DisableStopDPWhenSleep", 1);
    {
        PowerEvents events(context());
        events.onPowerBroadcast(platform::kPowerSuspend);
        events.waitForWorkers();  // none was started
    }
    // stops and stopped are shared by all three PowerEvents instances above, so these two checks
    // cover every case.
    EXPECT_EQ(stops.load(), 0);
    EXPECT_FALSE(stopped.load());
}

TEST_F(Sleep, UnlockAndActivationRestoreOnlyAStoppedDatapath)
{
    PowerEvents events(context());
    // Unlock with nothing stopped and lock in any state return false; only unlock after a stop
    // returns true, and onUnlockTimer does the restore.
    EXPECT_FALSE(events.onSessionChange(platform::kSessionUnlock));
    stopped = true;
    EXPECT_FALSE(events.onSessionChange(platform::kSessionLock));
    EXPECT_TRUE(events.onSessionChange(platform::kSessionUnlock));
    events.onUnlockTimer();
    EXPECT_FALSE(stopped.load());
    EXPECT_EQ(failures.load(), -1);

    int noticeChecks = 0;
    PowerContext ctx = context();
    // Only this context gets a notice check, so only the windowed instance can count one.
    ctx.startNoticeCheck = [&] { ++noticeChecks; };
    PowerEvents windowed(ctx);
    stopped = true;
    failures = 2;
    windowed.onActivated();
    // The second activation falls inside the interval, so the count stays at 1; the restore
    // already came from the first.
    windowed.onActivated();  // the interval has not passed
    EXPECT_EQ(noticeChecks, 1);
    EXPECT_FALSE(stopped.load());
    EXPECT_EQ(failures.load(), -1);
}

// Returns whatever reading the test put in; the test's own notes mark the first field as the
// profile and the third as the manager.
class ScriptedTethering final : public platform::Tethering {
public:
    platform::TetheringReading read() override { return reading; }
    platform::TetheringReading reading{true, platform::kConnectivityInternet, true, false};
};

class Hotspot : public ::testing::Test {
protected:
    void SetUp() override
    {
        // Installed before the daemon starts, and cleared in TearDown so the global pointer never
        // outlives this fixture.
        platform::setTethering(&tethering);
        ASSERT_TRUE(datapathd.start({"--shared-interface", "wlan0=7"})) << datapathd.log();
    }
    void TearDown() override { platform::setTethering(nullptr); }

    ScriptedTethering tethering;
    test::DatapathdProcess datapathd;
    test::RecordingWindow target;
};

TEST_F(Hotspot, StartReportsASharedInterfaceAndAChangedStateIsPassedToTheDispatcher)
{
    Dispatcher dispatcher(datapathd.socketFolder());
    DatapathService service(datapathd.socketFolder());
    // The default scripted reading together with the daemon's wlan0=7 makes start report active
    // and post kHotspotActive.
    bool previous = hotspotHeartbeatStart(dispatcher, &target);
    EXPECT_TRUE(previous);
    EXPECT_EQ(target.codes(), std::vector<int64_t>{kHotspotActive});

    // Off now: the service's index goes to the dispatcher, the mark is cleared.
    ASSERT_EQ(datapathd.set("shared-interface", "wlan0=-7"), 0);
    // previous is updated in place, from true to false here.
    hotspotStateCheck(previous, service, dispatcher, &target);
    EXPECT_FALSE(previous);
    // The daemon's state shows the dispatcher was sent index 0.
    EXPECT_EQ(datapathd.stateValue("dispatcher.ifindex"), "0");
    EXPECT_EQ(target.codes(), (std::vector<int64_t>{kHotspotActive, kHotspotInactive}));

    // The same state again: nothing is asked or posted.
    hotspotStateCheck(previous, service, dispatcher, &target);
    // A state equal to previous posts nothing, so the count stays at 2.
    EXPECT_EQ(target.codes().size(), 2u);
}

TEST_F(Hotspot, FailedChecksKeepTheStateAndIndexZeroStillRecordsIt)
{
    Dispatcher dispatcher(datapathd.socketFolder());
    DatapathService service(datapathd.socketFolder());
    bool previous = true;
    // No profile, only local access and no manager are the three failing readings; each leaves
    // previous at true and posts nothing.
    tethering.reading = {false, 0, false, false};  // no profile
    hotspotStateCheck(previous, service, dispatcher, &target);
    tethering.reading = {true, platform::kConnectivityLocalAccess, true, false};
    hotspotStateCheck(previous, service, dispatcher, &target);
    tethering.reading = {true, platform::kConnectivityInternet, false, false};  // no manager
    hotspotStateCheck(previous, service, dispatcher, &target);
    EXPECT_TRUE(previous);

    // With index 0 and a constrained internet reading, previous still turns false, yet nothing is
    // posted.
    ASSERT_EQ(datapathd.set("shared-interface", "none=0"), 0);
    tethering.reading = {true, platform::kConnectivityConstrainedInternet, true, false};
    hotspotStateCheck(previous, service, dispatcher, &target);
    EXPECT_FALSE(previous);
    EXPECT_TRUE(target.codes().empty());
}

// The datapath's database is cleared when another account signs in, and
// only where there is one: without it (no datapath service, the
// remote-access modes) nothing is asked of the service and the log has no
// "Clear Datapath DB" line.
TEST_F(Hotspot, AnotherAccountClearsTheDatapathDatabaseOnlyWhereThereIsOne)
{
    // A private home, log, hive and temp folder keep the log lines and protected settings apart
    // from the user's own.
    test::PrivateHome home;
    ClientLog::open();
    test::MemoryHive hive;
    test::ScopedHive scopedHive{hive};
    test::TempFolder folder;
    DatapathService service(datapathd.socketFolder());
    const auto deletes = [&] {
        const auto calls = datapathd.stateValues("call");
        // A prefix test: it counts "call" entries that start with DelFile.
        return std::count_if(calls.begin(), calls.end(), [](const std::string& call) { return call.rfind("DelFile", 0) == 0; });
    };
    settings().writeProtectedString("CustomerId", "1234");
    settings().writeProtectedString("Username", "alice");
    // No persistent conf file yet, so neither a log line nor a delete happens, but the username is
    // still copied to OldUsername.
    clearDatapathDatabase(service, folder.path(), false);
    EXPECT_EQ(test::clientLogCount("Clear Datapath DB"), 0u);
    EXPECT_EQ(deletes(), 0);
    EXPECT_EQ(settings().readProtectedString("OldUsername"), "alice");

    std::ofstream(folder.path() / kPersistentConfName) << "db";
    // The username still equals OldUsername, so the file stays.
    clearDatapathDatabase(service, folder.path(), false);  // the same account
    EXPECT_EQ(deletes(), 0);
    settings().writeProtectedString("Username", "bob");
    clearDatapathDatabase(service, folder.path(), false);
    // A changed username with the file present gives exactly one log line naming the file and one
    // DelFile call.
    EXPECT_EQ(test::clientLogCount("Clear Datapath DB: " + (folder.path() / kPersistentConfName).string()), 1u);
    EXPECT_EQ(deletes(), 1);
    EXPECT_EQ(settings().readProtectedString("OldUsername"), "bob");
}

TEST(HotspotSchedule, ChecksOnlyAfterAnAddressChangeAndFifteenSeconds)
{
    test::VirtualClock clock;
    test::ScopedClock scopedClock(clock);
    HotspotSchedule schedule;
    bool fired = false;
    // Reports a change once, then clears fired, so each fired = true counts for a single pass.
    const auto wait = [&](uint32_t) { return std::exchange(fired, false); };
    EXPECT_FALSE(schedule.pass(wait));
    clock.advance(platform::Millis(60000));
    EXPECT_FALSE(schedule.pass(wait));  // no change, no check

    fired = true;
    EXPECT_FALSE(schedule.pass(wait));
    // The change is seen at 60000 ms; at +kHotspotSettleMs pass is still false, and one more
    // millisecond makes it true.
    clock.advance(platform::Millis(kHotspotSettleMs));
    EXPECT_FALSE(schedule.pass(wait));  // not more than 15000 ms yet
    clock.advance(platform::Millis(1));
    EXPECT_TRUE(schedule.pass(wait));
    EXPECT_FALSE(schedule.changePending());
}

TEST(HotspotFlag, NeedsSettingBuildAndServerConsent)
{
    // Every argument must agree: setting 1, build 14393 or higher (14392 fails), and server
    // consent true.
    EXPECT_TRUE(hotspotAllowed(1, 14393, true));
    EXPECT_FALSE(hotspotAllowed(0, 22000, true));
    EXPECT_FALSE(hotspotAllowed(1, 14392, true));
    EXPECT_FALSE(hotspotAllowed(1, 22000, false));
}

}  // namespace
}  // namespace vt
