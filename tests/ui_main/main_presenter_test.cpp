// The main window's rules without widgets: the connect button and the state
// display, the reactions to the connection's and the heartbeat's messages,
// the end of a connection and the restart after a leave. The window is a
// recording port, the connection work recorded services, the settings a
// memory hive.
#include <gtest/gtest.h>

#include <map>

#include "connection/connect_status.h"
#include "core/settings_store.h"
#include "core/string_table.h"
#include "session/heartbeat.h"
#include "session/heartbeat_state.h"
#include "session/logout.h"
#include "tests/support/memory_hive.h"
#include "tests/support/recording_window.h"
#include "ui/dialogs/upgrade_presenter.h"
#include "ui/main/main_presenter.h"

using namespace vt;
using namespace vt::ui;

namespace {

// Stands in for the main window by storing every call in public fields that a case reads
// afterwards. The answers to the window's questions come from fields a case sets before the call:
// confirmStop and confirmSwitchAccount return answerOk, showNotice returns noticeShowable and
// passwordNoticeOpen returns passwordNotice.
class RecordingPort final : public MainWindowPort {
public:
    // Only the latest look is kept, so look() always reports the most recent render.
    void render(const MainLook& look) override { look_ = look; }
    void showPrompt(const std::string& text, int kind) override { prompts.push_back({text, kind}); }
    void closePrompt() override { ++closedPrompts; }
    // Compares only the last prompt pushed. closePrompt does not remove entries, so a closed
    // prompt still counts as showing if it was the last one shown.
    bool promptShows(const std::string& text) const override
    {
        return !prompts.empty() && prompts.back().first == text;
    }
    // A timer is an entry from id to period. Starting the same id again overwrites its period, and
    // stopTimer erases it, so count(id) tells whether a timer runs.
    void startTimer(int id, int periodMs) override { timers[id] = periodMs; }
    void stopTimer(int id) override { timers.erase(id); }
    bool timerRunning(int id) const override { return timers.count(id) != 0; }
    void showRates(const RateDisplay& shown) override { rates = shown; }
    void showNoRates() override { rates.reset(); }
    // The start time is ignored: the chronometer is only a flag that stopChronometer clears.
    void startChronometer(int64_t) override { chronometer = true; }
    void stopChronometer() override { chronometer = false; }
    void setTray(const TrayLook& look) override { tray = look; }
    void showBalloon(const std::string& text) override { balloons.push_back(text); }
    void hideBalloon() override {}
    void removeTray() override { trayRemoved = true; }
    // Records which form of the stop question was asked, so a case can tell that the tray's quit
    // asked nothing while the connect button asked form 0.
    bool confirmStop(int form) override
    {
        stopForms.push_back(form);
        return answerOk;
    }
    bool confirmSwitchAccount() override { return answerOk; }
    void dismissPrompts() override { ++dismissed; }
    void showPasswordChanged() override { ++passwordChanged; }
    void showPasswordResetDone() override { ++resetDone; }
    // The flag of every notice asked for is recorded even when noticeShowable is false. That lets
    // a case play a notice that can no longer be shown and expect the presenter's error prompt in
    // its place.
    bool showNotice(int flag) override
    {
        notices.push_back(flag);
        return noticeShowable;
    }
    void showCheckResult(uint32_t flags) override { checkResult = flags; }
    void closeCheckResult() override { checkResult.reset(); }
    bool passwordNoticeOpen() const override { return passwordNotice; }
    void insertLogRecord(const std::string& record) override { records.push_back(record); }
    void logPageOpened() override { ++logPageOpenings; }
    void bringToFront() override { ++broughtToFront; }
    void hideToTray() override { hidden = true; }
    void closeWindow() override { closed = true; }

    const MainLook& look() const { return look_; }
    // Unlike promptShows, this searches every prompt recorded, matching both the numbered text and
    // the kind. A case that checks for a prompt's absence must clear prompts first, or an earlier
    // prompt still matches.
    bool prompted(uint32_t number, int kind) const
    {
        for (const auto& [text, shownKind] : prompts)
            if (text == NumberedText(number) && shownKind == kind)
                return true;
        return false;
    }

