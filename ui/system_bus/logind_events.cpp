/*
 * Follows systemd-logind on a system D-Bus connection with a name of its own. start subscribes to
 * PrepareForSleep, then looks up this process's session asynchronously, by PID and then by
 * XDG_SESSION_ID, to follow its Lock, Unlock and LockedHint. Sleep, resume, lock and unlock go to
 * the callbacks given to start. While a hold is wanted and no sleep is under way, a sleep-delay
 * inhibitor is held as a duplicated file descriptor; it is released when a sleep begins and taken
 * again after the resume. stop undoes all of this, and lookup replies that arrive after stop are
 * ignored.
 */
#include "ui/system_bus/logind_events.h"

#include <fcntl.h>
#include <unistd.h>

#include <QDBusConnectionInterface>
#include <QDBusMessage>
#include <QDBusObjectPath>
#include <QDBusPendingCallWatcher>
#include <QDBusPendingReply>
#include <QDBusUnixFileDescriptor>
#include <atomic>
#include <cstdlib>

#include "core/client_log.h"
#include "ui/system_bus/system_bus_connection.h"

namespace vt::ui {

namespace {

const QString kService = QStringLiteral("org.freedesktop.login1");
const QString kManagerPath = QStringLiteral("/org/freedesktop/login1");
const QString kManager = QStringLiteral("org.freedesktop.login1.Manager");
const QString kSession = QStringLiteral("org.freedesktop.login1.Session");
const QString kProperties = QStringLiteral("org.freedesktop.DBus.Properties");
// The timeout of every asynchronous logind call here, the Inhibit call included.
constexpr int kLookupTimeoutMs = 5000;

// Each source has a connection of its own, so that a test can point a new
// one at another bus.
QString nextConnectionName()
{
    static std::atomic<int> next{0};
    // Names run from 1 and never repeat within the process, even across threads.
    return QStringLiteral("veltrane-logind-%1").arg(++next);
}

}  // namespace

LogindEventSource::LogindEventSource(QObject* parent) : QObject(parent), connectionName_(nextConnectionName()) {}

LogindEventSource::~LogindEventSource() { stop(); }

uint32_t LogindEventSource::start(std::function<void(uint32_t)> onPower, std::function<void(uint32_t)> onSession)
{
    // Starting again first drops the previous subscription, connection and callbacks.
    stop();
    QDBusConnection bus = connectSystemBus(connectionName_);
    if (!bus.isConnected()) {
        ClientLog::write("No system D-Bus: sleep, resume and unlock are not reported (" +
                             bus.lastError().message().toStdString() + ")",
                         LogLevel::Warn);
        // Each failure path drops the named connection, so the next start begins afresh.
        QDBusConnection::disconnectFromBus(connectionName_);
        return platform::kErrorNotSupported;
    }
    // This check waits for the bus daemon's answer.
    if (!bus.interface() || !bus.interface()->isServiceRegistered(kService).value()) {
        ClientLog::write("systemd-logind is not on the system D-Bus: sleep, resume and unlock are not reported",
                         LogLevel::Warn);
        QDBusConnection::disconnectFromBus(connectionName_);
        return platform::kErrorNotSupported;
    }
    // Callbacks are stored only once both the bus and logind are present.
    onPower_ = std::move(onPower);
    onSession_ = std::move(onSession);
    if (!bus.connect(kService, kManagerPath, kManager, QStringLiteral("PrepareForSleep"), this,
                     SLOT(prepareForSleep(bool)))) {
        ClientLog::write("Failed to follow logind's PrepareForSleep: " + bus.lastError().message().toStdString(),
                         LogLevel::Warn);
        QDBusConnection::disconnectFromBus(connectionName_);
        return platform::kErrorNotSupported;
    }
    started_ = true;
    // The session lookup completes later and announces itself with sessionLookupDone; start
    // already returns 0.
    lookUpSession();
    // A hold asked for before start is taken now.
    if (holdWanted_)
        takeInhibitor();
    return 0;
}

void LogindEventSource::holdSleepDelay(bool hold)
{
    // The wish is stored first so that an Inhibit reply still pending sees it and gives back a
    // delay that is no longer wanted.
    holdWanted_ = hold;
    if (hold)
        takeInhibitor();
    else
        releaseInhibitor();
}

void LogindEventSource::takeInhibitor()
{
    // At most one Inhibit call is in flight and at most one descriptor is held; none is taken
    // before start or during a sleep.
    if (!started_ || sleeping_ || inhibitPending_ || inhibitorFd_ >= 0)
        return;
    QDBusMessage call = QDBusMessage::createMethodCall(kService, kManagerPath, kManager, QStringLiteral("Inhibit"));
    // The arguments are what, who, why and mode. A delay inhibitor lets a sleep wait only until
    // the descriptor is closed or logind's delay limit runs out.
    call << QStringLiteral("sleep") << QStringLiteral("KVT PEXLIN")
         << QStringLiteral("Stopping the datapath of a long sleep") << QStringLiteral("delay");
    inhibitPending_ = true;
    auto* watcher =
        new QDBusPendingCallWatcher(QDBusConnection(connectionName_).asyncCall(call, kLookupTimeoutMs), this);
    connect(watcher, &QDBusPendingCallWatcher::finished, this, [this](QDBusPendingCallWatcher* done) {
        done->deleteLater();
        // Cleared before the checks so that a later takeInhibitor can retry after a refusal.
        inhibitPending_ = false;
        QDBusPendingReply<QDBusUnixFileDescriptor> reply = *done;
        if (reply.isError() || !reply.value().isValid()) {
            // Sleep then goes on without waiting; the session still reacts
            // to it, only later.
            if (!inhibitRefusedLogged_)
                ClientLog::write("logind gave no sleep delay (" + reply.error().message().toStdString() +
                                     "): a sleep does not wait for the session",
                                 LogLevel::Warn);
            // The refusal is logged only once for the object's life; stop does not clear this
            // flag.
            inhibitRefusedLogged_ = true;
            return;
        }
        // Ours is a duplicate; the reply's copy closes with the watcher.
        inhibitorFd_ = ::fcntl(reply.value().fileDescriptor(), F_DUPFD_CLOEXEC, 0);
        // Things may have changed while the call was pending. After stop, a dropped hold or a
        // sleep that began, the new descriptor is closed at once. A failed duplicate leaves -1, so
        // nothing is held.
        if (!started_ || !holdWanted_ || sleeping_)
            releaseInhibitor();
        else if (inhibitorFd_ >= 0)
            ClientLog::write("A sleep waits for the session while it is connected", LogLevel::Debug);
    });
}

void LogindEventSource::releaseInhibitor()
{
    if (inhibitorFd_ < 0)
        return;
    ::close(inhibitorFd_);
    // -1 marks that nothing is held, so a second release does nothing.
    inhibitorFd_ = -1;
}

void LogindEventSource::stop()
{
    // Only a started source has anything to undo, so stop can be called repeatedly.
    if (!started_)
        return;
    started_ = false;
    QDBusConnection bus(connectionName_);
    bus.disconnect(kService, kManagerPath, kManager, QStringLiteral("PrepareForSleep"), this,
                   SLOT(prepareForSleep(bool)));
    // The session signals were subscribed only if followSession recorded the path.
    if (!sessionPath_.isEmpty()) {
        bus.disconnect(kService, sessionPath_, kSession, QStringLiteral("Lock"), this, SLOT(sessionLocked()));
        bus.disconnect(kService, sessionPath_, kSession, QStringLiteral("Unlock"), this, SLOT(sessionUnlocked()));
        bus.disconnect(kService, sessionPath_, kProperties, QStringLiteral("PropertiesChanged"), this,
                       SLOT(sessionPropertiesChanged(QString, QVariantMap, QStringList)));
    }
    // The lock hint and the sleep state start over at false for the next start.
    lockedHint_ = false;
    sleeping_ = false;
    releaseInhibitor();
    sessionPath_.clear();
    QDBusConnection::disconnectFromBus(connectionName_);
    onPower_ = nullptr;
    onSession_ = nullptr;
}

void LogindEventSource::lookUpSession()
{
    QDBusMessage call = QDBusMessage::createMethodCall(kService, kManagerPath, kManager,
                                                       QStringLiteral("GetSessionByPID"));
    // logind maps the process ID to the session whose scope holds it.
    call << static_cast<uint>(::getpid());
    auto* watcher =
        new QDBusPendingCallWatcher(QDBusConnection(connectionName_).asyncCall(call, kLookupTimeoutMs), this);
    connect(watcher, &QDBusPendingCallWatcher::finished, this, [this](QDBusPendingCallWatcher* done) {
        done->deleteLater();
        // A reply that arrives after stop is dropped.
        if (!started_)
            return;
        QDBusPendingReply<QDBusObjectPath> reply = *done;
        if (!reply.isError()) {
            followSession(reply.value().path());
            return;
        }
        // A process outside the session's scope (a user service): the
        // session the environment names.
        const char* id = std::getenv("XDG_SESSION_ID");
        if (id && *id) {
            lookUpSessionById(QString::fromUtf8(id));
            return;
        }
        ClientLog::write("This process is in no logind session (" + reply.error().message().toStdString() +
                             "): unlocking the screen is not reported",
                         LogLevel::Warn);
        // Emitted on this path too, so a listener hears that the lookup ended whether or not a
        // session was found.
        emit sessionLookupDone();
    });
}

void LogindEventSource::lookUpSessionById(const QString& id)
{
    QDBusMessage call = QDBusMessage::createMethodCall(kService, kManagerPath, kManager, QStringLiteral("GetSession"));
    call << id;
    auto* watcher =
        new QDBusPendingCallWatcher(QDBusConnection(connectionName_).asyncCall(call, kLookupTimeoutMs), this);
    connect(watcher, &QDBusPendingCallWatcher::finished, this, [this](QDBusPendingCallWatcher* done) {
        done->deleteLater();
        if (!started_)
            return;
        QDBusPendingReply<QDBusObjectPath> reply = *done;
        if (reply.isError()) {
            ClientLog::write("logind knows no session of this process (" + reply.error().message().toStdString() +
                                 "): unlocking the screen is not reported",
                             LogLevel::Warn);
            emit sessionLookupDone();
            return;
        }
        followSession(reply.value().path());
    });
}

void LogindEventSource::followSession(const QString& path)
{
    QDBusConnection bus(connectionName_);
    const bool locked = bus.connect(kService, path, kSession, QStringLiteral("Lock"), this, SLOT(sessionLocked()));
    const bool unlocked =
        bus.connect(kService, path, kSession, QStringLiteral("Unlock"), this, SLOT(sessionUnlocked()));
    const bool hinted = bus.connect(kService, path, kProperties, QStringLiteral("PropertiesChanged"), this,
                                    SLOT(sessionPropertiesChanged(QString, QVariantMap, QStringList)));
    // The path is recorded only when all three subscriptions succeed; stop disconnects by it.
    if (locked && unlocked && hinted) {
        sessionPath_ = path;
        ClientLog::write("Following the lock and unlock of session " + path.toStdString(), LogLevel::Info);
    } else {
        ClientLog::write("Failed to follow the session's Lock and Unlock: " + bus.lastError().message().toStdString(),
                         LogLevel::Warn);
    }
    emit sessionLookupDone();
}

void LogindEventSource::prepareForSleep(bool start)
{
    // Set first so that takeInhibitor refuses while the machine is going to sleep, and so that a
    // pending Inhibit reply sees it.
    sleeping_ = start;
    if (onPower_)
        onPower_(start ? platform::kPowerSuspend : platform::kPowerResume);
    // The session has reacted (its sleep worker waits on the boot-time
    // clock): the machine may sleep now. After the resume the next sleep
    // waits for the session again.
    if (start)
        releaseInhibitor();
    else if (holdWanted_)
        takeInhibitor();
}

void LogindEventSource::sessionLocked()
{
    if (onSession_)
        onSession_(platform::kSessionLock);
}

void LogindEventSource::sessionUnlocked()
{
    if (onSession_)
        onSession_(platform::kSessionUnlock);
}

}  // namespace vt::ui

namespace vt::ui {

void LogindEventSource::sessionPropertiesChanged(const QString& interface, const QVariantMap& changed,
                                                 const QStringList&)
{
    const auto hint = changed.find(QStringLiteral("LockedHint"));
    // Changes on other interfaces, or changes without LockedHint, are ignored.
    if (interface != kSession || hint == changed.end())
        return;
    const bool locked = hint->toBool();
    // Only a change of the hint is reported. It starts false, so a first false hint reports
    // nothing. Lock and Unlock signals report on their own and do not update it.
    if (locked == lockedHint_)
        return;
    lockedHint_ = locked;
    if (onSession_)
        onSession_(locked ? platform::kSessionLock : platform::kSessionUnlock);
}

}  // namespace vt::ui
