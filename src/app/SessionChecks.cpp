#include "app/SessionChecks.h"

#include <QDBusConnection>
#include <QDBusConnectionInterface>
#include <QDBusReply>

#include <xcb/xcb.h>

QString missingGraphicalSession()
{
    const QByteArray display = qgetenv("DISPLAY");
    if (display.isEmpty())
        return QStringLiteral("Murmora needs a graphical session: no X11 display is set (DISPLAY is empty).");
    xcb_connection_t* connection = xcb_connect(display.constData(), nullptr);
    const bool failed = xcb_connection_has_error(connection) != 0;
    xcb_disconnect(connection);
    if (failed)
        return QStringLiteral("Murmora needs a graphical session: the X11 display %1 does not answer.")
            .arg(QString::fromLocal8Bit(display));
    return {};
}

InstanceClaim claimSessionInstance()
{
    QDBusConnection bus = QDBusConnection::sessionBus();
    if (!bus.isConnected() || !bus.interface())
        return InstanceClaim::noSessionBus;
    const QDBusReply<QDBusConnectionInterface::RegisterServiceReply> reply = bus.interface()->registerService(
        sessionInstanceName, QDBusConnectionInterface::DontQueueService, QDBusConnectionInterface::DontAllowReplacement);
    if (!reply.isValid())
        return InstanceClaim::noSessionBus;
    return reply.value() == QDBusConnectionInterface::ServiceRegistered ? InstanceClaim::claimed
                                                                         : InstanceClaim::alreadyRunning;
}
