// CSubDlgSetting: page 1 of the main window, a vertically scrolling column
// of collapsible sections (account information, change password where
// allowed, network diagnosis) followed by the start-at-login switch. The
// main window creates it as its child, places it right of its blue band and
// shows it for page 1; the page never touches the main window: it asks
// through its signals.
//
// Threads: GUI thread; the password change's worker reports to the page's
// own message target and the page re-emits the result.
#pragma once

#include <QString>
#include <QWidget>
#include <memory>

namespace vt::ui {

class SettingsPresenter;
class AutostartPort;
struct SettingsParts;

class CSubDlgSetting final : public QWidget {
    Q_OBJECT
public:
    static constexpr int kDialogId = 317;

    // `autostart`: null for the desktop's own entry (XdgAutostart).
    explicit CSubDlgSetting(QWidget* parent, AutostartPort* autostart = nullptr);
    ~CSubDlgSetting() override;

    // Page 1 is opened: the tick follows the autostart entry.
    void refreshAutostart();
    // Lays the page out again (after the main window moved or resized it).
    void relayout();
    // Gives up the keyboard focus (the main window changes page).
    void releaseFocus();
    // The diagnosis outcome arrived (message 1039): "Start" comes back.
    void diagnosisFinished();
    bool diagnosisRunning() const;
    // A password change is still running.
    bool busy() const;

    SettingsPresenter& presenter();

signals:
    // Texts for the main window's top prompt (kind 0 error, 1 success,
    // 2 warning), and the requests to close it and the check-result popup.
    void promptRequested(const QString& text, int kind);
    void promptCloseRequested();
    void checkResultCloseRequested();
    // "Start" of the diagnosis section: the main window starts the
    // diagnosis run with itself as the receiver of its outcome.
    void diagnosisRequested();
    // The password change's result (what message 1031 carries: 0 changed,
    // 1 to 4 a refusal by reason, else the status or result), with the
    // server's text when there was one.
    void passwordChangeResult(qint64 code, const QString& text);
    // The change found no stored token: connection status 112 (message 1027).
    void connectionStatus(qint64 code);

protected:
    void resizeEvent(QResizeEvent* event) override;
    void wheelEvent(QWheelEvent* event) override;

private:
    std::unique_ptr<SettingsParts> parts_;
};

}  // namespace vt::ui
