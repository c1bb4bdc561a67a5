// The login presenter without a display: a window stand-in that keeps the
// boxes, ticks, look, prompts, timers and prompts' answers; a memory hive
// for the settings; the numbered texts of the source tree; and services
// whose login sequence only records the context it was given.
#pragma once

#include <gtest/gtest.h>

#include <filesystem>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "auth/login_state.h"
#include "core/settings_store.h"
#include "core/string_table.h"
#include "platform/internet_settings.h"
#include "tests/support/memory_hive.h"
#include "tests/support/recording_window.h"
#include "tests/support/wait.h"
#include "ui/login/login_presenter.h"
#include "ui/prompts/prompt_rules.h"

namespace vt::test {

// Implements LoginWindowPort by keeping every call's effect in public fields, which tests preset
// to choose answers and read back to check what the presenter did.
class FakeLoginWindow final : public ui::LoginWindowPort {
public:
    struct Prompt {
        std::string text;
        int kind = 0;
    };

    // A box that was never set reads as an empty string.
    std::map<int, std::string> boxes;
    std::string digits[ui::kDigitCount];
    std::map<int, bool> ticks;
    ui::LoginLook look;
    std::vector<Prompt> prompts;  // every text shown, in order
    bool promptOpen = false;
    std::map<int, int> runningTimers;  // id -> period
    std::optional<bool> ended;         // endDialog's argument
    int focusedDigit = -1;
    // When false, machineWideAllowed also shows prompt 1089 with kind 0 before refusing.
    bool machineWide = true;
    // Both parts of the repair answer are true unless a test changes them.
    ui::RepairAnswer repairAnswer{true, true};
    int repairOffers = 0;
    std::vector<std::string> deviceBindings;  // "account/device"
    std::vector<std::string> versionLowTexts;
    ui::PrivacyOutcome privacy;  // refused unless a test says otherwise
    std::vector<std::string> privacyVersions;
    std::vector<int64_t> noticeCodes;
    std::string noticeText;
    int forcedUpgrades = 0;
    int installerStarts = 0;
    bool bindPage = false;                // the binding page of view 4 exists
    std::vector<std::string> recoveries;  // "authUrl|token|customer" of each recovery dialog
    bool recoveryOk = false;
    std::vector<SmsVerification> smsDialogs;  // the SMS dialogs opened
    ui::SmsDialogOutcome smsOutcome;          // closed without OK unless a test says otherwise
    // The recording window is owned by a shared_ptr, so messageTarget hands out this same object;
    // target is a plain reference to it for the tests.
    std::shared_ptr<RecordingWindow> targetShared = std::make_shared<RecordingWindow>();
    RecordingWindow& target = *targetShared;

    std::string boxText(ui::LoginBox box) const override
    {
        const auto found = boxes.find(box);
        return found == boxes.end() ? std::string() : found->second;
    }
    void setBoxText(ui::LoginBox box, const std::string& text) override { boxes[box] = text; }
    // The digit index is not checked here, so callers must keep it within 0 to kDigitCount - 1.
    std::string digitText(int index) const override { return digits[index]; }
    void setDigitText(int index, const std::string& text) override { digits[index] = text; }
    void clearDigits() override
    {
        for (std::string& digit : digits)
            digit.clear();
    }
    void focusDigit(int index) override { focusedDigit = index; }
    bool ticked(ui::LoginTick tick) const override
    {
        const auto found = ticks.find(tick);
        // A tick that was never set reads as unticked.
        return found != ticks.end() && found->second;
    }
    void setTicked(ui::LoginTick tick, bool on) override { ticks[tick] = on; }
    void render(const ui::LoginLook& shown) override { look = shown; }
    void showPrompt(const std::string& text, int kind) override
    {
        // Each prompt is appended to the history and marks one open; closePrompt only clears the
        // flag and keeps the history.
        prompts.push_back({text, kind});
        promptOpen = true;
    }
    void closePrompt() override { promptOpen = false; }
    // Starting an id that is already running replaces its period, and stopping erases it.
    void startTimer(int id, int periodMs) override { runningTimers[id] = periodMs; }
    void stopTimer(int id) override { runningTimers.erase(id); }
    bool machineWideAllowed() override
    {
        if (!machineWide)
            showPrompt(ui::promptString(1089), 0);
        return machineWide;
    }
    std::shared_ptr<platform::MessageTarget> messageTarget() override { return targetShared; }
    void endDialog(bool ok) override { ended = ok; }
    void closeSubPages() override {}
    void bringToFront() override {}
    ui::RepairAnswer offerRepair(uint32_t) override
    {
        ++repairOffers;
        return repairAnswer;
    }
    void showDeviceBinding(const std::string& account, const std::string& deviceId) override
    {
        deviceBindings.push_back(account + "/" + deviceId);
    }
    void showVersionLow(const std::string& text) override { versionLowTexts.push_back(text); }
    ui::PrivacyOutcome runPrivacyDialog(const std::string& latestVersion) override
    {
        privacyVersions.push_back(latestVersion);
        return privacy;
    }
    std::string runNoticeDialog(int64_t code) override
    {
        noticeCodes.push_back(code);
        return noticeText;
    }
    std::string forcedUpgrade() override
    {
        ++forcedUpgrades;
        // Only the call is counted; the returned text is always empty.
        return {};
    }
    ui::SmsDialogOutcome runSmsDialog(const SmsVerification& input) override
    {
        smsDialogs.push_back(input);
        return smsOutcome;
    }
    void startInstaller() override { ++installerStarts; }
    // Only view kViewOtpBind counts as a sub-page, and only while bindPage is true.
    bool hasSubPage(int32_t view) const override { return view == kViewOtpBind && bindPage; }
    bool runOtpRecovery(const std::string& authUrl, const std::string& token, const std::string& customerId) override
    {
        recoveries.push_back(authUrl + "|" + token + "|" + customerId);
        return recoveryOk;
    }

