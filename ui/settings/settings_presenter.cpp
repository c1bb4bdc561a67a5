/*
 * Backs the settings page without widgets: initialise reads the account values and whether the
 * password section exists. Each header press flips one section's open flag and asks the view to
 * relayout, and the view then calls layout to place the blocks from those flags. The autostart
 * tick and the password save report failures through the view's prompt. A password save that
 * passes its checks hands the change to the starter. Only a failed save or a failed start of the
 * worker shows a prompt from here; a started change reports through the worker.
 */
#include "ui/settings/settings_presenter.h"

#include "core/client_log.h"
#include "core/host_facts.h"
#include "core/settings_store.h"
#include "core/string_table.h"
#include "core/text.h"
#include "core/text_escape.h"
#include "platform/error_text.h"
#include "session/heartbeat_state.h"

namespace vt::ui {

namespace {

// Widths in CutToDisplayWidth's units (a Latin letter 1, a CJK character 2); the serial instead is
// cut by bytes.
constexpr int kCustomerIdWidth = 20;
constexpr int kUserNameWidth = 32;
constexpr size_t kSerialLength = 12;
// Unscaled heights of the open password and diagnosis bodies; layout multiplies them by yScale and
// truncates.
constexpr int kPasswordSectionHeight = 250;
constexpr int kDiagnosisSectionHeight = 38;

// String numbers for the refusals of onSavePassword, in the order its checks run.
constexpr uint32_t kStrOldEmpty = 579;
constexpr uint32_t kStrNewEmpty = 580;
constexpr uint32_t kStrConfirmEmpty = 581;
constexpr uint32_t kStrNewTooLong = 582;
constexpr uint32_t kStrNotConfirmed = 583;

}  // namespace

// Example with limit 3 and "abcd": the widths run 1, 2, 3, 4, so the loop stops at i 3 and returns
// "abc...". A text that never passes the limit comes back unchanged, without a conversion back
// from UTF-16.
std::string CutToDisplayWidth(std::string_view text, int limit)
{
    const std::u16string units = toUtf16(text);
    int width = 0;
    for (size_t i = 0; i < units.size(); ++i) {
        const char16_t unit = units[i];
        width += (unit >= 1 && unit <= 254) ? 1 : 2;
        if (width > limit)
            return toUtf8(std::u16string_view(units).substr(0, i)) + "...";
    }
    return std::string(text);
}

AccountValues ReadAccountValues()
{
    const SettingsStore& store = settings();
    AccountValues values;
    const std::string typed = store.readBinaryText("CustomerIdStr");
    const std::string number = store.readProtectedString("CustomerId");
    // Only the typed ID is cut; the appended number keeps its full length, e.g. "acme" and "1234"
    // give "acme(1234)".
    values.customerId = CutToDisplayWidth(typed, kCustomerIdWidth);
    if (typed != number)
        values.customerId += "(" + number + ")";
    // An outer sign-in shows the third-party user name instead of the stored one.
    const bool outer = store.readInt("EnableOuterAuth2", 0) != 0;
    values.userName = CutToDisplayWidth(outer ? store.readBinaryText("ThirdUser") : store.readProtectedString("Username"),
                                        kUserNameWidth);
    const std::string serial = HostFacts::GetSerial();
    values.serial = serial.size() > kSerialLength ? serial.substr(0, kSerialLength) + "..." : serial;
    return values;
}

bool PasswordSectionShown()
{
    const SettingsStore& store = settings();
    return store.readInt("ShowChangePass", 1) != 0 && store.readInt("EnableOuterAuth2", 0) == 0;
}

SettingsPresenter::SettingsPresenter(SettingsView& view, AutostartPort& autostart, SettingsChangeStarter starter)
    : view_(view), autostart_(autostart), starter_(std::move(starter))
{
}

void SettingsPresenter::initialise()
{
    // Re-reads the store on each call, and every section starts closed.
    account_ = ReadAccountValues();
    passwordShown_ = PasswordSectionShown();
    open_ = {false, false, false};
}

void SettingsPresenter::toggleSection(Section section)
{
    // A hidden password section ignores presses, so its flag stays false.
    if (section == Section::Password && !passwordShown_)
        return;
    view_.closeCheckResult();
    bool& open = open_[static_cast<size_t>(section)];
    open = !open;
    // The flag changes before relayout, so the view's following layout call sees the new state.
    view_.relayout();
}

// Blocks stack top to bottom in a fixed order; a hidden block keeps -1. Example: top 10, pitch 30,
// account open with body 100, password shown but closed, diagnosis open, yScale 1.5. That gives
// account header 10, body 40, password header 140, diagnosis header 170, start button 200. The
// autostart row lands at 257 (200 + 57) and contentHeight at 287.
SettingsLayout SettingsPresenter::layout(const SettingsMetrics& metrics) const
{
    SettingsLayout layout;
    int y = metrics.top;
    layout.accountHeader = y;
    y += metrics.headerPitch;
    if (sectionOpen(Section::Account)) {
        layout.accountBody = y;
        y += metrics.accountBodyHeight;
    }
    if (passwordShown_) {
        layout.passwordHeader = y;
        y += metrics.headerPitch;
        if (sectionOpen(Section::Password)) {
            layout.passwordBody = y;
            y += static_cast<int>(kPasswordSectionHeight * metrics.yScale);
        }
    }
    layout.diagnosisHeader = y;
    y += metrics.headerPitch;
    if (sectionOpen(Section::Diagnosis)) {
        layout.startButton = y;
        y += static_cast<int>(kDiagnosisSectionHeight * metrics.yScale);
    }
    layout.autostartRow = y;
    y += metrics.headerPitch;
    layout.contentHeight = y;
    return layout;
}

void SettingsPresenter::refreshAutostart() { view_.setAutostartTicked(autostart_.isOn()); }

void SettingsPresenter::onAutostartToggled(bool ticked)
{
    std::string operation;
    uint32_t error = 0;
    // Unticking when the entry is already off makes no call, so error stays 0 and nothing is
    // shown.
    if (ticked)
        error = autostart_.enable(operation);
    else if (autostart_.isOn())
        error = autostart_.disable(operation);
    if (error == 0)
        return;
    ClientLog::write(format("Failed to %s, error code %u", operation.c_str(), error), LogLevel::Error);
    const auto systemText = platform::systemErrorText(error, uiLanguage() == kLangChinese);
    // Falls back to the numbered "code failed" text when the platform has no message for the code.
    ClientLog::write(systemText ? *systemText : NumberedTextFormat(kStrCodeFailed, error), LogLevel::Error);
    view_.closePrompt();
    view_.closeCheckResult();
    view_.prompt(NumberedText(kStrAutostartFailed), 0);
    // Puts the tick back to its state before the toggle, since the entry did not change.
    view_.setAutostartTicked(!ticked);
}

bool SettingsPresenter::onSavePassword(std::string_view oldPassword, std::string_view newPassword,
                                       std::string_view confirmation)
{
    view_.closePrompt();
    view_.closeCheckResult();
    PasswordChange change;
    change.oldPassword = StripControlChars(oldPassword);
    change.newPassword = StripControlChars(newPassword);
    uint32_t refusal = 0;
    // The first failing check wins, so an empty old password is reported even when the other
    // fields are wrong too. The length counts UTF-16 units: 65 units is refused, 64 passes.
    if (change.oldPassword.empty())
        refusal = kStrOldEmpty;
    else if (change.newPassword.empty())
        refusal = kStrNewEmpty;
    else if (confirmation.empty())
        refusal = kStrConfirmEmpty;
    else if (utf16Length(change.newPassword) > kMaxPasswordLength)
        refusal = kStrNewTooLong;
    else if (change.newPassword != StripControlChars(confirmation))
        refusal = kStrNotConfirmed;
    if (refusal != 0) {
        view_.prompt(NumberedText(refusal), 0);
        return false;
    }
    // The heartbeat leaves a token refusal alone until the worker has ended
    // (the worker clears the flag).
    heartbeatState().suppressTokenRefusal = true;
    if (!starter_(std::move(change))) {
        // No worker exists to clear the flag, so it is cleared here.
        heartbeatState().suppressTokenRefusal = false;
        view_.prompt(NumberedText(kStrWorkerNotStarted), 0);
        return false;
    }
    // True only means the worker started; the outcome of the change arrives later.
    return true;
}

}  // namespace vt::ui
