// The main window in the real program after a sign-in against orchsim, with
// the datapath simulator as the local datapath service (the profile's mode
// 0): the window connects by itself, the "Disconnect" and "Connect" buttons
// end and start the connection, the rates show traffic, a reconnect the
// server asks for in a heartbeat reply reaches the window and the
// connection comes back; the settings page's tick turns the start at login
// on and off (the autostart entry of the private home appears and goes); a
// program the connect reply's rule requires and that is missing ends the
// session, and the program starts again with a login window that names it.
#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

#include <unistd.h>

#include <algorithm>
#include <csignal>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <vector>

#include "tests/support/datapathd_process.h"
#include "tests/support/wait.h"
#include "tests/ui_atspi/client_desktop.h"
#include "tests/ui_atspi/notifier_watcher.h"

using namespace vt::test;

namespace {

const Wanted kMainWindowTitle{ATSPI_ROLE_DIALOG, "Veltrane"};
const Wanted kMainCustomerId{ATSPI_ROLE_TEXT, "Customer ID"};
const Wanted kMainContinue{ATSPI_ROLE_PUSH_BUTTON, "Continue"};
const Wanted kMainUserName{ATSPI_ROLE_TEXT, "User name"};
const Wanted kMainPassword{ATSPI_ROLE_PASSWORD_TEXT, "Password"};
const Wanted kMainLogin{ATSPI_ROLE_PUSH_BUTTON, "Login"};
const Wanted kConnectButton{ATSPI_ROLE_PUSH_BUTTON, "Connect"};
const Wanted kDisconnectButton{ATSPI_ROLE_PUSH_BUTTON, "Disconnect"};
const Wanted kStopOk{ATSPI_ROLE_PUSH_BUTTON, "OK"};
const Wanted kRateReceived{ATSPI_ROLE_LABEL, "Rate received ", true};
const Wanted kSettingsPage{ATSPI_ROLE_PUSH_BUTTON, "Settings"};
const Wanted kAutostartTick{ATSPI_ROLE_CHECK_BOX, "Start automatically", true};
const Wanted kDiagnosisHeader{ATSPI_ROLE_PUSH_BUTTON, "Network Diagnosis"};
const Wanted kDiagnosisStart{ATSPI_ROLE_PUSH_BUTTON, "Start"};
const Wanted kCheckResult{ATSPI_ROLE_LABEL, "Network Check"};
const Wanted kCloseCaption{ATSPI_ROLE_PUSH_BUTTON, "Close"};

constexpr std::chrono::seconds kSessionLimit{40};

class MainWindowOnDesktop : public testing::Test {
protected:
    void SetUp() override
    {
        // The customer's traffic filter list, which every connect downloads.
        ASSERT_TRUE(orchsim().patchScenario(R"({"customers":{"demo":{"filterList":{"siteTemplateId":"t1",
            "version":1,"ipSetMode":0,"whiteIpSet":["10.20.0.0/16"],"blackIpSet":[]}}}})"))
            << orchsim().lastError();
        ASSERT_TRUE(datapathd_.start({"--up-delay-ms", "20"})) << datapathd_.log();
        ASSERT_TRUE(client_.start());
        for (const auto& [wanted, text] : {std::pair{kMainCustomerId, "demo"}}) {
            Accessible box;
            ASSERT_TRUE(findShowing(app(), wanted, box));
            ASSERT_TRUE(typeText(box, text));
        }
        pressNamed(kMainContinue);
        for (const auto& [wanted, text] : {std::pair{kMainUserName, "alice"}, std::pair{kMainPassword, "Secret123"}}) {
            Accessible box;
            ASSERT_TRUE(findShowing(app(), wanted, box));
            ASSERT_TRUE(typeText(box, text));
        }
        pressNamed(kMainLogin);
        ASSERT_TRUE(findShowing(app(), kMainWindowTitle, window_)) << client_.output();
    }

    static OrchsimProcess& orchsim() { return desktopEnvironment().orchsim(); }
    const Accessible& app() const { return client_.application(); }

    void pressNamed(const Wanted& wanted, std::chrono::milliseconds limit = kWaitLimit)
    {
        Accessible button;
        ASSERT_TRUE(findShowing(app(), wanted, button, limit)) << wanted.name << "\n" << client_.output();
        ASSERT_TRUE(waitUntilEnabled(button)) << wanted.name;
        ASSERT_TRUE(press(button));
    }

    // The button's state in words: "Connect", "Connecting", "Disconnect".
    testing::AssertionResult stateShows(const Wanted& button)
    {
        Accessible found;
        return findShowing(window_, button, found, kSessionLimit);
    }

    // The received rate as the label names it ("Rate received 12.5 Kbps").
    double receivedRate()
    {
        Accessible label;
        if (!findShowing(window_, kRateReceived, label))
            return -1;
        const std::string name = label.name();
        return std::atof(name.substr(kRateReceived.name.size()).c_str());
    }

    // The disconnect button, then OK in its stop prompt.
    void disconnectByHand()
    {
        pressNamed(kDisconnectButton);
        pressNamed(kStopOk);
        ASSERT_TRUE(stateShows(kConnectButton)) << client_.output();
    }

    // Whether an object under `root` (shown or scrolled away) has `role` and
    // `part` in its name.
    static bool holds(const Accessible& root, AtspiRole role, const std::string& part)
    {
        if (root.role() == role && root.name().find(part) != std::string::npos)
            return true;
        for (const Accessible& child : root.children())
            if (holds(child, role, part))
                return true;
        return false;
    }

    size_t requestsTo(const std::string& path) { return orchsim().requestsUnder(path).size(); }
    // The diagnosis runs' announcements of a bundle to the log store.
    size_t uploadAnnouncements()
    {
        size_t count = 0;
        for (const auto& request : orchsim().requestsUnder("/"))
            count += request.target.find("/log/url") != std::string::npos ? 1 : 0;
        return count;
    }

    ClientOnDesktop client_;
    DatapathdProcess datapathd_{client_.home().runtimeFolder()};
    Accessible window_;
};

