/*
 * Fakes the logind and NetworkManager calls that the code under test makes, each as a virtual
 * object registered on a connection the test opens to a private bus. Method calls reach
 * handleMessage, which answers from state the test set earlier; mutex_ guards that state because
 * the test thread changes it while calls arrive. Signals go the other way: the test calls the emit
 * methods, which send on the connection stored by install, so install has to come first. Inhibit
 * hands out a pipe end, and the pipe's hang-up later shows that the inhibitor was released.
 */
#include "tests/system_bus/fake_system_bus.h"

#include <fcntl.h>
#include <poll.h>
#include <unistd.h>

#include <QDBusArgument>
#include <QDBusUnixFileDescriptor>
#include <QDBusMessage>
#include <QDBusObjectPath>
#include <QDBusVariant>
#include <QMutexLocker>
#include <QVariantMap>

namespace vt::test {

namespace {

const QString kLogind = QStringLiteral("org.freedesktop.login1");
const QString kLogindPath = QStringLiteral("/org/freedesktop/login1");
const QString kLogindManager = QStringLiteral("org.freedesktop.login1.Manager");
const QString kLogindSession = QStringLiteral("org.freedesktop.login1.Session");

const QString kNm = QStringLiteral("org.freedesktop.NetworkManager");
const QString kNmPath = QStringLiteral("/org/freedesktop/NetworkManager");
// An active connection's path is this prefix plus its index in active_, so
// ".../ActiveConnection/2" is active_[2]. Its profile uses the same index under the Settings
// prefix.
const QString kActivePrefix = QStringLiteral("/org/freedesktop/NetworkManager/ActiveConnection/");
const QString kProfilePrefix = QStringLiteral("/org/freedesktop/NetworkManager/Settings/");
const QString kProperties = QStringLiteral("org.freedesktop.DBus.Properties");

void reply(const QDBusConnection& connection, const QDBusMessage& message, const QVariant& value)
{
    connection.send(message.createReply(value));
}

// An invalid value means no branch knew the property, and the answer is InvalidArgs. A found value
// is wrapped in QDBusVariant because Properties.Get returns a variant.
void replyProperty(const QDBusConnection& connection, const QDBusMessage& message, const QVariant& value)
{
    if (!value.isValid()) {
        connection.send(message.createErrorReply(QStringLiteral("org.freedesktop.DBus.Error.InvalidArgs"),
                                                 QStringLiteral("no such property")));
        return;
    }
    reply(connection, message, QVariant::fromValue(QDBusVariant(value)));
}

}  // namespace

QDBusConnection fakeServiceConnection(const std::string& address, const QString& name)
{
    // The connection goes to the given address rather than to the system bus, so the fakes never
    // meet the real services.
    return QDBusConnection::connectToBus(QString::fromStdString(address), name);
}

bool FakeLogind::install(QDBusConnection bus)
{
    bus_ = bus;
    // SubPath lets calls to paths below the registered one reach handleMessage too. The service
    // name is claimed only if the object registered.
    installed_ = bus_.registerVirtualObject(kLogindPath, this, QDBusConnection::SubPath) &&
                 bus_.registerService(kLogind);
    return installed_;
}

void FakeLogind::uninstall()
{
    // Does nothing unless install succeeded; the name is released before the object tree.
    if (!installed_)
        return;
    bus_.unregisterService(kLogind);
    bus_.unregisterObject(kLogindPath, QDBusConnection::UnregisterTree);
    installed_ = false;
}

bool FakeLogind::handleMessage(const QDBusMessage& message, const QDBusConnection& connection)
{
    // Only Manager-interface calls are answered; returning false leaves any other message to the
    // bus.
    if (message.interface() != kLogindManager)
        return false;
    if (message.member() == QLatin1String("GetSessionByPID")) {
        // The process id argument is never read: every caller gets the one session path, or an
        // error while refuseByPid_ is set.
        if (refuseByPid_)
            connection.send(message.createErrorReply(QStringLiteral("org.freedesktop.login1.NoSessionForPID"),
                                                     QStringLiteral("PID does not belong to any known session")));
        else
            reply(connection, message, QVariant::fromValue(QDBusObjectPath(QString::fromLatin1(kSessionPath))));
        return true;
    }
    if (message.member() == QLatin1String("Inhibit")) {
        // The caller's end of a pipe: the inhibitor lasts until every copy
        // of it is closed, which the kept end sees as a hang-up.
        int ends[2] = {-1, -1};
        if (::pipe2(ends, O_CLOEXEC) != 0) {
            connection.send(message.createErrorReply(QStringLiteral("org.freedesktop.DBus.Error.Failed"),
                                                     QStringLiteral("no pipe")));
            return true;
        }
        {
            QMutexLocker lock(&mutex_);
            // Arguments 0 and 3 are logind's what and mode; a missing argument reads as an empty
            // string. Only the read end is kept.
            inhibitors_.push_back({message.arguments().value(0).toString(), message.arguments().value(3).toString(),
                                   ends[0]});
        }
        reply(connection, message, QVariant::fromValue(QDBusUnixFileDescriptor(ends[1])));
        ::close(ends[1]);  // the descriptor above holds a copy until it is sent
        return true;
    }
    if (message.member() == QLatin1String("GetSession")) {
        const QString id = message.arguments().value(0).toString();
        // Only sessionId_ is known; any other id gets NoSuchSession, with the id in the text.
        if (id == sessionId_)
            reply(connection, message, QVariant::fromValue(QDBusObjectPath(QString::fromLatin1(kSessionPath))));
        else
            connection.send(message.createErrorReply(QStringLiteral("org.freedesktop.login1.NoSuchSession"),
                                                     QStringLiteral("No session '%1' known").arg(id)));
        return true;
    }
    return false;
}

FakeLogind::~FakeLogind()
{
    uninstall();
    for (const Inhibitor& inhibitor : inhibitors_)
        ::close(inhibitor.readEnd);
}

int FakeLogind::heldInhibitors(const QString& what, const QString& mode) const
{
    QMutexLocker lock(&mutex_);
    int held = 0;
    for (const Inhibitor& inhibitor : inhibitors_) {
        pollfd end{inhibitor.readEnd, POLLIN, 0};
        // The poll uses a zero timeout. A hang-up or error means each copy of the write end is
        // closed, so the inhibitor was released; an open pipe holding no data returns 0 and still
        // counts. For example, two sleep/delay inhibitors taken and one released gives 1.
        const bool closed = ::poll(&end, 1, 0) == 1 && (end.revents & (POLLHUP | POLLERR)) != 0;
        if (!closed && inhibitor.what == what && inhibitor.mode == mode)
            ++held;
    }
    return held;
}

int FakeLogind::inhibitorsTaken() const
{
    QMutexLocker lock(&mutex_);
    // Counts every Inhibit answered, whether released or not.
    return static_cast<int>(inhibitors_.size());
}

void FakeLogind::emitSignal(const QString& path, const QString& interface, const QString& name,
                            const QVariantList& args)
{
    QDBusMessage signal = QDBusMessage::createSignal(path, interface, name);
    signal.setArguments(args);
    // The signal is sent from the calling thread on the stored connection.
    bus_.send(signal);
}

void FakeLogind::prepareForSleep(bool start)
{
    // logind sends true before the machine sleeps and false after it resumes.
    emitSignal(kLogindPath, kLogindManager, QStringLiteral("PrepareForSleep"), {start});
}

void FakeLogind::lock() { emitSignal(QString::fromLatin1(kSessionPath), kLogindSession, QStringLiteral("Lock"), {}); }

void FakeLogind::unlock()
{
    emitSignal(QString::fromLatin1(kSessionPath), kLogindSession, QStringLiteral("Unlock"), {});
}

void FakeLogind::lockedHint(bool locked)
{
    // The arguments are the interface, the changed properties and an empty list of invalidated
    // ones.
    emitSignal(QString::fromLatin1(kSessionPath), kProperties, QStringLiteral("PropertiesChanged"),
               {kLogindSession, QVariantMap{{QStringLiteral("LockedHint"), locked}}, QStringList()});
}

bool FakeNetworkManager::install(QDBusConnection bus)
{
    bus_ = bus;
    installed_ = bus_.registerVirtualObject(kNmPath, this, QDBusConnection::SubPath) &&
                 bus_.registerService(kNm);
    return installed_;
}

void FakeNetworkManager::uninstall()
{
    if (!installed_)
        return;
    bus_.unregisterService(kNm);
    bus_.unregisterObject(kNmPath, QDBusConnection::UnregisterTree);
    installed_ = false;
}

// Replaces the whole state under the lock, so a concurrent Get sees either the old set or the new
// one, never a mix. Nothing is emitted; a test announces the change with emitStateChanged.
void FakeNetworkManager::set(uint state, uint connectivity, bool primary, QVector<Active> active)
{
    QMutexLocker lock(&mutex_);
    state_ = state;
    connectivity_ = connectivity;
    primary_ = primary;
    active_ = std::move(active);
}

void FakeNetworkManager::emitStateChanged()
{
    // The state is copied under the lock and the signal is sent outside it.
    uint state = 0;
    {
        QMutexLocker lock(&mutex_);
        state = state_;
    }
    QDBusMessage signal = QDBusMessage::createSignal(kNmPath, kNm, QStringLiteral("StateChanged"));
    signal << state;
    bus_.send(signal);
}

bool FakeNetworkManager::handleMessage(const QDBusMessage& message, const QDBusConnection& connection)
{
    // The lock is held for the whole call, replies included, so set() waits until an answer has
    // gone out.
    QMutexLocker lock(&mutex_);
    const QString path = message.path();
    if (message.interface() == kProperties && message.member() == QLatin1String("Get")) {
        const QString name = message.arguments().value(1).toString();
        QVariant value;
        // On the manager path, PrimaryConnection is active_[0]'s path when primary_ is set and "/"
        // otherwise. ActiveConnections lists one path per entry of active_.
        if (path == kNmPath) {
            if (name == QLatin1String("State"))
                value = QVariant::fromValue(state_);
            else if (name == QLatin1String("Connectivity"))
                value = QVariant::fromValue(connectivity_);
            else if (name == QLatin1String("PrimaryConnection"))
                value = QVariant::fromValue(QDBusObjectPath(primary_ ? kActivePrefix + QStringLiteral("0")
                                                                     : QStringLiteral("/")));
            else if (name == QLatin1String("ActiveConnections")) {
                QList<QDBusObjectPath> paths;
                for (int i = 0; i < active_.size(); ++i)
                    paths.append(QDBusObjectPath(kActivePrefix + QString::number(i)));
                value = QVariant::fromValue(paths);
            }
        } else if (path.startsWith(kActivePrefix)) {
            // toInt yields 0 for text that is not a number. An index outside active_ leaves the
            // value invalid, which replyProperty answers with InvalidArgs.
            const int index = path.mid(kActivePrefix.size()).toInt();
            if (index >= 0 && index < active_.size()) {
                const Active& active = active_[index];
                if (name == QLatin1String("Type"))
                    value = active.type;
                else if (name == QLatin1String("State"))
                    value = QVariant::fromValue(active.state);
                else if (name == QLatin1String("Connection"))
                    value = QVariant::fromValue(QDBusObjectPath(kProfilePrefix + QString::number(index)));
            }
        }
        replyProperty(connection, message, value);
        return true;
    }
    // Only the member name and a Settings path are checked, not the interface. An index outside
    // active_ returns false.
    if (message.member() == QLatin1String("GetSettings") && path.startsWith(kProfilePrefix)) {
        const int index = path.mid(kProfilePrefix.size()).toInt();
        if (index < 0 || index >= active_.size())
            return false;
        // Builds an a{sa{sv}} with two groups, connection.type and ipv4.method, taken from the
        // matching entry.
        QDBusArgument settings;
        settings.beginMap(QMetaType::fromType<QString>(), QMetaType::fromType<QVariantMap>());
        settings.beginMapEntry();
        settings << QStringLiteral("connection") << QVariantMap{{QStringLiteral("type"), active_[index].type}};
        settings.endMapEntry();
        settings.beginMapEntry();
        settings << QStringLiteral("ipv4") << QVariantMap{{QStringLiteral("method"), active_[index].ipv4Method}};
        settings.endMapEntry();
        settings.endMap();
        reply(connection, message, QVariant::fromValue(settings));
        return true;
    }
    return false;
}

}  // namespace vt::test