    // Each prompt as text and kind, in the order shown; only the cases clear it.
    std::vector<std::pair<std::string, int>> prompts;
    int closedPrompts = 0;
    std::map<int, int> timers;
    std::optional<RateDisplay> rates;
    bool chronometer = false;
    TrayLook tray;
    std::vector<std::string> balloons;
    bool trayRemoved = false;
    std::vector<int> stopForms;
    // Every confirmation is accepted unless a case sets this to false.
    bool answerOk = true;
    int dismissed = 0;
    int passwordChanged = 0;
    int resetDone = 0;
    std::vector<int> notices;
    // When false, showNotice reports that the notice could not be shown.
    bool noticeShowable = true;
    std::optional<uint32_t> checkResult;
    bool passwordNotice = false;
    std::vector<std::string> records;
    int logPageOpenings = 0;
    int broughtToFront = 0;
    bool hidden = false;
    bool closed = false;

private:
    MainLook look_;
};

// What the presenter asked of the connection work.
struct Recorded {
    // Each successful startConnect appends its reason here. A failed start appends nothing.
    std::vector<int32_t> connects;     // connect reasons
    std::vector<int32_t> disconnects;  // disconnect reasons
    // The reason of each leave request together with the presenter's state when it was made.
    std::vector<std::pair<int32_t, MainState>> leaves;
    int heartbeats = 0;
    int stops = 0;
    int releases = 0;
    int noticeQueries = 0;
    int activations = 0;
    int counterClears = 0;
    int startupDiagnoses = 0;
    // Stays empty until relaunchAfterClose is called, and then holds that call's arguments. Cases
    // reset it to tell "no restart" from a restart with no arguments.
    std::optional<std::vector<std::string>> relaunch;
    std::vector<uint32_t> presented;
    // When false, startConnect reports error 8 and returns false, which plays a connection worker
    // that cannot start.
    bool workerStarts = true;
    // The answers the services give for the mode, the link failures and the mode switch time. They
    // are read at call time, so setting them between calls changes what the presenter sees next.
    ConnectionMode mode = ConnectionMode::Datapath;
    int32_t linkFailures = 0;
    // -1 by default. The mode switch case shows that -1 disconnects at once, while 30 first starts
    // a 30000 ms timer.
    int32_t switchSeconds = -1;
};

// Each case gets a memory hive as the settings store, a recording port, and a presenter whose
// services write into recorded_. Cases that need other services build their own presenter over
// their own port but often share recorded_, so counts in recorded_ can come from either presenter.
class MainPresenterTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        // The strings must be loaded before initialise, because the texts compared through
        // NumberedText and NumberedTextFormat come from these tables.
        loadStringTables(std::filesystem::path(VT_SOURCE_DIR) / "res" / "strings");
        // After this the first case expects the disconnected look, the disconnected tray icon and
        // a 1000 ms start timer, and no connect has been requested yet.
        presenter_.initialise();
    }

    // The lambdas capture this and read recorded_ when they are called. So a case that assigns
    // recorded_ = Recorded{} also resets the mode, failures and switch seconds that later calls
    // see.
    MainServices services()
    {
        MainServices s;
        // A refused start sets error 8 and returns false before recording, so connects only lists
        // attempts that actually began.
        s.startConnect = [this](int32_t reason, uint32_t& error) {
            if (!recorded_.workerStarts) {
                error = 8;
                return false;
            }
            recorded_.connects.push_back(reason);
            return true;
        };
        // Counts each heartbeat start and always succeeds without touching the error code. The
        // comma operator makes the lambda return true.
        s.startHeartbeat = [this](uint32_t&) { return ++recorded_.heartbeats, true; };
        s.stopConnectAttempt = [this] { ++recorded_.stops; };
        s.disconnect = [this](int32_t reason) { recorded_.disconnects.push_back(reason); };
        s.leave = [this](int32_t reason, MainState state) { recorded_.leaves.push_back({reason, state}); };
        s.mode = [this] { return recorded_.mode; };
        s.modeSwitchSeconds = [this] { return recorded_.switchSeconds; };
        s.linkFailures = [this] { return recorded_.linkFailures; };
        s.releaseSession = [this] { ++recorded_.releases; };
        s.relaunchAfterClose = [this](const std::vector<std::string>& arguments) { recorded_.relaunch = arguments; };
        // A fixed name, which the restart table expects after "-name" in the arguments for reason
        // 6.
        s.missingProcessName = [] { return std::string("my agent"); };
        s.queryNotice = [this] { ++recorded_.noticeQueries; };
        s.activated = [this] { ++recorded_.activations; };
        s.clearReconnectCounters = [this] { ++recorded_.counterClears; };
        s.startupDiagnosis = [this] { ++recorded_.startupDiagnoses; };
        return s;
    }

    // Connected again, from whatever state a case left.
    void reachConnected()
    {
        // Ending a teardown with reason 4 first settles the state at Disconnected without a new
        // attempt, as the end-of-connection table shows.
        if (presenter_.state() == MainState::Reconnecting)
            presenter_.onConnectionEnded(4);
        // From Connecting (for example after a retry) the connect command is skipped and only the
        // connected report is sent.
        if (presenter_.state() == MainState::Disconnected)
            presenter_.onConnectCommand();
        presenter_.onConnectionStatus(status::kConnected, {});
        // An ASSERT in a void helper returns only from the helper. The calling case goes on, but
        // gtest marks it as failed.
        ASSERT_EQ(presenter_.state(), MainState::Connected);
    }

    // Assumes the presenter is Disconnected. Calling it while Connecting would press the button a
    // second time, which asks whether to stop.
    void connectNow()
    {
        presenter_.onConnectCommand();
        presenter_.onConnectionStatus(status::kConnected, {});
        ASSERT_EQ(presenter_.state(), MainState::Connected);
    }

    // hive_ is declared before scopedHive_ because members are built in declaration order and
    // scopedHive_ takes hive_. For the same reason port_ and recorded_ precede presenter_, which
    // is given the port and services capturing recorded_.
    test::MemoryHive hive_;
    test::ScopedHive scopedHive_{hive_};
    RecordingPort port_;
    Recorded recorded_;
    MainPresenter presenter_{port_, services()};
};

TEST_F(MainPresenterTest, StartsDisconnectedAndConnectsOneSecondAfterItIsShown)
{
    EXPECT_EQ(port_.look().state, MainState::Disconnected);
    // The button shows text 176 while disconnected. The case then expects 177 while connecting and
    // 200 once connected.
    EXPECT_EQ(port_.look().buttonString, 176u);
    EXPECT_EQ(port_.tray.icon, kIconDisconnected);
    EXPECT_EQ(port_.tray.tooltip, "KVT PEXLIN " + NumberedText(266));
    ASSERT_EQ(port_.timers.count(kTimerStart), 1u);
    EXPECT_EQ(port_.timers[kTimerStart], 1000);

    // The start timer starts the first attempt with connect reason 0. It also starts the 40000 ms
    // slow-connect timer and the 400 ms animation, and stops itself.
    presenter_.onTimer(kTimerStart);
    EXPECT_EQ(recorded_.connects, std::vector<int32_t>{0});
    EXPECT_EQ(port_.look().state, MainState::Connecting);
    EXPECT_EQ(port_.look().buttonString, 177u);
    EXPECT_EQ(port_.timers[kTimerSlowConnect], 40000);
    EXPECT_EQ(port_.timers[kTimerAnimate], 400);
    EXPECT_EQ(port_.timers.count(kTimerStart), 0u);

    // Connecting stops both attempt timers, starts the heartbeat once and shows zero rates with
    // the chronometer. It also writes -1 to "ErrorHasFix", shows the success prompt formatted with
    // the product name, and sets the shared connection state to 1.
    presenter_.onConnectionStatus(status::kConnected, {});
    EXPECT_EQ(port_.look().state, MainState::Connected);
    EXPECT_EQ(port_.look().buttonString, 200u);
    EXPECT_TRUE(port_.look().clockShown);
    EXPECT_TRUE(port_.chronometer);
    EXPECT_EQ(port_.rates, zeroRates());
    EXPECT_EQ(port_.timers.count(kTimerSlowConnect), 0u);
    EXPECT_EQ(port_.timers.count(kTimerAnimate), 0u);
    EXPECT_EQ(recorded_.heartbeats, 1);
    EXPECT_EQ(port_.tray.icon, kIconConnected);
    EXPECT_EQ(settings().readInt("ErrorHasFix", 0), -1);
    ASSERT_FALSE(port_.prompts.empty());
    EXPECT_EQ(port_.prompts.back(), std::make_pair(NumberedTextFormat(1351, "KVT PEXLIN"), kPromptSuccess));
    EXPECT_EQ(mainConnectionState().load(), 1);

    // A late report of the same attempt changes nothing.
    presenter_.onConnectionStatus(status::kConnected, {});
    EXPECT_EQ(recorded_.heartbeats, 1);
}

