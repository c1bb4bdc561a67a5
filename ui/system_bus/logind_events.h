// Sleep, resume, lock and unlock from systemd-logind on the system D-Bus:
// the manager's PrepareForSleep(true) is the suspend, PrepareForSleep(false)
// the resume; the Lock and Unlock signals of this process's session (found
// with GetSessionByPID, else by $XDG_SESSION_ID) are the session changes,
// and so is its LockedHint property, which the desktop's screen locker sets
// while the screen is locked (a person unlocking by password clears it
// without any Unlock signal).
// The bus is the one DBUS_SYSTEM_BUS_ADDRESS names (tests point it at a
// private bus), else the system's.
//
// While the window is connected the source holds a logind delay inhibitor
// for sleep (Inhibit("sleep", ..., "delay")): the machine waits (at most
// logind's InhibitDelayMaxSec) until the session has reacted to
// PrepareForSleep(true), then the inhibitor is closed and the sleep goes on;
// it is taken again at the resume.
//
// Threads: made, started and stopped on a thread with a Qt event loop (the
// GUI thread); the callbacks run there. The session is looked up without
// blocking that thread.
#pragma once

#include <QDBusConnection>
#include <QObject>
#include <QString>
#include <QStringList>
#include <QVariantMap>
#include <functional>

#include "platform/system_events.h"

namespace vt::ui {

class LogindEventSource final : public QObject, public platform::SystemEventSource {
    Q_OBJECT
public:
    explicit LogindEventSource(QObject* parent = nullptr);
    ~LogindEventSource() override;

    // 0 once the manager's sleep signal is subscribed; kErrorNotSupported
    // when there is no system bus or logind is not on it (logged).
    uint32_t start(std::function<void(uint32_t powerEvent)> onPower,
                   std::function<void(uint32_t sessionChange)> onSession) override;
    void stop() override;

    // Whether a sleep should wait for the session (the window is
    // connected): takes or closes the delay inhibitor.
    void holdSleepDelay(bool hold);
    // An inhibitor is held now (tests).
    bool sleepDelayHeld() const { return inhibitorFd_ >= 0; }

    // The session object whose Lock and Unlock are followed; empty until
    // the look-up answered (or when it found none).
    QString sessionPath() const { return sessionPath_; }

signals:
    // The session look-up ended (found or not).
    void sessionLookupDone();

private slots:
    void prepareForSleep(bool start);
    void sessionLocked();
    void sessionUnlocked();
    void sessionPropertiesChanged(const QString& interface, const QVariantMap& changed,
                                  const QStringList& invalidated);

private:
    void takeInhibitor();
    void releaseInhibitor();
    void lookUpSession();
    void lookUpSessionById(const QString& id);
    void followSession(const QString& path);

    QString connectionName_;
    std::function<void(uint32_t)> onPower_;
    std::function<void(uint32_t)> onSession_;
    QString sessionPath_;
    bool started_ = false;
    bool lockedHint_ = false;
    bool holdWanted_ = false;     // connected: sleep waits for the session
    bool sleeping_ = false;       // between PrepareForSleep(true) and (false)
    bool inhibitPending_ = false; // an Inhibit call has not answered yet
    bool inhibitRefusedLogged_ = false;
    int inhibitorFd_ = -1;
};

}  // namespace vt::ui