TEST_F(MainWindowOnDesktop, ConnectsShowsTrafficFollowsAServerReconnectAndDisconnects)
{
    // The window connects by itself a second after it opened.
    ASSERT_TRUE(stateShows(kDisconnectButton)) << client_.output();
    ASSERT_NO_FATAL_FAILURE(disconnectByHand());
    EXPECT_TRUE(eventually([&] { return requestsTo("/api/mobile/v2/disconnect") >= 1; }, kSessionLimit))
        << "the orchestrator was not told about the disconnect";

    // The person connects.
    const size_t connectsBefore = requestsTo("/api/mobile/v2/connect");
    pressNamed(kConnectButton);
    ASSERT_TRUE(stateShows(kDisconnectButton)) << client_.output();
    EXPECT_EQ(requestsTo("/api/mobile/v2/connect"), connectsBefore + 1);
    EXPECT_TRUE(eventually([&] { return receivedRate() > 0; }, kSessionLimit))
        << "the received rate stayed at " << receivedRate();

    // The server asks for a reconnect in a heartbeat reply.
    ASSERT_TRUE(orchsim().queueHeartbeats(R"({"customer":"demo"})",
                                          R"([{"actions":[{"action":4,"reason_en":"Gateway maintenance"}]}])"))
        << orchsim().lastError();
    // The window logged the server's reason and its own reaction, and both
    // records reached the log timeline.
    for (const char* record : {"Gateway maintenance", "The connection was interrupted. Reconnecting..."}) {
        EXPECT_TRUE(eventually([&] { return holds(window_, ATSPI_ROLE_LIST_ITEM, record); }, kSessionLimit))
            << record << "\n" << window_.describeTree();
    }
    EXPECT_TRUE(eventually([&] { return requestsTo("/api/mobile/v2/connect") >= connectsBefore + 2; },
                           kSessionLimit))
        << "no new connect after the server's reconnect";
    ASSERT_TRUE(stateShows(kDisconnectButton)) << client_.output();

    ASSERT_NO_FATAL_FAILURE(disconnectByHand());
    EXPECT_TRUE(eventually([&] { return datapathd_.stateValue("datapath") == "down"; }))
        << "the datapath still runs after the disconnect";
}

