#include "platform/linux/FreedesktopNotificationCenter.h"

#include <QCoreApplication>
#include <QDBusConnection>
#include <QDBusConnectionInterface>
#include <QDBusMessage>
#include <QDBusPendingCallWatcher>
#include <QDBusReply>
#include <QTimer>
#include <QVariantMap>

namespace {

const QString serviceName = QStringLiteral("org.freedesktop.Notifications");

}  // namespace

NotificationCenter::Authorization FreedesktopNotificationCenter::authorizationStatus()
{
    QDBusConnection bus = QDBusConnection::sessionBus();
    QDBusConnectionInterface* busInterface = bus.isConnected() ? bus.interface() : nullptr;
    if (!busInterface)
        return Authorization::denied;
    if (busInterface->isServiceRegistered(serviceName))
        return Authorization::authorized;
    const QDBusReply<QStringList> activatable = busInterface->activatableServiceNames();
    if (activatable.isValid() && activatable.value().contains(serviceName))
        return Authorization::notDetermined;
    return Authorization::denied;
}

void FreedesktopNotificationCenter::requestAuthorization(std::function<void(bool granted)> done)
{
    QDBusConnection bus = QDBusConnection::sessionBus();
    if (!bus.isConnected()) {
        QTimer::singleShot(0, QCoreApplication::instance(), [done] { done(false); });
        return;
    }
    // Starting the server on demand is the request: it is granted once a server runs.
    QDBusMessage start = QDBusMessage::createMethodCall(
        QStringLiteral("org.freedesktop.DBus"), QStringLiteral("/org/freedesktop/DBus"),
        QStringLiteral("org.freedesktop.DBus"), QStringLiteral("StartServiceByName"));
    start << serviceName << quint32(0);
    auto* watcher = new QDBusPendingCallWatcher(bus.asyncCall(start), QCoreApplication::instance());
    QObject::connect(watcher, &QDBusPendingCallWatcher::finished, watcher,
                     [done](QDBusPendingCallWatcher* call) {
                         call->deleteLater();
                         done(!call->isError());
                     });
}

void FreedesktopNotificationCenter::post(const QString& identifier, const QString& title,
                                         const QString& body)
{
    QDBusMessage notify = QDBusMessage::createMethodCall(
        serviceName, QStringLiteral("/org/freedesktop/Notifications"), serviceName,
        QStringLiteral("Notify"));
    QVariantMap hints;
    // The server numbers notifications itself; the program's identifier rides along as a
    // vendor hint.
    hints.insert(QStringLiteral("x-murmora-identifier"), identifier);
    notify << QCoreApplication::applicationName() << quint32(0) << QString() << title << body
           << QStringList() << hints << qint32(-1);
    QDBusConnection::sessionBus().send(notify);
}

NotificationCenter& NotificationCenter::current()
{
    static FreedesktopNotificationCenter center;
    return center;
}
