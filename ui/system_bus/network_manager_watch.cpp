/*
 * Follows NetworkManager's StateChanged signal on a named system-bus connection of its own,
 * logging each new state and calling the callback given to start(). start() first undoes any
 * earlier subscription, and stop(), also run by the destructor, unhooks the signal, drops the
 * connection and clears the callback.
 */
#include "ui/system_bus/network_manager_watch.h"

#include <atomic>

#include "core/client_log.h"
#include "ui/system_bus/system_bus_connection.h"

namespace vt::ui {

namespace {

const QString kService = QStringLiteral("org.freedesktop.NetworkManager");
const QString kPath = QStringLiteral("/org/freedesktop/NetworkManager");
const QString kManager = QStringLiteral("org.freedesktop.NetworkManager");

QString nextConnectionName()
{
    static std::atomic<int> next{0};
    return QStringLiteral("veltrane-nm-watch-%1").arg(++next);
}

}  // namespace

NetworkManagerWatch::NetworkManagerWatch(QObject* parent) : QObject(parent), connectionName_(nextConnectionName()) {}

NetworkManagerWatch::~NetworkManagerWatch() { stop(); }

bool NetworkManagerWatch::start(std::function<void()> onChange)
{
    // Restarting replaces the previous subscription; a failed bus or signal hookup drops the
    // connection and leaves the watch stopped with no callback.
    stop();
    QDBusConnection bus = connectSystemBus(connectionName_);
    if (!bus.isConnected() || !bus.connect(kService, kPath, kManager, QStringLiteral("StateChanged"), this,
                                           SLOT(stateChanged(uint)))) {
        QDBusConnection::disconnectFromBus(connectionName_);
        return false;
    }
    onChange_ = std::move(onChange);
    started_ = true;
    return true;
}

void NetworkManagerWatch::stop()
{
    if (!started_)
        return;
    started_ = false;
    // The signal is unhooked while the named connection still exists, and only then is the
    // connection dropped.
    QDBusConnection(connectionName_)
        .disconnect(kService, kPath, kManager, QStringLiteral("StateChanged"), this, SLOT(stateChanged(uint)));
    QDBusConnection::disconnectFromBus(connectionName_);
    onChange_ = nullptr;
}

void NetworkManagerWatch::stateChanged(uint state)
{
    ClientLog::writeFormatDebug("NetworkManager's state is now %u", state);
    if (onChange_)
        onChange_();
}

}  // namespace vt::ui