TEST_F(MainPresenterTest, AWorkerThatCannotStartShowsWhyAndLeavesTheStateDisconnected)
{
    recorded_.workerStarts = false;
    presenter_.onConnectCommand();
    // The failure appears as error prompt 1256. No attempt timers start, because the state never
    // left Disconnected.
    EXPECT_TRUE(port_.prompted(1256, kPromptError));
    EXPECT_EQ(port_.look().state, MainState::Disconnected);
    EXPECT_EQ(port_.timers.count(kTimerSlowConnect), 0u);
    EXPECT_EQ(port_.timers.count(kTimerAnimate), 0u);
}

TEST_F(MainPresenterTest, TheConnectButtonAsksBeforeItEndsAConnectionOrAnAttempt)
{
    // Connecting: OK leaves the attempt (reason 5, only the attempt is cancelled).
    presenter_.onConnectCommand();
    // A second press while connecting asks the stop question with form 0. OK then leaves with
    // reason 5 in state Connecting and stops the attempt once.
    presenter_.onConnectCommand();
    EXPECT_EQ(port_.stopForms, std::vector<int>{0});
    ASSERT_EQ(recorded_.leaves.size(), 1u);
    EXPECT_EQ(recorded_.leaves[0].first, 5);
    EXPECT_EQ(recorded_.leaves[0].second, MainState::Connecting);
    EXPECT_EQ(recorded_.stops, 1);
    EXPECT_FALSE(presenter_.leaving()) << "a cancelled attempt keeps the window";
    // The cancelled attempt still reports its end, and reason 4 brings the window back to
    // Disconnected.
    presenter_.onConnectionEnded(4);
    EXPECT_EQ(port_.look().state, MainState::Disconnected);

    connectNow();
    // Refusing the stop question keeps the connection: no disconnect is requested and the look
    // stays Connected.
    port_.answerOk = false;
    presenter_.onConnectCommand();
    EXPECT_TRUE(recorded_.disconnects.empty());
    EXPECT_EQ(port_.look().state, MainState::Connected);

    port_.answerOk = true;
    presenter_.onConnectCommand();
    EXPECT_EQ(recorded_.disconnects, std::vector<int32_t>{0});
    EXPECT_EQ(port_.look().state, MainState::Reconnecting);
    presenter_.onConnectCommand();  // nothing while the teardown runs
    EXPECT_EQ(recorded_.disconnects.size(), 1u);
    presenter_.onConnectionEnded(0);
    EXPECT_EQ(port_.look().state, MainState::Disconnected);
    EXPECT_FALSE(port_.rates.has_value());
    EXPECT_FALSE(port_.chronometer);
    EXPECT_EQ(port_.tray.icon, kIconDisconnected);
    // Two connects in all: the attempt cancelled first and the one from connectNow. The end with
    // reason 0 started none.
    EXPECT_EQ(recorded_.connects.size(), 2u) << "no new attempt after the user's disconnect";
}

TEST_F(MainPresenterTest, ALostLinkReconnectsUntilItFailedMoreThanTwice)
{
    struct Case {
        ConnectionMode mode;
        int32_t failures;
        int32_t reason;
        uint32_t text;  // 0: none
    };
    // Three failures end the session with disconnect reason 5, and Datapath and Vcpe each show
    // their own error text while Detect shows none. Two failures disconnect with reason 2, show
    // one balloon, and the end starts a second connect.
    const Case cases[] = {
        {ConnectionMode::Datapath, 3, 5, 1436},
        {ConnectionMode::Vcpe, 3, 5, 1592},
        {ConnectionMode::Detect, 3, 5, 0},
        {ConnectionMode::Datapath, 2, 2, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << "mode " << static_cast<int>(c.mode) << ", failures " << c.failures);
        // The same presenter_ runs through all cases, so reachConnected drives it from whatever
        // state the case before left. Only the records are reset.
        recorded_ = Recorded{};
        port_.prompts.clear();
        port_.balloons.clear();
        recorded_.mode = c.mode;
        recorded_.linkFailures = c.failures;
        reachConnected();
        // Cleared again so the success prompt of reachConnected does not satisfy or spoil the
        // checks below.
        port_.prompts.clear();
        presenter_.onHeartbeatEvent(heartbeat_event::kLinkLost, {}, 0);
        EXPECT_EQ(recorded_.disconnects, std::vector<int32_t>{c.reason});
        if (c.text != 0) {
            EXPECT_TRUE(port_.prompted(c.text, kPromptError));
        } else {
            EXPECT_TRUE(port_.prompts.empty() || c.reason == 2);
        }
        EXPECT_EQ(port_.balloons.size(), c.reason == 2 ? 1u : 0u);
        presenter_.onConnectionEnded(c.reason);
        // Worked count for the last case: reachConnected from Disconnected records one connect and
        // the end with reason 2 records a second, giving 2. A reason 5 end leaves it at 1.
        EXPECT_EQ(recorded_.connects.size(), c.reason == 2 ? 2u : 1u);
    }
}