TEST_F(MainWindowOnDesktop, TheSettingsPageTurnsTheStartAtLoginOnAndOffAndRunsTheDiagnosis)
{
    const std::filesystem::path entry = client_.home().path() / "config" / "autostart" / "veltrane.desktop";
    ASSERT_FALSE(std::filesystem::exists(entry));
    pressNamed(kSettingsPage);
    Accessible tick;
    ASSERT_TRUE(findShowing(window_, kAutostartTick, tick)) << window_.describeTree();
    EXPECT_FALSE(tick.hasState(ATSPI_STATE_CHECKED));

    ASSERT_TRUE(press(tick, "Toggle"));
    ASSERT_TRUE(eventually([&] { return std::filesystem::exists(entry); })) << client_.output();
    std::ifstream in(entry);
    std::stringstream text;
    text << in.rdbuf();
    // The entry starts this program.
    EXPECT_NE(text.str().find("Exec="), std::string::npos) << text.str();
    EXPECT_NE(text.str().find("veltrane"), std::string::npos) << text.str();
    EXPECT_TRUE(eventually([&] { return tick.hasState(ATSPI_STATE_CHECKED); }));

    ASSERT_TRUE(press(tick, "Toggle"));
    EXPECT_TRUE(eventually([&] { return !std::filesystem::exists(entry); })) << client_.output();
    EXPECT_TRUE(eventually([&] { return !tick.hasState(ATSPI_STATE_CHECKED); }));

    // "Start" runs the diagnosis: the bundle goes to orchsim's log store, the
    // outcome comes back to the window as its check result and "Start" wakes.
    const size_t uploadsBefore = uploadAnnouncements();
    pressNamed(kDiagnosisHeader);
    pressNamed(kDiagnosisStart);
    Accessible start;
    ASSERT_TRUE(findShowing(window_, {ATSPI_ROLE_PUSH_BUTTON, "Start"}, start));
    ASSERT_TRUE(eventually([&] { return uploadAnnouncements() > uploadsBefore; }, kSessionLimit))
        << client_.output();
    Accessible result;
    EXPECT_TRUE(findShowing(app(), kCheckResult, result, kSessionLimit)) << client_.output();
    EXPECT_TRUE(waitUntilEnabled(start, kSessionLimit));
}

TEST_F(MainWindowOnDesktop, AProgramTheConnectsRuleRequiresIsMissingSoTheSessionEndsAndTheLoginWindowNamesIt)
{
    ASSERT_TRUE(stateShows(kDisconnectButton)) << client_.output();
    ASSERT_NO_FATAL_FAILURE(disconnectByHand());
    // The next connect reply requires a program that does not run here.
    const std::string missing = "vtnosuch" + std::to_string(::getpid());
    ASSERT_TRUE(orchsim().patchScenario(R"({"customers":{"demo":{"accounts":{"alice":{)"
                                        R"("windowsProcessNameExpression":")" +
                                        missing + R"("}}}}})"))
        << orchsim().lastError();
    pressNamed(kConnectButton);

    // The window leaves the session and the program starts again with the
    // switches of the missing program.
    ASSERT_TRUE(eventually([&] { return !client_.process().running(); }, kSessionLimit)) << client_.output();
    std::vector<pid_t> relaunched;
    ASSERT_TRUE(eventually([&] { return !(relaunched = processesWith(missing)).empty(); }))
        << client_.home().logText();
    struct EndRelaunched {
        std::vector<pid_t> pids;
        ~EndRelaunched()
        {
            for (pid_t pid : pids)
                ::kill(pid, SIGTERM);
        }
    } end{relaunched};
    Accessible again;
    ASSERT_TRUE(findApplication(relaunched.front(), again, kSessionLimit));
    EXPECT_TRUE(eventually([&] { return again.describeTree().find(missing) != std::string::npos; },
                           kSessionLimit))
        << again.describeTree();
    EXPECT_NE(client_.home().logText().find(missing), std::string::npos);
}

