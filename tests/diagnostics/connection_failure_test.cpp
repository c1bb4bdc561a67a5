// The presentation of a failed connection status: which text, at which log
// level, and what follows (silent retry, repair offer, bar, window action),
// through a recording window on a private home.
#include "diagnostics/connection_failure.h"

#include <gtest/gtest.h>

#include <algorithm>

#include <string>
#include <vector>

#include "connection/connection_controller.h"
#include "connection/controller_state.h"
#include "connection/tunnel_dialer.h"
#include "platform/linux/tunnel_protocol.h"
#include "platform/tunnel_backend.h"
#include "core/client_log.h"
#include "core/settings_store.h"
#include "core/string_table.h"
#include "core/text.h"
#include "diagnostics/network_repair.h"
#include "platform/error_text.h"
#include "platform/error_codes.h"
#include "tests/support/datapathd_process.h"
#include "tests/support/fake_internet_settings.h"
#include "tests/support/private_home.h"
#include "tests/support/recording_window.h"
#include "tests/support/scoped_env.h"

namespace vt {
namespace {

// Every call of the window as one line, in order.
class RecordingFailureWindow final : public ConnectionFailureWindow {
public:
    // Each window call appends one formatted line, so a test compares the whole ordered sequence
    // at once.
    std::vector<std::string> calls;
    bool hidden = false;
    bool barVisible = false;
    // Returned by askTlsRepair; tests set it before a TLS failure to steer the repair offer.
    TlsRepairAnswer answer;

    void showPrompt(const std::string& text, int kind) override { calls.push_back(format("prompt %d %s", kind, text.c_str())); }
    TlsRepairAnswer askTlsRepair() override
    {
        calls.push_back("tls prompt");
        return answer;
    }
    void closeCheckResult() override { calls.push_back("close popup"); }
    void endAttempt(int32_t reason) override { calls.push_back(format("end %d", reason)); }
    void leaveSession(int32_t reason) override { calls.push_back(format("leave %d", reason)); }
    void dismissPromptsAndStartTimer(uint32_t timer) override { calls.push_back(format("timer %u", timer)); }
    void showOrchestratorNotice(uint32_t code) override { calls.push_back(format("notice %u", code)); }
    void startCrashDiagnosis() override { calls.push_back("diagnosis"); }
    void showFixDonePrompt(uint32_t code) override { calls.push_back(format("fix prompt %u", code)); }
    bool mainWindowHiddenOrMinimised() override { return hidden; }
    void resetBarRetry() override { calls.push_back("bar reset"); }
    // Returns true only when the bar was not already visible, then marks it visible, so the second
    // call in a row reports false.
    bool showNetworkBar() override
    {
        calls.push_back("bar");
        const bool shown = !barVisible;
        barVisible = true;
        return shown;
    }
    void restoreMainWindow() override { calls.push_back("restore"); }
};

// The current language's text for a number, as the presenter shows it.
std::string text(uint32_t number) { return NumberedText(number); }
// The recorded line for that text shown as a kind-0 prompt.
std::string shown(uint32_t number) { return "prompt 0 " + text(number); }

class ConnectionFailureTest : public ::testing::Test {
protected:
    // Loads the real string tables and clears the global controller state and failure marks,
    // because the presenter reads all of them. The fake internet settings start with TLS 1.2
    // enabled.
    ConnectionFailureTest()
    {
        loadStringTables(std::filesystem::path(VT_SOURCE_DIR) / "res" / "strings");
        controllerState().resetForTests();
        failureMarks().leaving = false;
        failureMarks().retryFromBar = false;
        internet_.mask = platform::kSecureProtocolTls12;
        // Opens the client log that home_.logText() reads. home_ is a member, so it already exists
        // when this body runs.
        ClientLog::open();
    }
    // Clears the same globals, so no test leaks a retry count or mark into the next.
    ~ConnectionFailureTest() override
    {
        controllerState().resetForTests();
        failureMarks().leaving = false;
        failureMarks().retryFromBar = false;
    }