// A long day: the link goes five times in one process, each time after the
// heartbeat counted a failure of the link. The window resets the counter
// once it has acted (through the real session's services), so every loss
// is followed by a reconnect instead of the end after the third.
TEST_F(MainPresenterTest, EveryLostLinkOfALongSessionReconnects)
{
    // The heartbeat state is shared by the whole process, so it is reset before and after this
    // case to keep counts from leaking between cases.
    heartbeatState().resetForTests();
    auto window = std::make_shared<test::RecordingWindow>();
    // Only the link-failure count, its reset and the sleep mark come from the real session
    // services. Everything else stays recorded so the connects and disconnects can be counted.
    const MainServices real = MainServices::real(window);
    MainServices s = services();
    s.linkFailures = real.linkFailures;
    s.resetLinkFailures = real.resetLinkFailures;
    s.clearSleepMark = real.clearSleepMark;
    // A second presenter on port_. The fixture's presenter_ stays idle, so the records here come
    // from this one.
    MainPresenter presenter(port_, s);
    presenter.initialise();
    presenter.onConnectCommand();
    presenter.onConnectionStatus(status::kConnected, {});
    for (int loss = 1; loss <= 5; ++loss) {
        SCOPED_TRACE(testing::Message() << "loss " << loss);
        ASSERT_EQ(presenter.state(), MainState::Connected);
        // One failure counted before each loss stays under the limit of three. The presenter then
        // disconnects for a link failure and resets the counter to 0 through the real reset, so
        // the next loss starts from zero again.
        ++heartbeatState().linkFailures;  // the run's first failed counter query
        presenter.onHeartbeatEvent(heartbeat_event::kLinkLost, {}, 0);
        EXPECT_EQ(recorded_.disconnects.back(), static_cast<int32_t>(DisconnectReason::LinkFailure));
        EXPECT_EQ(heartbeatState().linkFailures.load(), 0);
        presenter.onConnectionEnded(static_cast<int32_t>(DisconnectReason::LinkFailure));
        // Worked count: the first connect plus one reconnect per loss, so loss 3 expects 4
        // connects.
        EXPECT_EQ(recorded_.connects.size(), static_cast<size_t>(loss + 1));
        presenter.onConnectionStatus(status::kConnected, {});
    }
    EXPECT_FALSE(port_.prompted(1436, kPromptError));

    // Three failures counted before one loss still end the session, and the
    // counter starts again after it.
    heartbeatState().linkFailures = 3;
    presenter.onHeartbeatEvent(heartbeat_event::kLinkLost, {}, 0);
    EXPECT_EQ(recorded_.disconnects.back(), static_cast<int32_t>(DisconnectReason::Final));
    EXPECT_TRUE(port_.prompted(1436, kPromptError));
    EXPECT_EQ(heartbeatState().linkFailures.load(), 0);
    presenter.onConnectionEnded(static_cast<int32_t>(DisconnectReason::Final));
    EXPECT_EQ(presenter.state(), MainState::Disconnected);

    // A new connect forgets the sleep's stopped datapath and the hotspot.
    heartbeatState().datapathStoppedForSleep = true;
    // kHotspotActive turns on the hotspot mark, which the next connect command is expected to
    // clear together with the sleep mark.
    presenter.onHotspot(kHotspotActive);
    ASSERT_TRUE(presenter.hotspotActive());
    presenter.onConnectCommand();
    EXPECT_FALSE(heartbeatState().datapathStoppedForSleep.load());
    EXPECT_FALSE(presenter.hotspotActive());
    // Releases the real session services that this case used.
    real.releaseSession();
    heartbeatState().resetForTests();
}

TEST_F(MainPresenterTest, TheEndOfAConnectionDecidesTheNextAttempt)
{
    struct Case {
        int64_t reason;
        std::vector<int32_t> nextAttempt;  // connect reasons of a new attempt
        bool interruptedShown;
    };
    // Worked rows: reasons 1 and 2 start a new attempt with connect reason 0, 6 with reason 1 and
    // 8 with reason 2. Only 2 and 8 show warning 287. Reasons 0, 4, 5 and 7 end at Disconnected,
    // and the unlisted 99 leaves the state at Connected.
    const Case cases[] = {
        {0, {}, false}, {1, {0}, false}, {2, {0}, true}, {4, {}, false}, {5, {}, false},
        {6, {1}, false}, {7, {}, false}, {8, {2}, true}, {99, {}, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << "reason " << c.reason);
        // reachConnected brings each case back to Connected. After a row that started a new
        // attempt, it only sends the connected report.
        reachConnected();
        // Cleared after reaching the connection so only the attempt started by this end is
        // compared.
        recorded_.connects.clear();
        port_.prompts.clear();
        presenter_.onConnectionEnded(c.reason);
        EXPECT_EQ(recorded_.connects, c.nextAttempt);
        EXPECT_EQ(port_.prompted(287, kPromptWarning), c.interruptedShown);
        if (c.reason == 99) {
            EXPECT_EQ(presenter_.state(), MainState::Connected);
        } else {
            EXPECT_EQ(presenter_.state(), c.nextAttempt.empty() ? MainState::Disconnected : MainState::Connecting);
        }
    }
}