// What a screen reader and the keyboard can do with the window: on every
// page each button, tick box and link has a name and an action (the
// autostart tick box toggles), the autostart row is a caption
// beside its tick box rather than a button that cannot be pressed, the
// sidebar's focus order follows its layout, and the stop prompt is answered
// from the keyboard (Return presses the focused button, as the skin's
// buttons leave the space bar alone; Escape keeps the connection, Return on
// "OK" ends it).
TEST_F(MainWindowOnDesktop, EveryControlCanBeUsedFromAScreenReaderAndThePromptFromTheKeyboard)
{
    ASSERT_TRUE(stateShows(kDisconnectButton)) << client_.output();
    const Wanted pages[] = {{ATSPI_ROLE_PUSH_BUTTON, "Connection"}, kSettingsPage, {ATSPI_ROLE_PUSH_BUTTON, "Log"},
                            {ATSPI_ROLE_PUSH_BUTTON, "Account"}};
    for (const Wanted& page : pages) {
        pressNamed(page);
        if (page.name == kSettingsPage.name)
            for (const char* header : {"Account Information", "Network Diagnosis"})
                pressNamed({ATSPI_ROLE_PUSH_BUTTON, header});
        std::string unusable;
        for (const std::string& line : controlsAScreenReaderCannotUse(window_))
            unusable += line + "\n";
        EXPECT_TRUE(unusable.empty()) << "page " << page.name << ":\n" << unusable << window_.describeTree();
    }
    pressNamed(kSettingsPage);
    EXPECT_TRUE(waitUntilGone(window_, {ATSPI_ROLE_PUSH_BUTTON, "Start automatically", true}));
    Accessible tick;
    ASSERT_TRUE(findShowing(window_, kAutostartTick, tick));
    const std::vector<std::string> actions = tick.actions();
    EXPECT_NE(std::find(actions.begin(), actions.end(), "Toggle"), actions.end());

    // The sidebar in its order, with the Tab key.
    Accessible first;
    ASSERT_TRUE(findShowing(window_, pages[0], first));
    ASSERT_TRUE(pressKeys(first, {}));
    for (size_t next = 1; next < std::size(pages); ++next) {
        ASSERT_TRUE(pressKeys({}, {"Tab"}));
        EXPECT_TRUE(eventually([&] { return focusedUnder(window_).name() == pages[next].name; }))
            << "after Tab the focus is on \"" << focusedUnder(window_).name() << "\", not \"" << pages[next].name
            << "\"";
    }

    // The stop prompt from the keyboard.
    pressNamed(pages[0]);
    Accessible disconnect;
    ASSERT_TRUE(findShowing(window_, kDisconnectButton, disconnect));
    ASSERT_TRUE(pressKeys(disconnect, {"Return"}));
    Accessible ok;
    ASSERT_TRUE(findShowing(app(), kStopOk, ok)) << "Return did not press Disconnect";
    ASSERT_TRUE(pressKeys({}, {"Escape"}));
    ASSERT_TRUE(waitUntilGone(app(), kStopOk)) << "Escape did not answer the prompt";
    EXPECT_TRUE(stateShows(kDisconnectButton));
    ASSERT_TRUE(pressKeys(disconnect, {"Return"}));
    ASSERT_TRUE(findShowing(app(), kStopOk, ok));
    ASSERT_TRUE(pressKeys(ok, {"Return"}));
    EXPECT_TRUE(stateShows(kConnectButton)) << client_.output();
}

// The private desktop has no notification area: the close button cannot
// hide the window where nothing would bring it back, so it stays
// (minimised, which this desktop without a window manager leaves on the
// screen).
TEST_F(MainWindowOnDesktop, WithoutATrayTheCloseButtonLeavesTheWindowReachable)
{
    const auto logged = [&](const std::string& text) { return client_.home().logText().find(text) != std::string::npos; };
    ASSERT_TRUE(logged("The desktop has no notification area"));
    pressNamed(kCloseCaption);
    ASSERT_TRUE(eventually([&] { return logged("minimised instead of hidden"); })) << client_.home().logText();
    EXPECT_TRUE(window_.showing());
}

// Where a StatusNotifierItem host runs (KDE, GNOME with the AppIndicator
// extension), the tray icon registers with its watcher, and the close
// button hides the window into it.
class MainWindowWithNotifierHost : public MainWindowOnDesktop {
protected:
    void SetUp() override
    {
        ASSERT_TRUE(watcher_.start()) << watcher_.failure();
        MainWindowOnDesktop::SetUp();
    }
    NotifierWatcher watcher_;
};

TEST_F(MainWindowWithNotifierHost, TheTrayIconRegistersWithTheHostAndTheCloseButtonHidesIntoIt)
{
    ASSERT_TRUE(eventually([&] { return !watcher_.items().empty(); }))
        << "no tray item registered\n" << client_.home().logText();
    pressNamed(kCloseCaption);
    EXPECT_TRUE(eventually([&] { return !window_.showing(); })) << window_.describeTree();
}

}  // namespace
