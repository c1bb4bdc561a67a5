// Test objects that play systemd-logind and NetworkManager on a private bus,
// over a connection of their own (the client under test has another one).
// They answer the calls the client makes and emit the signals a test asks
// for.
#pragma once

#include <QDBusConnection>
#include <QDBusVirtualObject>
#include <QMutex>
#include <QString>
#include <QVector>
#include <atomic>
#include <string>
#include <vector>

namespace vt::test {

// The bus connection the fakes serve on; `name` is Qt's connection name.
QDBusConnection fakeServiceConnection(const std::string& address, const QString& name);

class FakeLogind final : public QDBusVirtualObject {
public:
    static constexpr const char* kSessionPath = "/org/freedesktop/login1/session/_31";

    FakeLogind() = default;
    ~FakeLogind() override;

    // Registers "org.freedesktop.login1" and its objects on `bus`.
    bool install(QDBusConnection bus);
    void uninstall();

    // Inhibit(what, who, why, mode) calls whose descriptor is still open
    // somewhere, of that what and mode; and all that were ever taken.
    int heldInhibitors(const QString& what, const QString& mode) const;
    int inhibitorsTaken() const;

    void prepareForSleep(bool start);
    void lock();
    void unlock();
    // The session's LockedHint as the screen locker sets it.
    void lockedHint(bool locked);

    // GetSessionByPID answers "no session" (a process outside any session).
    void refuseByPid(bool refuse) { refuseByPid_ = refuse; }
    // The session id GetSession knows.
    void setSessionId(const QString& id) { sessionId_ = id; }

    QString introspect(const QString&) const override { return {}; }
    bool handleMessage(const QDBusMessage& message, const QDBusConnection& connection) override;

private:
    void emitSignal(const QString& path, const QString& interface, const QString& name, const QVariantList& args);

    QDBusConnection bus_{QString()};
    bool installed_ = false;
    std::atomic<bool> refuseByPid_{false};
    QString sessionId_ = QStringLiteral("31");
    struct Inhibitor {
        QString what;
        QString mode;
        int readEnd = -1;
    };
    mutable QMutex mutex_;
    std::vector<Inhibitor> inhibitors_;
};

// NetworkManager's manager object, its active connections and their
// profiles, by path.
class FakeNetworkManager final : public QDBusVirtualObject {
public:
    struct Active {
        QString type;           // "802-11-wireless", "802-3-ethernet"
        uint state = 2;         // activated
        QString ipv4Method;     // of its profile: "shared", "auto"
    };

    bool install(QDBusConnection bus);
    void uninstall();

    void set(uint state, uint connectivity, bool primary, QVector<Active> active);
    // The manager's StateChanged signal with the state set last.
    void emitStateChanged();

    QString introspect(const QString&) const override { return {}; }
    bool handleMessage(const QDBusMessage& message, const QDBusConnection& connection) override;

private:
    QDBusConnection bus_{QString()};
    bool installed_ = false;
    mutable QMutex mutex_;
    uint state_ = 70;
    uint connectivity_ = 4;
    bool primary_ = true;
    QVector<Active> active_;
};

}  // namespace vt::test
