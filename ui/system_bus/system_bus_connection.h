// A connection to the system bus under a name of its own. The bus is the
// one DBUS_SYSTEM_BUS_ADDRESS names when it is set, read at every
// connection (libdbus would keep the first address it saw for the whole
// process), else the system's.
#pragma once

#include <QByteArray>
#include <QDBusConnection>
#include <QString>

namespace vt::ui {

inline QDBusConnection connectSystemBus(const QString& name)
{
    const QByteArray address = qgetenv("DBUS_SYSTEM_BUS_ADDRESS");
    if (!address.isEmpty())
        return QDBusConnection::connectToBus(QString::fromUtf8(address), name);
    return QDBusConnection::connectToBus(QDBusConnection::SystemBus, name);
}

}  // namespace vt::ui
