// The settings page (page 1 of the main window) without widgets: the
// account values it shows, which sections exist and where each block sits
// as sections open and close, the password section's checks before the
// change is sent, and the start-at-login switch. The page
// (settings_page.cpp) renders it and forwards input.
//
// Threads: GUI thread only; the password change runs on a worker that the
// starter given at construction makes.
#pragma once

#include <array>
#include <cstdint>
#include <functional>
#include <string>
#include <string_view>

#include "account/password_change.h"
#include "ui/settings/autostart.h"

namespace vt::ui {

// A text cut to a display width: characters (UTF-16 code units) with a
// code from 1 to 254 count 1, every other 2; a text wider than `limit` is
// cut before the first character that exceeds it and "..." is appended.
std::string CutToDisplayWidth(std::string_view text, int limit);

struct AccountValues {
    std::string customerId;  // the ID as typed, and "(number)" when they differ
    std::string userName;
    std::string serial;
};

// Read from the settings store and the host facts.
AccountValues ReadAccountValues();

// The password section exists: "ShowChangePass" non-zero and not an outer
// sign-in ("EnableOuterAuth2" 0).
bool PasswordSectionShown();

enum class Section { Account = 0, Password = 1, Diagnosis = 2 };

// Where the blocks of the page sit (pixels from the content's top).
struct SettingsLayout {
    int accountHeader = 0;
    int accountBody = -1;    // -1: hidden
    int passwordHeader = -1;
    int passwordBody = -1;
    int diagnosisHeader = 0;
    int startButton = -1;
    int autostartRow = 0;
    int contentHeight = 0;
};

struct SettingsMetrics {
    int top = 0;                 // the first header's top
    int headerPitch = 0;         // from one closed header to the next
    int accountBodyHeight = 0;   // computed from the section's content
    double yScale = 1.0;         // the password section is 250 × YScale, the diagnosis one 38 × YScale
};

class SettingsView {
public:
    virtual ~SettingsView() = default;
    // The main window's top prompt (kind 0 error, 1 success, 2 warning),
    // and closing it.
    virtual void prompt(const std::string& text, int kind) = 0;
    virtual void closePrompt() = 0;
    // The main window's check-result popup.
    virtual void closeCheckResult() = 0;
    virtual void setAutostartTicked(bool ticked) = 0;
    // The blocks moved, a section opened or closed.
    virtual void relayout() = 0;
};

// Starts the settings page's password change on a worker; false when no
// thread could be started.
using SettingsChangeStarter = std::function<bool(PasswordChange change)>;

class SettingsPresenter {
public:
    static constexpr uint32_t kStrAutostartFailed = 1251;
    static constexpr uint32_t kStrCodeFailed = 410;
    static constexpr uint32_t kStrWorkerNotStarted = 1256;
    static constexpr size_t kMaxPasswordLength = 64;

    SettingsPresenter(SettingsView& view, AutostartPort& autostart, SettingsChangeStarter starter);

    // The page is created: the account values and which sections exist.
    void initialise();
    const AccountValues& account() const { return account_; }
    bool passwordSectionShown() const { return passwordShown_; }

    bool sectionOpen(Section section) const { return open_[static_cast<size_t>(section)]; }
    // A header was pressed (the popup is closed first).
    void toggleSection(Section section);
    SettingsLayout layout(const SettingsMetrics& metrics) const;

    // Page 1 is opened: the tick follows the entry.
    void refreshAutostart();
    // The tick box toggled itself to `ticked`.
    void onAutostartToggled(bool ticked);

    // "Save" of the password section. True when the change was started.
    bool onSavePassword(std::string_view oldPassword, std::string_view newPassword, std::string_view confirmation);

private:
    SettingsView& view_;
    AutostartPort& autostart_;
    SettingsChangeStarter starter_;
    AccountValues account_;
    bool passwordShown_ = true;
    std::array<bool, 3> open_{false, false, false};
};

}  // namespace vt::ui
