#include "platform/linux/LinuxNetworkPathMonitor.h"

#include <QCoreApplication>
#include <QDBusConnection>
#include <QDBusMessage>
#include <QDBusPendingCallWatcher>
#include <QDBusPendingReply>
#include <QDBusVariant>
#include <QFile>
#include <QList>
#include <QNetworkInformation>
#include <QObject>
#include <QTimer>

#include <mutex>

namespace {

const QString nmService = QStringLiteral("org.freedesktop.NetworkManager");
const QString nmPath = QStringLiteral("/org/freedesktop/NetworkManager");
const QString nmInterface = QStringLiteral("org.freedesktop.NetworkManager");

// NetworkManager's NMState: CONNECTED_SITE (60) has a default route, CONNECTED_GLOBAL (70) also
// reaches the internet; CONNECTED_LOCAL (50) and below have no way out.
constexpr uint nmStateUnknown = 0;
constexpr uint nmStateConnectedSite = 60;

constexpr int routePollMs = 1000;

// Route flags of the kernel's tables (linux/route.h).
constexpr uint routeUp = 0x0001;
constexpr uint routeReject = 0x0200;

QList<QByteArray> fieldsOf(const QByteArray& line) { return line.simplified().split(' '); }

bool usable(uint flags, const QByteArray& interface)
{
    return (flags & routeUp) && !(flags & routeReject) && interface != "lo";
}

QByteArray readWhole(const char* path)
{
    QFile file(QString::fromLatin1(path));
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

}  // namespace

// The handler and the cancelled state, shared with the work on the main thread. A report and a
// cancel never overlap; the handler may cancel from inside a report (same thread, recursive lock).
struct LinuxNetworkPathMonitor::Reporter
{
    std::recursive_mutex mutex;
    PathUpdateHandler handler;
    bool cancelled = false;

    void report(NetworkPathStatus status)
    {
        std::lock_guard guard(mutex);
        if (!cancelled && handler)
            handler(status);
    }
    void cancel()
    {
        std::lock_guard guard(mutex);
        cancelled = true;
    }
};

// Asks the sources in turn and follows the first that answers.
class NetworkPathSource : public QObject
{
    Q_OBJECT
public:
    explicit NetworkPathSource(std::shared_ptr<LinuxNetworkPathMonitor::Reporter> reporter)
        : m_reporter(std::move(reporter))
    {
    }

    void begin()
    {
        QDBusConnection bus = QDBusConnection::systemBus();
        if (!bus.isConnected()) {
            followNetworkInformation();
            return;
        }
        QDBusMessage get = QDBusMessage::createMethodCall(nmService, nmPath,
                                                          QStringLiteral("org.freedesktop.DBus.Properties"),
                                                          QStringLiteral("Get"));
        get << nmInterface << QStringLiteral("State");
        auto* watcher = new QDBusPendingCallWatcher(bus.asyncCall(get), this);
        connect(watcher, &QDBusPendingCallWatcher::finished, this, [this, watcher] {
            watcher->deleteLater();
            const QDBusPendingReply<QDBusVariant> reply = *watcher;
            const uint state = reply.isValid() ? reply.value().variant().toUInt() : nmStateUnknown;
            if (state == nmStateUnknown) {
                // Not running (or not knowing): the next source decides.
                followNetworkInformation();
                return;
            }
            QDBusConnection::systemBus().connect(nmService, nmPath, nmInterface, QStringLiteral("StateChanged"),
                                                 this, SLOT(networkManagerStateChanged(uint)));
            networkManagerStateChanged(state);
        });
    }

    void stop()
    {
        m_routePoll.stop();
        QDBusConnection::systemBus().disconnect(nmService, nmPath, nmInterface, QStringLiteral("StateChanged"),
                                                this, SLOT(networkManagerStateChanged(uint)));
        if (QNetworkInformation* information = QNetworkInformation::instance())
            disconnect(information, nullptr, this, nullptr);
    }

private Q_SLOTS:
    void networkManagerStateChanged(uint state)
    {
        m_reporter->report(state >= nmStateConnectedSite ? NetworkPathStatus::satisfied
                                                         : NetworkPathStatus::unsatisfied);
    }

private:
    static NetworkPathStatus fromReachability(QNetworkInformation::Reachability reachability)
    {
        return reachability == QNetworkInformation::Reachability::Online ||
                       reachability == QNetworkInformation::Reachability::Site
                   ? NetworkPathStatus::satisfied
                   : NetworkPathStatus::unsatisfied;
    }