// The retry counters make the first failure of a series a silent retry: only
// the start, the connect button and a connection that succeeded begin a new
// series; the attempts that follow the end of a connection keep them.
TEST_F(MainPresenterTest, OnlyANewSeriesClearsTheRetryCounters)
{
    // The start timer runs the startup diagnosis, connects with reason 0 and clears the retry
    // counters once.
    presenter_.onTimer(kTimerStart);
    EXPECT_EQ(recorded_.startupDiagnoses, 1);
    EXPECT_EQ(recorded_.connects, std::vector<int32_t>{0});
    EXPECT_EQ(recorded_.counterClears, 1);
    presenter_.onConnectionEnded(1);  // the first failure, retried silently
    // Ending with 1 retries with connect reason 0 and ending with 6 retries with 1. Neither retry
    // clears the counters again, so the count stays at 1.
    presenter_.onConnectionEnded(6);
    EXPECT_EQ(recorded_.connects, (std::vector<int32_t>{0, 0, 1}));
    EXPECT_EQ(recorded_.counterClears, 1);

    presenter_.onConnectionStatus(status::kConnected, {});
    EXPECT_EQ(recorded_.counterClears, 2);
    presenter_.onConnectionEnded(2);  // the link was lost: a new attempt
    EXPECT_EQ(recorded_.counterClears, 2);
    // Reason 5 ends at Disconnected, so the next connect command starts a new series and clears
    // the counters a third time.
    presenter_.onConnectionEnded(5);
    presenter_.onConnectCommand();
    EXPECT_EQ(recorded_.counterClears, 3);
}

// The check before a connect (the L2TP registry and its repair offer) can
// stop the connect button and the start alike.
TEST_F(MainPresenterTest, TheCheckBeforeAConnectCanStopIt)
{
    MainServices s = services();
    bool allow = false;
    int checks = 0;
    // The comma operator counts the call and then returns the current value of allow, which the
    // case flips between calls.
    s.checkBeforeConnect = [&] { return ++checks, allow; };
    // Its own port, so the fixture's presenter_ is untouched. The connects still land in the
    // shared recorded_.
    RecordingPort port;
    MainPresenter presenter(port, s);
    presenter.initialise();
    presenter.onTimer(kTimerStart);
    presenter.onConnectCommand();
    // Both the start timer and the button consulted the check, and both were refused, so no
    // connect was recorded.
    EXPECT_EQ(checks, 2);
    EXPECT_TRUE(recorded_.connects.empty());
    EXPECT_EQ(presenter.state(), MainState::Disconnected);
    allow = true;
    presenter.onConnectCommand();
    EXPECT_EQ(recorded_.connects, std::vector<int32_t>{0});
    // Only a connect from state 0 is checked.
    presenter.onConnectionEnded(1);
    EXPECT_EQ(checks, 3);
}

TEST_F(MainPresenterTest, AModeSwitchAtTheTimeLimitReconnectsWithoutTheInterruptionText)
{
    connectNow();
    recorded_.switchSeconds = -1;
    // With no switch time the switch happens at once: warning 406 and a disconnect with reason 8.
    presenter_.onHeartbeatEvent(heartbeat_event::kModeSwitch, {}, 0);
    EXPECT_TRUE(port_.prompted(406, kPromptWarning));
    EXPECT_EQ(recorded_.disconnects, std::vector<int32_t>{8});
    port_.prompts.clear();
    // After a mode switch the end with reason 8 reconnects with connect reason 2 without warning
    // 287, which the end-of-connection table shows for a plain reason 8.
    presenter_.onConnectionEnded(8);
    EXPECT_FALSE(port_.prompted(287, kPromptWarning));
    EXPECT_EQ(recorded_.connects.back(), 2);

    // With a switch time the timer waits first; hotspot sharing keeps the connection.
    presenter_.onConnectionStatus(status::kConnected, {});
    recorded_.switchSeconds = 30;
    presenter_.onHeartbeatEvent(heartbeat_event::kModeSwitch, {}, 0);
    EXPECT_EQ(port_.timers[kTimerModeSwitch], 30000);
    // While the hotspot is active the switch timer's expiry requests no disconnect, so the count
    // stays at 1.
    presenter_.onHotspot(kHotspotActive);
    presenter_.onTimer(kTimerModeSwitch);
    EXPECT_EQ(recorded_.disconnects.size(), 1u);
    presenter_.onHotspot(5);
    presenter_.onHeartbeatEvent(heartbeat_event::kModeSwitch, {}, 0);
    // After hotspot value 5 a new switch event starts the timer again, and the switch's end event
    // stops it.
    presenter_.onHeartbeatEvent(heartbeat_event::kModeSwitchEnd, {}, 0);
    EXPECT_EQ(port_.timers.count(kTimerModeSwitch), 0u);
}

TEST_F(MainPresenterTest, TheServerActionsReachTheWindow)
{
    connectNow();
    // The last argument, 1, goes with the server's reconnect. The presenter shows warning 1483,
    // disconnects with reason 6 and shows the Reconnecting look.
    presenter_.onHeartbeatEvent(heartbeat_event::kReconnect, {}, 1);
    EXPECT_TRUE(port_.prompted(1483, kPromptWarning));
    EXPECT_EQ(recorded_.disconnects, std::vector<int32_t>{6});
    EXPECT_EQ(port_.look().state, MainState::Reconnecting);
    presenter_.onConnectionEnded(6);
    EXPECT_EQ(recorded_.connects.back(), 1) << "the server's reconnect is sent as such";

    presenter_.onConnectionStatus(status::kConnected, {});
    // The server ending the session shows error 1483's sibling prompt 335 and disconnects with
    // reason 7.
    presenter_.onHeartbeatEvent(heartbeat_event::kSessionEnded, {}, 0);
    EXPECT_TRUE(port_.prompted(335, kPromptError));
    EXPECT_EQ(recorded_.disconnects.back(), 7);

    // An event the window does not know changes nothing.
    const MainLook before = port_.look();
    const size_t prompts = port_.prompts.size();
    // An event number the presenter does not handle must leave both the look and the prompt count
    // as they were.
    presenter_.onHeartbeatEvent(77, {}, 0);
    EXPECT_EQ(port_.look(), before);
    EXPECT_EQ(port_.prompts.size(), prompts);
}