    std::string lastPrompt() const { return prompts.empty() ? std::string("<none>") : prompts.back().text; }
    bool timerRunning(int id) const { return runningTimers.count(id) != 0; }
};

// Internet settings of the repair offer, with TLS 1.2 switched off.
class LoginTestInternetSettings final : public platform::InternetSettings {
public:
    uint32_t mask = 0x80;
    // open and every read or write report 0; the mask written last is what the next read returns.
    uint32_t open() override { return 0; }
    uint32_t readSecureProtocols(uint32_t& out) override
    {
        out = mask;
        return 0;
    }
    uint32_t writeSecureProtocols(uint32_t value) override
    {
        mask = value;
        return 0;
    }
    uint32_t readProxyEnable(uint32_t& enabled) override
    {
        // The proxy always reads as disabled.
        enabled = 0;
        return 0;
    }
};

class LoginPresenterTest : public ::testing::Test {
protected:
    LoginPresenterTest()
    {
        // Numbered texts come from the source tree's string files, in English. The internet_
        // member already exists before the constructor body runs, so installing it is valid here.
        loadStringTables(std::filesystem::path(VT_SOURCE_DIR) / "res" / "strings");
        setUiLanguage(kLangEnglish);
        loginState().reset();
        platform::setInternetSettings(&internet_);
    }
    ~LoginPresenterTest() override
    {
        // The presenter is destroyed first, while the internet settings are still installed; only
        // then are they cleared and the login state reset.
        presenter_.reset();
        platform::setInternetSettings(nullptr);
        loginState().reset();
    }

    // Services that record what the presenter started.
    ui::LoginServices services()
    {
        ui::LoginServices services;
        // The context is copied under mutex_, because startedSequence reads contexts_ from the
        // test thread. The counter is bumped after the lock is released.
        services.runSequence = [this](LoginContext& context) {
            {
                std::lock_guard<std::mutex> guard(mutex_);
                contexts_.push_back(context);
            }
            sequences_.add();
        };
        services.signOut = [this](const std::string& commandLine, const std::string&) {
            {
                std::lock_guard<std::mutex> guard(mutex_);
                signOuts_.push_back(commandLine);
            }
            signOutCount_.add();
        };
        services.deleteRoutes = [this](const std::string& routes) { deletedRoutes_.push_back(routes); };
        services.stopSignInWaits = [this] { ++approvalStops_; };
        // The check passes only when no process is missing and none is invalid; both outputs are
        // filled in every case.
        services.processesRunning = [this](const std::string&, bool& invalid, std::string& missing) {
            invalid = processInvalid_;
            missing = missingProcess_;
            return missingProcess_.empty() && !processInvalid_;
        };
        // The OS is always allowed and no newer version is ever found, so neither check stops a
        // login.
        services.osAllowed = [](const std::string&, std::string&) { return true; };
        services.newerVersionFound = [] { return false; };
        return services;
    }

    ui::LoginPresenter& make(const std::string& commandLine = {})
    {
        // Each call replaces any earlier presenter. Its switches are parsed from commandLine, and
        // an empty one gives a plain start.
        presenter_ = std::make_unique<ui::LoginPresenter>(window_, services());
        presenter_->initialise(ui::parseRelaunchSwitches(commandLine));
        return *presenter_;
    }

    // Waits for the `count`th sequence and for its worker to end.
    LoginContext startedSequence(int count = 1)
    {
        // Waits for the count-th started sequence and then for the worker. It returns the last
        // context recorded, or a default LoginContext if none was.
        EXPECT_TRUE(sequences_.waitFor(count)) << "the login sequence did not start";
        EXPECT_TRUE(presenter_->waitForWorker());
        std::lock_guard<std::mutex> guard(mutex_);
        return contexts_.empty() ? LoginContext{} : contexts_.back();
    }

    static std::string text(uint32_t number) { return ui::promptString(number); }
    const SettingsStore& store() { return settings(); }

    // hive_ is declared before scopedHive_, so it is built first and outlives the scope that
    // installs it.
    MemoryHive hive_;
    ScopedHive scopedHive_{hive_};
    LoginTestInternetSettings internet_;
    // window_ is declared before presenter_, so members are destroyed in reverse order and the
    // window outlives the presenter that holds it.
    FakeLoginWindow window_;
    std::unique_ptr<ui::LoginPresenter> presenter_;
    std::mutex mutex_;
    std::vector<LoginContext> contexts_;
    Counter sequences_;
    std::vector<std::string> signOuts_;
    Counter signOutCount_;
    std::vector<std::string> deletedRoutes_;
    // Only the presenter's stopSignInWaits call increments this.
    int approvalStops_ = 0;
    std::string missingProcess_;
    bool processInvalid_ = false;
};

}  // namespace vt::test