    // A failure after the silent first one (the counter is past 0).
    std::vector<std::string> present(uint32_t code, const FailureDetail& detail = {}, int32_t counter = 1)
    {
        // The presenter reads the retry count from global state; 0 marks a first failure, which
        // most codes retry silently.
        controllerState().retryCount = counter;
        // Clearing first makes the returned calls those of this one presentation only.
        window_.calls.clear();
        PresentConnectionFailure(window_, code, detail, repairs_);
        return window_.calls;
    }

    test::PrivateHome home_;
    test::FakeInternetSettings internet_;
    RecordingFailureWindow window_;
    bool windows6x_ = false;
    int fixes_ = 0;
    bool fixWorks_ = true;
    // The first callback answers the platform check from windows6x_; the second counts fix
    // attempts and returns fixWorks_, so tests can switch both per case.
    FailureRepairs repairs_{[this] { return windows6x_; },
                            [this](uint32_t) {
                                ++fixes_;
                                return fixWorks_;
                            }};
};

using Calls = std::vector<std::string>;

TEST_F(ConnectionFailureTest, EachCodeShowsItsTextLogsItAndEndsTheAttempt)
{
    // One code with its detail, the text the prompt must show, and the level prefix expected
    // before that text in the log.
    struct Case {
        uint32_t code;
        FailureDetail detail;
        std::string text;
        const char* level;
    };
    const Case cases[] = {
        {24551, {}, text(206), "[ERROR]"},
        // The datapath service missing is said as such, not as a filter failure.
        {24557, {}, text(206), "[ERROR]"},
        {24561, {}, text(1087), "[ERROR]"},
        {24562, {}, text(1236), "[ERROR]"},
        {24529, {}, text(1594), "[ERROR]"},
        {756, {}, text(202), "[ERROR]"},
        {24558, {}, text(199), "[ERROR]"},
        {24550, int64_t{404}, NumberedTextFormat(1379, "404"), "[ERROR]"},
        {24550, int64_t{12007}, NumberedTextFormat(1379, text(1129).c_str()), "[ERROR]"},
        {24550, int64_t{12029}, NumberedTextFormat(1379, text(1131).c_str()), "[ERROR]"},
        {12007, {}, text(1364), "[ERROR]"},
        {12037, {}, text(1120), "[ERROR]"},
        {12038, {}, text(1634), "[ERROR]"},
        {12002, {}, text(1352), "[ERROR]"},
        {24553, {}, NumberedTextFormat(1133, "BFE(Base Filtering Engine)"), "[ERROR]"},
        {24554, {}, NumberedTextFormat(1590, "IKEEXT(IKE and AuthIP IPsec Keying Modules)"), "[ERROR]"},
        {24555, {}, NumberedTextFormat(1590, "PolicyAgent(IPsec Policy Agent)"), "[ERROR]"},
        {24574, {}, NumberedTextFormat(1590, "RasMan(Remote Access Connection Manager)"), "[ERROR]"},
        {24547, {}, text(194), "[ERROR]"},
        {24548, {}, text(1355), "[ERROR]"},
        {24549, {}, text(196), "[INFO]"},
        {24546, {}, text(1380), "[ERROR]"},
        {24572, {}, text(217), "[ERROR]"},
        {4000, {}, text(1238), "[ERROR]"},
        {4711, std::string("4711 The gateway is busy"), "4711 The gateway is busy", "[ERROR]"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.code);
        controllerState().popConnectFailed = false;
        // A counter of 2 is past the silent retry, so every case is shown: close the check result,
        // a kind-0 prompt, end with reason 5, reset the bar retry. For 24550 the integer detail
        // picks the argument: 404 is printed as a number, while 12007 and 12029 become their own
        // texts. Code 4711 with a string detail shows that string verbatim.
        EXPECT_EQ(present(c.code, c.detail, 2), (Calls{"close popup", "prompt 0 " + c.text, "end 5", "bar reset"}));
        EXPECT_NE(home_.logText().find(std::string(c.level) + " " + c.text), std::string::npos);
        EXPECT_EQ(controllerState().retryCount, 2) << "only the silent retry counts";
        EXPECT_EQ(controllerState().popConnectFailed, c.code == 24572) << "set by 24572 and the platform texts only";
    }
}

// A failed dial of the real backend shows what the tunnel helper said, as a
// sentence after the code's own; the log keeps the number.
TEST_F(ConnectionFailureTest, ATunnelFailureShowsTheHelpersWords)
{
    test::ScopedEnv env;
    env.unset(platform::kTunnelBackendVariable);
    const std::string socket = (home_.path() / "no-helper.sock").string();
    env.set(platform::kTunneldSocketVariable, socket);
    test::RecordingWindow window;
    OperationResult result;
    ASSERT_TRUE(TunnelDialer::CreateEntry("192.0.2.1", "u", "p", "k", result));
    // Creating the entry succeeds without the helper; only the dial reaches the socket, where
    // nothing listens in the private home.
    ASSERT_FALSE(TunnelDialer::Dial("u", "p", StatusReporter(&window), result));
    ASSERT_EQ(result.code, platform::kTunnelErrorHelperUnavailable);

    const std::string expected = "The tunnel helper (veltrane-tunneld) is not running. The tunnel helper "
                                 "veltrane-tunneld is not running (nothing answers at " + socket + ").";
    // present passes no detail, so the helper's words after code 711's sentence come from the
    // failed dial above, and that dial must run first.
    EXPECT_EQ(present(711), (Calls{"close popup", "prompt 0 " + expected, "end 5", "bar reset"}));
    // The log puts text 219 formatted with 711 in front of the shown sentence.
    EXPECT_NE(home_.logText().find("[ERROR] " + NumberedTextFormat(219, 711u) + " " + expected), std::string::npos);
    // Another code of the same range keeps its own sentence only.
    EXPECT_EQ(PlatformErrorTextFor(678).shown, "The gateway did not answer.");
}

TEST_F(ConnectionFailureTest, PlatformTextsShowTheNumberAndLogTheSystemsWords)
{
    // codeLine says whether a DEBUG line with the raw code must also be logged.
    struct Case {
        uint32_t code;
        std::string shown;
        std::string logged;
        bool codeLine;
    };
    // Remote access codes without a sentence show and log text 219 with the number. Those with a
    // sentence show it and log it after the number. System and transport codes show the number but
    // log the C library's or libcurl's words. 957 falls to text 410 and gets no DEBUG code line.
    const Case cases[] = {
        // Remote access errors the tunnel never produces have no words: the shown number is logged.
        {600, NumberedTextFormat(219, 600u), NumberedTextFormat(219, 600u), true},
        {956, NumberedTextFormat(219, 956u), NumberedTextFormat(219, 956u), true},
        // Those it produces are a sentence; the log keeps the number with it.
        // 789 with a single adapter address is a remote access error too.
        {789, *platform::remoteAccessErrorText(789),
         NumberedTextFormat(219, 789u) + " " + *platform::remoteAccessErrorText(789), true},
        {691, "The server refused the user name or password (PPP authentication).",
         NumberedTextFormat(219, 691u) + " The server refused the user name or password (PPP authentication).", true},
        // System numbers: the C library's words; transport numbers: libcurl's.
        {platform::kErrorAccessDenied, NumberedTextFormat(219, 5u), "Permission denied", true},
        {platform::kErrorDiskFull, NumberedTextFormat(219, 112u), "No space left on device", true},
        {platform::kInternetConnectionAborted, NumberedTextFormat(219, 12030u), "Failure when receiving data from the peer", true},
        // 957 is past the remote access range and the system has no words for it.
        {957, NumberedTextFormat(410, 957u), NumberedTextFormat(410, 957u), false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.code);
        controllerState().popConnectFailed = false;
        EXPECT_EQ(present(c.code), (Calls{"close popup", "prompt 0 " + c.shown, "end 5", "bar reset"}));
        const std::string log = home_.logText();
        EXPECT_NE(log.find("[ERROR] " + c.logged), std::string::npos) << log;
        EXPECT_EQ(log.find(format("[DEBUG] Error code = %u", c.code)) != std::string::npos, c.codeLine);
        // Every platform text sets popConnectFailed.
        EXPECT_TRUE(controllerState().popConnectFailed);
    }
    // 789 with several addresses of the DCPE adapter has its own text.
    controllerState().setDcpeAddressCount(2);
    // A DCPE address count of 2 switches 789 from the remote access sentence to text 1606.
    EXPECT_EQ(present(789), (Calls{"close popup", shown(1606), "end 5", "bar reset"}));
}

TEST_F(ConnectionFailureTest, WindowActionsAndFixedTextsEndTheHandling)
{
    struct Case {
        uint32_t code;
        Calls calls;
    };
    // None of these codes is retried silently, even at counter 0. Timer codes only dismiss prompts
    // and start a timer, leave codes end the session with their reason, two codes show an
    // orchestrator notice, and three close the popup and show a fixed prompt of kind 0 or 2.
    const Case cases[] = {
        {24532, {"timer 1011"}},
        {24533, {"timer 1012"}},
        {24564, {"timer 1007"}},
        {24552, {"leave 4"}},
        {24563, {"leave 6"}},
        {24565, {"leave 9"}},
        {24568, {"leave 10"}},
        {24569, {"leave 11"}},
        {24571, {"leave 12"}},
        {24573, {"leave 13"}},
        {24567, {"leave 10"}},
        {24530, {"notice 24530"}},
        {24531, {"notice 24531"}},
        {24575, {"close popup", shown(1612)}},
        {24570, {"close popup", "prompt 2 " + text(1468)}},
        {24556, {"close popup", "prompt 2 " + text(201)}},
    };
    window_.hidden = true;  // no bar either
    for (const Case& c : cases) {
        SCOPED_TRACE(c.code);
        EXPECT_EQ(present(c.code, {}, 0), c.calls) << "no silent retry either";
        EXPECT_EQ(controllerState().retryCount, 0);
    }
    // The log holds texts that no prompt showed (1467 at INFO, 1463 at ERROR), while 24556's shown
    // text is kept out of it.
    const std::string log = home_.logText();
    EXPECT_NE(log.find("[INFO] " + text(1467)), std::string::npos);
    EXPECT_NE(log.find("[ERROR] " + text(1463)), std::string::npos);
    EXPECT_NE(log.find("[ERROR] " + text(1612)), std::string::npos);
    EXPECT_NE(log.find("[WARN] " + text(1468)), std::string::npos);
    EXPECT_EQ(log.find(text(201)), std::string::npos) << "24556 is shown, not logged";
}

TEST_F(ConnectionFailureTest, TheFirstFailureIsRetriedSilentlyAndTheSecondIsShown)
{
    // At counter 0 the failure only ends the attempt with reason 1 and raises the count to 1, yet
    // it is still logged.
    EXPECT_EQ(present(12007, {}, 0), (Calls{"end 1"}));
    EXPECT_EQ(controllerState().retryCount, 1);
    EXPECT_NE(home_.logText().find("[ERROR] " + text(1364)), std::string::npos) << "the first is logged";
    // At counter 1 the same code gets the full presentation and ends with reason 5.
    EXPECT_EQ(present(12007, {}, 1), (Calls{"close popup", shown(1364), "end 5", "bar reset"}));

    // Leaving: logged, nothing more.
    failureMarks().leaving = true;
    // While leaving, even a first failure makes no window calls and leaves the retry count at 0.
    EXPECT_EQ(present(12007, {}, 0), Calls{});
    EXPECT_EQ(controllerState().retryCount, 0);
}

TEST_F(ConnectionFailureTest, DatapathTimeOutsInClientModeRetryTwiceWithAWarningAndStartOneCrashDiagnosis)
{
    // In client-specified mode 24549 is retried twice with a kind-2 warning each time; the second
    // retry also starts the crash diagnosis before ending the attempt.
    controllerState().clientSpecifiedMode() = true;
    const std::string warning = "prompt 2 " + text(406);
    EXPECT_EQ(present(24549, {}, 0), (Calls{"end 1", "close popup", warning}));
    EXPECT_EQ(present(24549, {}, 1), (Calls{"diagnosis", "end 1", "close popup", warning}));
    EXPECT_EQ(controllerState().retryCount, 2);
    // The third failure, at counter 2, is shown normally with text 196.
    EXPECT_EQ(present(24549, {}, 2), (Calls{"close popup", shown(196), "end 5", "bar reset"}));
    EXPECT_NE(home_.logText().find("[WARN] " + text(406)), std::string::npos);

    // With a proxy switched on the advice names it.
    internet_.proxyEnable = 1;
    // With ProxyEnable set to 1 the advice becomes text 1657 formatted with a fixed name.
    EXPECT_EQ(present(24549, {}, 2), (Calls{"close popup", "prompt 0 " + NumberedTextFormat(1657, "KVT PEXLIN"),
                                            "end 5", "bar reset"}));
    // Any other value of ProxyEnable, or an unreadable one, is no proxy.
    internet_.proxyEnable = 2;
    // Only a ProxyEnable of exactly 1, read without error, counts as a proxy.
    EXPECT_FALSE(IsProxyEnabled());
    internet_.proxyEnable = 1;
    internet_.proxyError = 2;
    EXPECT_FALSE(IsProxyEnabled());
}

TEST_F(ConnectionFailureTest, TlsFailuresOfferTheRepairOnceWhenTls12IsOff)
{
    // TLS 1.2 on (as on every Linux machine): the failure's own text, no prompt.
    EXPECT_EQ(present(12031), (Calls{"close popup", "end 5", shown(1434)}));

    // A zero protocol mask means TLS 1.2 is off, so advice text 1435 is shown and the repair is
    // asked for.
    internet_.mask = 0;
    window_.answer = {true, true};
    EXPECT_EQ(present(12031), (Calls{"close popup", "end 5", shown(1435), "tls prompt",
                                     "prompt 1 " + NumberedTextFormat(1377, "KVT PEXLIN")}));
    // Accepting stores the code's marker in ErrorHasFix; a later failure with the same marker
    // shows the advice without asking.
    EXPECT_EQ(settings().readInt("ErrorHasFix", 0), 12031);
    // Accepted once: the advice, no prompt, until the marker is reset.
    EXPECT_EQ(present(12031), (Calls{"close popup", "end 5", shown(1435)}));

    // The main window's markers: 223 for 12029, 1578 for 12157 and the missing package.
    window_.answer = {true, false};
    // For the main window, 12029's marker is 223, and the kind-0 follow-up is text 1126 formatted
    // with that marker.
    EXPECT_EQ(present(12029),
              (Calls{"close popup", "end 5", shown(1435), "tls prompt", "prompt 0 " + NumberedTextFormat(1126, 223)}));
    EXPECT_EQ(settings().readInt("ErrorHasFix", 0), 223);
    window_.answer = {false, false};
    EXPECT_EQ(present(kSecPkgNotFound), (Calls{"close popup", "end 5", shown(1435), "tls prompt"}));
    EXPECT_EQ(settings().readInt("ErrorHasFix", 0), 223) << "declined: nothing stored";
    window_.answer = {true, false};
    present(12157);
    EXPECT_EQ(settings().readInt("ErrorHasFix", 0), 1578);
    EXPECT_EQ(present(kSecPkgNotFound), (Calls{"close popup", "end 5", shown(1435)})) << "shares 12157's marker";

    // An unreadable value: the failure's text, no offer.
    internet_.readError = 2;
    // A failed read of the protocol setting falls back to the code's own text 1578 with no offer,
    // and logs four DEBUG texts and the error code.
    EXPECT_EQ(present(12157), (Calls{"close popup", "end 5", shown(1578)}));
    const std::string log = home_.logText();
    for (uint32_t number : {1579u, 1580u, 1581u, 1583u})
        EXPECT_NE(log.find("[DEBUG] " + text(number)), std::string::npos) << number;
    EXPECT_NE(log.find("[DEBUG] Failed to query SecureProtocols, error code 2"), std::string::npos);
}

TEST_F(ConnectionFailureTest, TlsOffersOfTheLoginWindowsFormsUseTheirTextsAndMarkers)
{
    struct Case {
        uint32_t code;
        RepairForm form;
        uint32_t text;
        int32_t marker;
    };
    // kSecPkgNotFound shares 12157's text and marker on the login form. On the directory form it
    // has its own text, and its marker is the code itself cast to int32_t.
    for (const Case& c : {Case{12029, RepairForm::Login, 223, 12029}, Case{12029, RepairForm::Directory, 1085, 12029},
                          Case{12031, RepairForm::Directory, 1582, 12031}, Case{12157, RepairForm::Login, 1578, 12157},
                          Case{kSecPkgNotFound, RepairForm::Login, 1578, 12157},
                          Case{kSecPkgNotFound, RepairForm::Directory, 1584, static_cast<int32_t>(0x80090305u)}}) {
        const auto offer = TlsOfferFor(c.code, c.form);
        ASSERT_TRUE(offer) << c.code;
        EXPECT_EQ(offer->text, c.text) << c.code;
        EXPECT_EQ(offer->marker, c.marker) << c.code;
    }
    // A code that is not a TLS failure has no offer.
    EXPECT_FALSE(TlsOfferFor(12002, RepairForm::Main));

    // The directory form's advice; the login forms log nothing at ERROR.
    internet_.mask = 0;
    window_.answer = {true, true};
    // Called directly with the directory form, the advice shown is text 1586, and nothing is
    // logged at ERROR.
    OfferTlsRepair(window_, text(1582), 12031, RepairForm::Directory);
    EXPECT_EQ(window_.calls, (Calls{shown(1586), "tls prompt", "prompt 1 " + NumberedTextFormat(1377, "KVT PEXLIN")}));
    EXPECT_EQ(home_.logText().find("[ERROR]"), std::string::npos);
}

TEST_F(ConnectionFailureTest, TheNetworkBarShowsForAHiddenWindowAndAnAttemptFromTheBarBringsTheWindowBack)
{
    window_.hidden = true;
    failureMarks().retryFromBar = true;
    // A hidden window gets the bar after the usual calls, and showing it clears retryFromBar.
    EXPECT_EQ(present(12002), (Calls{"close popup", shown(1352), "end 5", "bar reset", "bar"}));
    EXPECT_FALSE(failureMarks().retryFromBar) << "cleared when the bar is shown";

    // The bar already up: the window comes back for an attempt from the bar.
    failureMarks().retryFromBar = true;
    // The second showNetworkBar reports the bar as already up, so this attempt from the bar
    // restores the main window.
    EXPECT_EQ(present(12002), (Calls{"close popup", shown(1352), "end 5", "bar reset", "bar", "restore"}));

    window_.hidden = false;
    // With the window visible no bar call is made, and the window is restored.
    EXPECT_EQ(present(12002), (Calls{"close popup", shown(1352), "end 5", "bar reset", "restore"}));
}

// While the platform check fails, 1062 is an ordinary platform error shown with text 410, and no
// fix is attempted.
TEST_F(ConnectionFailureTest, Code1062IsFixedOnceOnWindows6AndIsAPlatformErrorElsewhere)
{
    // This system: a platform error like any other.
    EXPECT_EQ(present(1062), (Calls{"close popup", "prompt 0 " + NumberedTextFormat(410, 1062u), "end 5", "bar reset"}));
    EXPECT_EQ(fixes_, 0);

    windows6x_ = true;
    // Once the check passes, the first 1062 runs the fix, shows the fix prompt, ends with reason 5
    // and stores 1062 as the marker. The next one finds the marker and shows text 1126 instead,
    // without fixing again.
    EXPECT_EQ(present(1062), (Calls{"fix prompt 1062", "end 5"}));
    EXPECT_EQ(settings().readInt("ErrorHasFix", 0), 1062);
    EXPECT_EQ(present(1062),
              (Calls{"close popup", "prompt 0 " + NumberedTextFormat(1126, 1062), "end 5", "bar reset"}));
    EXPECT_EQ(fixes_, 1);

    // Resetting the marker to -1 allows another fix, and a failing fix falls back to the platform
    // text.
    settings().writeInt("ErrorHasFix", -1);
    fixWorks_ = false;
    EXPECT_EQ(present(1062), (Calls{"close popup", "prompt 0 " + NumberedTextFormat(410, 1062u), "end 5", "bar reset"}));
    EXPECT_EQ(settings().readInt("ErrorHasFix", 0), -1) << "a failed fix stores nothing";
}

TEST_F(ConnectionFailureTest, TheFixAndTheL2tpRepairRunInTheDatapathService)
{
    test::DatapathdProcess daemon;
    // Starts a datapath service process for the client; with fixError cleared, the presenter calls
    // the service instead of the fixture counter.
    ASSERT_TRUE(daemon.startForClient()) << daemon.log();
    windows6x_ = true;
    repairs_.fixError = nullptr;  // the service's own FixError
    EXPECT_EQ(present(1062), (Calls{"fix prompt 1062", "end 5"}));
    EXPECT_TRUE(RepairL2tpRegistry());

    settings().writeInt("ErrorHasFix", -1);
    // With FixError and AutoFixL2TPRegistry made to fail with 5, the fix falls back to the
    // platform text and the L2TP repair returns false.
    daemon.failCall("FixError", 5);
    daemon.failCall("AutoFixL2TPRegistry", 5);
    EXPECT_EQ(present(1062), (Calls{"close popup", "prompt 0 " + NumberedTextFormat(410, 1062u), "end 5", "bar reset"}));
    EXPECT_FALSE(RepairL2tpRegistry());
    const std::vector<std::string> calls = daemon.stateValues("call");
    // The service records each call with its argument; FixError ran once per 1062 presentation,
    // twice in all.
    EXPECT_EQ(std::count(calls.begin(), calls.end(), "FixError|1062"), 2);
}

TEST_F(ConnectionFailureTest, TheDnsFlushSaysWhatHappened)
{
    struct Case {
        uint32_t result;
        const char* line;
    };
    for (const Case& c : {Case{platform::kErrorFileNotFound, "[DEBUG] No DNS cache to flush here: resolvectl is not installed"},
                          Case{platform::kErrorAccessDenied,
                               "[WARN] Failed to start resolvectl to flush the DNS cache, error code 5"}}) {
        ControllerEnvironment environment;
        // The hook returns the case's result, so no program runs. File-not-found is logged at
        // DEBUG as resolvectl missing, and other results at WARN with the code.
        environment.hooks.runDnsFlushProgram = [&] { return c.result; };
        installControllerEnvironment(environment);
        FlushDnsCache();
        EXPECT_NE(home_.logText().find(c.line), std::string::npos) << home_.logText();
    }
    // The flush's log lines never name ShellExecuteEx.
    EXPECT_EQ(home_.logText().find("ShellExecuteEx"), std::string::npos);
}

}  // namespace
}  // namespace vt