TEST_F(MainPresenterTest, RatesAndTheLinkProblemMark)
{
    int64_t now = 1'000'000;
    // now is captured by reference, so each advance of now is what the presenter reads as the
    // current time.
    presenter_.setClockForTests([&now] { return now; });
    connectNow();
    presenter_.onHeartbeatEvent(heartbeat_event::kTraffic, "1000,2000", 0);
    now += 1000;
    // The rate comes from the difference of the first counters between the two reports, over the
    // 1000 ms the clock advanced.
    presenter_.onHeartbeatEvent(heartbeat_event::kTraffic, "126000,252000", 0);
    ASSERT_TRUE(port_.rates.has_value());
    EXPECT_EQ(port_.rates->first.value, "125.0");  // 125 000 bytes = 1 Mbit, smoothed by 1/8
    EXPECT_EQ(port_.rates->first.unit, "Kbps");

    // A tunnel that is not up sets the link problem mark, shows warning 1382, starts the 400 ms
    // link-problem timer and resets the rates to zero.
    presenter_.onHeartbeatEvent(heartbeat_event::kTunnelNotUp, {}, 0);
    EXPECT_TRUE(presenter_.linkProblem());
    EXPECT_TRUE(port_.prompted(1382, kPromptWarning));
    EXPECT_EQ(port_.timers[kTimerLinkProblem], 400);
    EXPECT_EQ(port_.rates, zeroRates());
    // A tick of the link-problem timer shows the disconnected tray icon.
    presenter_.onTimer(kTimerLinkProblem);
    EXPECT_EQ(port_.tray.icon, kIconDisconnected);
    // A second report while the mark is set adds no balloon, so one balloon remains.
    presenter_.onHeartbeatEvent(heartbeat_event::kTunnelNotUp, {}, 0);  // once only
    EXPECT_EQ(port_.balloons.size(), 1u);

    now += 1000;
    // Traffic after the problem clears the mark, stops its timer and restores the connected icon.
    presenter_.onHeartbeatEvent(heartbeat_event::kTraffic, "126000,252000", 0);
    EXPECT_FALSE(presenter_.linkProblem());
    EXPECT_EQ(port_.timers.count(kTimerLinkProblem), 0u);
    EXPECT_EQ(port_.tray.icon, kIconConnected);
}

TEST_F(MainPresenterTest, PagesAndTheAboutButton)
{
    // Opening the log page also hides the about button and reports the opening once.
    presenter_.onPage(kPageLog);
    EXPECT_EQ(port_.look().page, kPageLog);
    EXPECT_FALSE(port_.look().aboutShown);
    EXPECT_EQ(port_.logPageOpenings, 1);
    presenter_.onPage(kPageLog);
    EXPECT_EQ(port_.logPageOpenings, 1) << "only a page change cleans the timeline";
    presenter_.onPage(kPageAbout);
    // The about page is refused from the log page, so the look stays on the log page.
    EXPECT_EQ(port_.look().page, kPageLog) << "the about page is reached from page 0 only";
    presenter_.onPage(kPageStatus);
    EXPECT_TRUE(port_.look().aboutShown);
    presenter_.onPage(kPageAbout);
    EXPECT_EQ(port_.look().page, kPageAbout);
    // The three page changes each close prompts, so at least three closings are recorded.
    EXPECT_GE(port_.closedPrompts, 3);

    // The caption's close only hides the window. No leave is requested.
    presenter_.onCloseCaption();
    EXPECT_TRUE(port_.hidden);
    EXPECT_TRUE(recorded_.leaves.empty()) << "closing only hides the window";
    presenter_.onTrayRestore();
    EXPECT_EQ(port_.broughtToFront, 1);
}

TEST_F(MainPresenterTest, LeavingAndTheRestartWithItsSwitches)
{
    connectNow();
    // A stored password that the restart is expected to empty.
    ASSERT_TRUE(settings().writeString("Password", "kept"));
    // Switching the account asks nothing here and leaves with reason 1 in state Connected. It
    // disables the button and dismisses the open prompts.
    presenter_.onSwitchAccount();
    ASSERT_EQ(recorded_.leaves.size(), 1u);
    EXPECT_EQ(recorded_.leaves[0], std::make_pair(int32_t{1}, MainState::Connected));
    EXPECT_TRUE(presenter_.leaving());
    EXPECT_FALSE(port_.look().buttonEnabled);
    EXPECT_GE(port_.dismissed, 1);
    presenter_.onConnectCommand();  // ignored during a leave
    // While leaving, neither the connect button nor a second account switch adds a leave.
    presenter_.onSwitchAccount();
    EXPECT_EQ(recorded_.leaves.size(), 1u);

    // Restarting after reason 1 releases the session, removes the tray, closes the window,
    // relaunches with "-logout" and empties "Password".
    presenter_.onLeaveRestart(1);
    EXPECT_EQ(recorded_.releases, 1);
    EXPECT_TRUE(port_.trayRemoved);
    EXPECT_TRUE(port_.closed);
    ASSERT_TRUE(recorded_.relaunch.has_value());
    EXPECT_EQ(*recorded_.relaunch, std::vector<std::string>{"-logout"});
    EXPECT_EQ(settings().readString("Password", "x"), "");
}

TEST_F(MainPresenterTest, TheTrayMenusQuitLeavesWithoutAskingAndTheWindowsCloseRequestLeavesToo)
{
    presenter_.onTrayQuit();
    ASSERT_EQ(recorded_.leaves.size(), 1u);
    // The tray's quit leaves with reason 0 without asking the stop question.
    EXPECT_EQ(recorded_.leaves[0].first, 0);
    EXPECT_TRUE(port_.stopForms.empty());

    RecordingPort port;
    // A fresh presenter, since the first one is already leaving. The window's close request leaves
    // with reason 3.
    MainPresenter closing(port, services());
    closing.initialise();
    closing.onCloseRequest();
    ASSERT_EQ(recorded_.leaves.size(), 2u);
    EXPECT_EQ(recorded_.leaves[1].first, 3);
}

