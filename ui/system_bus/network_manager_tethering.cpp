/*
 * Reads whether a Wi-Fi hotspot is being shared, which connection is primary and its connectivity
 * level, all through blocking calls on NetworkManager's D-Bus properties. read() fetches the
 * manager's State first to see whether NetworkManager answers. If that fails, or the bus is
 * missing, it falls back to noHotspot, which logs once until a later State read succeeds.
 * Otherwise it reads PrimaryConnection, Connectivity and ActiveConnections, and sharesWifi checks
 * each active connection through property() and ipv4Method. Each instance keeps one named bus
 * connection across reads.
 */
#include "ui/system_bus/network_manager_tethering.h"

#include <QDBusArgument>
#include <QDBusConnection>
#include <QDBusMessage>
#include <QDBusObjectPath>
#include <QDBusVariant>
#include <QVariantMap>

#include "core/client_log.h"
#include "ui/system_bus/system_bus_connection.h"

namespace vt::ui {

namespace {

const QString kService = QStringLiteral("org.freedesktop.NetworkManager");
const QString kPath = QStringLiteral("/org/freedesktop/NetworkManager");
const QString kManager = QStringLiteral("org.freedesktop.NetworkManager");
const QString kActive = QStringLiteral("org.freedesktop.NetworkManager.Connection.Active");
const QString kSettingsConnection = QStringLiteral("org.freedesktop.NetworkManager.Settings.Connection");
const QString kProperties = QStringLiteral("org.freedesktop.DBus.Properties");
const QString kWifiType = QStringLiteral("802-11-wireless");

// NetworkManager's numbers.
constexpr uint kConnectivityUnknown = 0;
constexpr uint kConnectivityNone = 1;
constexpr uint kConnectivityPortal = 2;
constexpr uint kConnectivityLimited = 3;
constexpr uint kConnectivityFull = 4;
constexpr uint kStateConnectedSite = 60;
constexpr uint kStateConnectedGlobal = 70;
constexpr uint kActiveActivated = 2;

// Qt's named bus connections are process-wide, so each instance needs a distinct name; the atomic
// counter keeps the names unique when instances are made on different threads.
QString nextConnectionName()
{
    static std::atomic<int> next{0};
    return QStringLiteral("veltrane-nm-%1").arg(++next);
}

// One property, or an invalid variant with `error` set.
QVariant property(QDBusConnection& bus, const QString& path, const QString& interface, const QString& name,
                  QString& error)
{
    // Properties.Get answers with the value wrapped in a QDBusVariant, which the last line
    // unwraps; an error or argument-less reply sets error to the D-Bus error name, or "no reply"
    // when it has none.
    QDBusMessage call = QDBusMessage::createMethodCall(kService, path, kProperties, QStringLiteral("Get"));
    call << interface << name;
    const QDBusMessage reply = bus.call(call, QDBus::Block, kNetworkManagerCallMs);
    if (reply.type() != QDBusMessage::ReplyMessage || reply.arguments().isEmpty()) {
        error = reply.errorName().isEmpty() ? QStringLiteral("no reply") : reply.errorName();
        return {};
    }
    return qvariant_cast<QDBusVariant>(reply.arguments().constFirst()).variant();
}

// The level the client reacts to, from NetworkManager's connectivity (and
// its overall state when the connectivity check is off).
int levelOf(uint connectivity, uint state)
{
    // Example: connectivity 4 gives internet and 2 or 3 constrained internet whatever the state;
    // with connectivity 0 or an unlisted number, state 70 or above counts as internet, 60 to 69 as
    // local access, anything lower as none.
    switch (connectivity) {
    case kConnectivityFull:
        return platform::kConnectivityInternet;
    case kConnectivityLimited:
    case kConnectivityPortal:
        return platform::kConnectivityConstrainedInternet;
    case kConnectivityNone:
        return platform::kConnectivityNone;
    case kConnectivityUnknown:
    default:
        if (state >= kStateConnectedGlobal)
            return platform::kConnectivityInternet;
        return state >= kStateConnectedSite ? platform::kConnectivityLocalAccess : platform::kConnectivityNone;
    }
}

// The IPv4 method of a connection profile's settings (a{sa{sv}}).
QString ipv4Method(const QDBusArgument& settings)
{
    // Every beginMapEntry needs its endMapEntry before the next entry is read; a profile with no
    // "ipv4" group or no "method" in it yields an empty string, which never equals "shared".
    QString method;
    settings.beginMap();
    while (!settings.atEnd()) {
        QString group;
        QVariantMap values;
        settings.beginMapEntry();
        settings >> group >> values;
        settings.endMapEntry();
        if (group == QLatin1String("ipv4"))
            method = values.value(QStringLiteral("method")).toString();
    }
    settings.endMap();
    return method;
}

// True when the active connection at `path` is an activated Wi-Fi
// connection whose profile shares the network.
bool sharesWifi(QDBusConnection& bus, const QString& path)
{
    // The cheap property reads come before the GetSettings call; a failed read gives an invalid
    // variant whose conversion matches nothing, so any error means not sharing.
    QString error;
    if (property(bus, path, kActive, QStringLiteral("Type"), error).toString() != kWifiType)
        return false;
    if (property(bus, path, kActive, QStringLiteral("State"), error).toUInt() != kActiveActivated)
        return false;
    const QString profile =
        qvariant_cast<QDBusObjectPath>(property(bus, path, kActive, QStringLiteral("Connection"), error)).path();
    if (profile.isEmpty() || profile == QLatin1String("/"))
        return false;
    const QDBusMessage reply = bus.call(
        QDBusMessage::createMethodCall(kService, profile, kSettingsConnection, QStringLiteral("GetSettings")),
        QDBus::Block, kNetworkManagerCallMs);
    if (reply.type() != QDBusMessage::ReplyMessage || reply.arguments().isEmpty())
        return false;
    const QVariant settings = reply.arguments().constFirst();
    // GetSettings' nested map arrives as an unparsed QDBusArgument; any other form counts as not
    // sharing.
    if (!settings.canConvert<QDBusArgument>())
        return false;
    return ipv4Method(qvariant_cast<QDBusArgument>(settings)) == QLatin1String("shared");
}

}  // namespace

NetworkManagerTethering::NetworkManagerTethering() : connectionName_(nextConnectionName()) {}

NetworkManagerTethering::~NetworkManagerTethering() { QDBusConnection::disconnectFromBus(connectionName_); }

platform::TetheringReading NetworkManagerTethering::noHotspot(const QString& why)
{
    // exchange(true) lets only the first failing call since the last successful read write the log
    // line, even when threads fail together.
    if (!absenceLogged_.exchange(true))
        ClientLog::write("NetworkManager does not answer on the system D-Bus (" + why.toStdString() +
                             "): no hotspot is shared",
                         LogLevel::Info);
    // The routing table still tells whether a profile exists, managerCreated follows it, and the
    // hotspot is reported off.
    platform::TetheringReading reading = platform::routingTableReading();
    reading.managerCreated = reading.profileFound;
    reading.on = false;
    return reading;
}

platform::TetheringReading NetworkManagerTethering::read()
{
    QDBusConnection bus = connectSystemBus(connectionName_);
    if (!bus.isConnected()) {
        const QString why = bus.lastError().message().isEmpty() ? QStringLiteral("no system bus")
                                                                : bus.lastError().message();
        // Forgotten, so that the next reading connects afresh.
        QDBusConnection::disconnectFromBus(connectionName_);
        return noHotspot(why);
    }
    QString error;
    // State only proves that NetworkManager answers; its error text is what noHotspot logs, and
    // success re-arms that log.
    const QVariant state = property(bus, kPath, kManager, QStringLiteral("State"), error);
    if (!state.isValid())
        return noHotspot(error);
    absenceLogged_ = false;

    platform::TetheringReading reading;
    const QString primary =
        qvariant_cast<QDBusObjectPath>(property(bus, kPath, kManager, QStringLiteral("PrimaryConnection"), error))
            .path();
    // A primary path of "/" means no connection, and the reading returns with profileFound false
    // and its other fields at their defaults.
    reading.profileFound = !primary.isEmpty() && primary != QLatin1String("/");
    if (!reading.profileFound)
        return reading;
    // A failed Connectivity read converts to 0, the unknown case, so the manager's State then
    // decides the level.
    reading.connectivityLevel =
        levelOf(property(bus, kPath, kManager, QStringLiteral("Connectivity"), error).toUInt(), state.toUInt());
    reading.managerCreated = true;
    const auto active = qdbus_cast<QList<QDBusObjectPath>>(
        property(bus, kPath, kManager, QStringLiteral("ActiveConnections"), error));
    // The first sharing Wi-Fi connection is enough to report the hotspot on, and the remaining
    // ones are not queried.
    for (const QDBusObjectPath& connection : active) {
        if (sharesWifi(bus, connection.path())) {
            reading.on = true;
            break;
        }
    }
    return reading;
}

}  // namespace vt::ui