    void followNetworkInformation()
    {
        QNetworkInformation* information =
            QNetworkInformation::loadBackendByFeatures(QNetworkInformation::Feature::Reachability)
                ? QNetworkInformation::instance()
                : nullptr;
        if (!information || information->reachability() == QNetworkInformation::Reachability::Unknown) {
            followRoutes();
            return;
        }
        connect(information, &QNetworkInformation::reachabilityChanged, this,
                [this](QNetworkInformation::Reachability reachability) {
                    m_reporter->report(fromReachability(reachability));
                });
        m_reporter->report(fromReachability(information->reachability()));
    }

    // The tables have no change notification, so they are read again every second.
    void followRoutes()
    {
        m_routePoll.setInterval(routePollMs);
        connect(&m_routePoll, &QTimer::timeout, this, [this] { reportRoutes(false); });
        m_routePoll.start();
        reportRoutes(true);
    }

    void reportRoutes(bool first)
    {
        const bool usable = LinuxNetworkPathMonitor::hasUsableDefaultRoute(readWhole("/proc/net/route"),
                                                                            readWhole("/proc/net/ipv6_route"));
        if (!first && usable == m_routeUsable)
            return;
        m_routeUsable = usable;
        m_reporter->report(usable ? NetworkPathStatus::satisfied : NetworkPathStatus::unsatisfied);
    }

    std::shared_ptr<LinuxNetworkPathMonitor::Reporter> m_reporter;
    QTimer m_routePoll{this};
    bool m_routeUsable = false;
};

LinuxNetworkPathMonitor::LinuxNetworkPathMonitor()
    : m_reporter(std::make_shared<Reporter>())
    , m_source(new NetworkPathSource(m_reporter))
{
    if (QCoreApplication* app = QCoreApplication::instance())
        m_source->moveToThread(app->thread());
}

LinuxNetworkPathMonitor::~LinuxNetworkPathMonitor()
{
    m_reporter->cancel();
    m_source->deleteLater();
}

void LinuxNetworkPathMonitor::start(PathUpdateHandler handler)
{
    {
        std::lock_guard guard(m_reporter->mutex);
        m_reporter->handler = std::move(handler);
    }
    QMetaObject::invokeMethod(m_source, &NetworkPathSource::begin, Qt::QueuedConnection);
}

void LinuxNetworkPathMonitor::cancel()
{
    m_reporter->cancel();
    QMetaObject::invokeMethod(m_source, &NetworkPathSource::stop, Qt::QueuedConnection);
}

bool LinuxNetworkPathMonitor::hasUsableDefaultRoute(const QByteArray& ipv4Routes, const QByteArray& ipv6Routes)
{
    // Iface Destination Gateway Flags RefCnt Use Metric Mask ..., all numbers in hex; a heading
    // line first.
    const QList<QByteArray> ipv4Lines = ipv4Routes.split('\n');
    for (qsizetype i = 1; i < ipv4Lines.size(); ++i) {
        const QList<QByteArray> f = fieldsOf(ipv4Lines[i]);
        if (f.size() < 8)
            continue;
        bool ok = false;
        const uint flags = f[3].toUInt(&ok, 16);
        if (ok && f[1] == "00000000" && f[7] == "00000000" && usable(flags, f[0]))
            return true;
    }
    // Destination PrefixLength Source SourcePrefix NextHop Metric RefCnt Use Flags Iface, no heading.
    for (const QByteArray& line : ipv6Routes.split('\n')) {
        const QList<QByteArray> f = fieldsOf(line);
        if (f.size() < 10)
            continue;
        bool ok = false;
        const uint flags = f[8].toUInt(&ok, 16);
        if (ok && f[0] == QByteArray(32, '0') && f[1] == "00" && usable(flags, f[9]))
            return true;
    }
    return false;
}

std::unique_ptr<NetworkPathMonitor> NetworkPathMonitor::createSystem()
{
    return std::make_unique<LinuxNetworkPathMonitor>();
}

#include "LinuxNetworkPathMonitor.moc"