TEST_F(MainPresenterTest, TheRestartTableByReason)
{
    struct Case {
        int64_t reason;
        std::optional<std::vector<std::string>> relaunch;
        bool closed;
    };
    // Reason 5 neither relaunches nor closes. Reason 6 relaunches with the missing process name
    // and reason 14 with "-kickoff". Reasons 0, 3 and the unlisted 40 close without a relaunch.
    const Case cases[] = {
        {0, std::nullopt, true},
        {3, std::nullopt, true},
        {5, std::nullopt, false},
        {6, std::vector<std::string>{"-logout", "-noprocess", "-name", "my agent"}, true},
        {14, std::vector<std::string>{"-logout", "-kickoff"}, true},
        {40, std::nullopt, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.reason);
        // The same presenter_ runs all rows, so the relaunch record and the closed flag are reset
        // before each.
        recorded_.relaunch.reset();
        port_.closed = false;
        presenter_.onLeaveRestart(c.reason);
        EXPECT_EQ(recorded_.relaunch, c.relaunch);
        EXPECT_EQ(port_.closed, c.closed);
    }
}

TEST_F(MainPresenterTest, RefusalsAndFailuresOfAConnect)
{
    presenter_.onConnectCommand();
    // A refused token during the attempt leaves with reason 4.
    presenter_.onConnectionStatus(status::kRefusedToken, {});
    ASSERT_EQ(recorded_.leaves.size(), 1u);
    EXPECT_EQ(recorded_.leaves[0].first, 4);

    // The token refusal of a password change: prompts dismissed, then timer 1007.
    presenter_.onHeartbeatEvent(status::kRefusedChangePass, {}, 0);
    EXPECT_EQ(port_.timers[kTimerPasswordChanged], 100);
}

TEST_F(MainPresenterTest, AFailedConnectIsPresentedThroughItsSeam)
{
    presenter_.onConnectCommand();
    // With no failure seam set, the failure's own text is shown as an error prompt and the attempt
    // ends with disconnect reason 5.
    presenter_.onConnectionStatus(24548, "24548 The datapath did not start");
    ASSERT_EQ(port_.prompts.size(), 1u);
    EXPECT_EQ(port_.prompts[0], std::make_pair(std::string("24548 The datapath did not start"), kPromptError));
    EXPECT_EQ(recorded_.disconnects, std::vector<int32_t>{5});

    MainServices s = services();
    std::vector<ConnectionFailure> presented;
    // The seam receives the failure instead of the prompt and answers through the actions.
    // connectAgain(1) starts a new connect with reason 1.
    s.presentFailure = [&presented](const ConnectionFailure& failure, FailureActions& actions) {
        presented.push_back(failure);
        actions.connectAgain(1);
    };
    RecordingPort port;
    MainPresenter presenter(port, s);
    presenter.initialise();
    presenter.onConnectCommand();
    // Cleared so that only the connect started by the seam's answer is compared.
    recorded_.connects.clear();
    presenter.onConnectionStatus(24549, {});
    ASSERT_EQ(presented.size(), 1u);
    EXPECT_EQ(presented[0].code, 24549u);
    EXPECT_EQ(recorded_.connects, std::vector<int32_t>{1});
    EXPECT_TRUE(port.prompts.empty());
}

}  // namespace

