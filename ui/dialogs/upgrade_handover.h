// CUpgradeHandover: the login window's side of an upgrade offered during a
// login (message 1033) and of the installer's start (its timer 1002). It
// owns the window's own HTTP client for the installer download and the
// download worker; destroying it (the window closes) sets the client's
// cancel flag and waits for the worker.
//
// Threads: GUI thread only. The installer hand-off runs on a worker and
// reports by signal on the GUI thread.
#pragma once

#include <QObject>
#include <QString>
#include <cstdint>
#include <functional>
#include <memory>

#include "updates/upgrade_check.h"

namespace vt::ui {


class CUpgradeHandover final : public QObject {
    Q_OBJECT
public:
    static constexpr int kInstallerTimer = 1002;
    static constexpr int kInstallerDelayMs = 300;

    // `window` is the login window: the dialogs open over it, and this
    // object is its child.
    explicit CUpgradeHandover(QWidget* window);
    ~CUpgradeHandover() override;

    struct Answer {
        uint32_t answer = 0;               // 0: the login goes on; 1: the login attempt ends
        bool startInstallerTimer = false;  // start timer 1002 (300 ms), then call startInstaller()
        QString message;                   // show in the top prompt when not empty
        bool available = false;            // the upgrade decision (the update indicator)
        bool notSkipped = false;
        int choice = 0;                    // the upgrade dialog's result, 0 when not shown
    };

    // Message 1033 with wparam 0 and an UpgradeOffer payload (null when the
    // payload is missing): decides, shows the upgrade dialog and, on accept,
    // the download dialog. Answers the offer (offer->reply) with the same
    // answer. `beforeDialog` runs just before the upgrade dialog opens (the
    // window stops its 30-second login timer 1003 there).
    Answer handleUpgradeOffer(const UpgradeOffer* offer, const std::function<void()>& beforeDialog = {});

    // Timer 1002: verifies the installer file once more and hands it to the
    // system's package installer on a worker. Ends with installerStarted()
    // (the window closes, the program ends) or installerFailed(text 1424
    // with the error). A second call while one runs does nothing.
    void startInstaller();
    bool installerRunning() const;

    // The window is closing: the download stops.
    void cancelDownload();

    CHttpClient& httpClient();

signals:
    void installerStarted();
    void installerFailed(const QString& message);

private:
    void finishInstaller(bool started, const QString& message);

    class Parts;
    std::unique_ptr<Parts> parts_;
};

}  // namespace vt::ui