namespace {

TEST_F(MainPresenterTest, NoticesDiagnosisOutcomesAndActivation)
{
    // A 502 asks for the notice; its answer shows it (flag 1), or 1631 when it has ended.
    presenter_.onActionResult(502);
    // A 502 from an action result and a 502 connection status each query the notice once, giving
    // 2.
    presenter_.onConnectionStatus(502, {});
    EXPECT_EQ(recorded_.noticeQueries, 2);
    presenter_.onActionResult(24530);
    presenter_.onConnectionStatus(24531, {});
    // The answer 24530 showed the notice with flag 1 and 24531 with flag 0.
    EXPECT_EQ(port_.notices, (std::vector<int>{1, 0}));
    port_.noticeShowable = false;
    // When the notice cannot be shown, error prompt 1631 appears instead.
    presenter_.onActionResult(24530);
    EXPECT_TRUE(port_.prompted(1631, kPromptError));

    // Diagnosis outcomes: the 401 refusals start their timers, other values the popup for 5 s.
    presenter_.onDiagnosisResult(39320);
    // This outcome starts the kicked-off timer at 100 ms.
    EXPECT_EQ(port_.timers[kTimerKickedOff], 100);
    // Any other value is shown as the check result and closed by a 5000 ms timer.
    presenter_.onDiagnosisResult(0x11);
    EXPECT_EQ(port_.checkResult, 0x11u);
    EXPECT_EQ(port_.timers[kTimerCheckResult], 5000);
    presenter_.onTimer(kTimerCheckResult);
    EXPECT_FALSE(port_.checkResult.has_value());
    port_.passwordNotice = true;
    // With a password notice already open, this outcome does not start the password-changed timer.
    presenter_.onDiagnosisResult(39321);
    EXPECT_EQ(port_.timers.count(kTimerPasswordChanged), 0u) << "a password notice is already open";

    // The dialler's watchdog: its expiry marks the dial and ends the attempt
    // as a time-out (24572, shown as a failure).
    int dialTimeouts = 0;
    MainServices withDial = services();
    withDial.dialTimedOut = [&dialTimeouts] { ++dialTimeouts; };
    RecordingPort port;
    MainPresenter dialling(port, withDial);
    dialling.initialise();
    dialling.onConnectCommand();
    // The watchdog starts a timer with the period it is given, 120000 ms.
    dialling.onDialWatchdog(120000);
    EXPECT_EQ(port.timers[kTimerDialWatchdog], 120000);
    // The expiry counts one dial time-out, stops the timer and ends the attempt with disconnect
    // reason 5. The fixture's presenter_ disconnected nothing, so reason 5 is the only entry.
    dialling.onTimer(kTimerDialWatchdog);
    EXPECT_EQ(dialTimeouts, 1);
    EXPECT_EQ(port.timers.count(kTimerDialWatchdog), 0u);
    EXPECT_EQ(recorded_.disconnects, std::vector<int32_t>{5});

    // Activation asks for the periodic notice query unless minimised.
    presenter_.onActivated(true);
    // Of the two activations, only one reaches the activated service.
    presenter_.onActivated(false);
    EXPECT_EQ(recorded_.activations, 1);
}

// The upgrade: checked at the start (unless "DisableUpgrade") and when the
// about page opens; around the dialog the window comes to the front, a
// forced upgrade first ends the connection, "later" on a forced upgrade
// logs out; a verified installer leaves with reason 2, no dialog opens
// during the leave, and its end hands the installer over.
TEST_F(MainPresenterTest, TheUpgradeChecksAndTheDialogStep)
{
    int checks = 0;
    MainServices s = services();
    s.checkUpgrade = [&] { ++checks; };
    for (const bool disabled : {true, false}) {
        SCOPED_TRACE(disabled);
        // Written to the memory hive before each presenter is built. The start timer then checks
        // for an upgrade once when the switch is 0 and never when it is 1.
        ASSERT_TRUE(settings().writeInt("DisableUpgrade", disabled ? 1 : 0));
        checks = 0;
        RecordingPort port;
        MainPresenter presenter(port, s);
        presenter.initialise();
        presenter.onTimer(kTimerStart);
        EXPECT_EQ(checks, disabled ? 0 : 1);
    }
    RecordingPort port;
    MainPresenter presenter(port, s);
    presenter.initialise();
    // Reset after initialise so only the about page's checks are counted.
    checks = 0;
    presenter.onPage(kPageAbout);
    EXPECT_EQ(checks, 1) << "opening the about page checks";
    presenter.onPage(kPageAbout);
    EXPECT_EQ(checks, 1) << "the page shown already";
    // Leaves the about page so that this presenter sits on the status page.
    presenter.onPage(kPageStatus);

    struct Case {
        bool force;
        bool connected;
        int choice;
        std::vector<int32_t> leaves;  // reasons, in order
    };
    // Rows: a forced upgrade while disconnected and put off logs out with reason 1. Connected, it
    // first leaves with 5 before the dialog, then 1 if put off. Accepted, only the 5 occurs. An
    // optional upgrade leaves nothing.
    const Case cases[] = {
        {false, true, kUpgradeLater, {}},
        {false, false, kUpgradeSkip, {}},
        {true, false, kUpgradeLater, {1}},
        {true, true, kUpgradeLater, {5, 1}},  // the connection ends before the dialog
        {true, true, kUpgradeAccept, {5}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(::testing::Message() << "force " << c.force << ", connected " << c.connected << ", choice "
                                          << c.choice);
        // A fresh record and presenter per row, so the leave reasons compared belong to this row
        // alone.
        recorded_ = Recorded{};
        RecordingPort stepPort;
        MainPresenter step(stepPort, services());
        step.initialise();
        if (c.connected) {
            step.onConnectCommand();
            step.onConnectionStatus(status::kConnected, {});
        }
        ASSERT_TRUE(step.upgradeDialogAllowed());
        // Before the dialog the window comes to the front exactly once, whatever the row.
        step.beforeUpgradeDialog(c.force);
        EXPECT_EQ(stepPort.broughtToFront, 1);
        step.onUpgradeChoice(c.choice, c.force);
        std::vector<int32_t> reasons;
        for (const auto& [reason, state] : recorded_.leaves)
            reasons.push_back(reason);
        EXPECT_EQ(reasons, c.leaves);
    }

    // Accepted and verified: the window leaves with reason 2 (no dialog from
    // then on); the end of the leave starts the installer, and the window
    // closes once it was handed over, without a restart.
    int installerStarts = 0;
    s.runInstaller = [&] { ++installerStarts; };
    RecordingPort installPort;
    MainPresenter installing(installPort, s);
    installing.initialise();
    installing.onConnectCommand();
    installing.onConnectionStatus(status::kConnected, {});
    recorded_ = Recorded{};
    // A verified installer leaves with reason 2 in state Connected, and from then on no upgrade
    // dialog is allowed.
    installing.onInstallerReady();
    ASSERT_EQ(recorded_.leaves.size(), 1u);
    EXPECT_EQ(recorded_.leaves[0], std::make_pair(int32_t{2}, MainState::Connected));
    EXPECT_FALSE(installing.upgradeDialogAllowed());
    installing.beforeUpgradeDialog(true);
    installing.onUpgradeChoice(kUpgradeLater, true);
    // During the leave, neither the dialog steps nor a second ready installer add a leave.
    installing.onInstallerReady();
    EXPECT_EQ(recorded_.leaves.size(), 1u) << "nothing more during the leave";
    // A hand-over before the restart neither starts the installer nor closes the window.
    installing.onInstallerStarted();
    EXPECT_FALSE(installPort.closed) << "handed over before the session ended";
    EXPECT_EQ(installerStarts, 0);
    // The restart with reason 2 starts the installer but waits for the hand-over before closing.
    installing.onLeaveRestart(2);
    EXPECT_EQ(installerStarts, 1);
    EXPECT_FALSE(installPort.closed) << "the window waits for the hand-over";
    // The hand-over after the restart closes the window without a relaunch.
    installing.onInstallerStarted();
    EXPECT_TRUE(installPort.closed);
    EXPECT_FALSE(recorded_.relaunch.has_value());

    // Not handed over: the program starts again at its login window.
    RecordingPort failPort;
    MainPresenter failing(failPort, s);
    failing.initialise();
    failing.onInstallerReady();
    failing.onLeaveRestart(2);
    EXPECT_EQ(installerStarts, 2);
    // A failed hand-over closes the window and relaunches with "-logout". recorded_ was last reset
    // before the installing presenter, so this relaunch is the only one recorded since.
    failing.onInstallerFailed();
    EXPECT_TRUE(failPort.closed);
    EXPECT_EQ(recorded_.relaunch, std::vector<std::string>{"-logout"});

    // Without the hand-over the window just goes.
    recorded_.relaunch.reset();
    // This presenter receives no hand-over. After a reason 2 restart it is expected to close at
    // once with no relaunch.
    presenter.onInstallerReady();
    presenter.onLeaveRestart(2);
    EXPECT_TRUE(port.closed);
    EXPECT_FALSE(recorded_.relaunch.has_value());
}

}  // namespace
