#include "EndsWithTest.h"
#include "ProgramWindows.h"
#include "TestEnvironment.h"
#include "platform/UserDefaults.h"

#include <QDBusAbstractAdaptor>
#include <QDBusConnection>
#include <QDBusConnectionInterface>
#include <QDBusMessage>
#include <QDBusReply>
#include <QDBusVariant>
#include <QProcess>
#include <QRegularExpression>

// Stands in for a panel's StatusNotifierWatcher with a registered host, so the program puts its
// tray item and menu on D-Bus; an existing watcher of the session is used as it is.
class Watcher : public QDBusAbstractAdaptor
{
    Q_OBJECT
    Q_CLASSINFO("D-Bus Interface", "org.kde.StatusNotifierWatcher")
    Q_PROPERTY(QStringList RegisteredStatusNotifierItems READ items)
    Q_PROPERTY(bool IsStatusNotifierHostRegistered READ hostRegistered)
    Q_PROPERTY(int ProtocolVersion READ protocolVersion)

public:
    explicit Watcher(QObject* parent)
        : QDBusAbstractAdaptor(parent)
    {
    }
    QStringList items() const { return m_items; }
    bool hostRegistered() const { return true; }
    int protocolVersion() const { return 0; }

public Q_SLOTS:
    void RegisterStatusNotifierItem(const QString& service, const QDBusMessage& message)
    {
        // An item may name a path instead of a service; the sender is then the service.
        m_items << (service.startsWith(QLatin1Char('/')) ? message.service() + service : service);
        Q_EMIT StatusNotifierItemRegistered(m_items.last());
    }
    void RegisterStatusNotifierHost(const QString&) {}

Q_SIGNALS:
    void StatusNotifierItemRegistered(const QString& service);
    void StatusNotifierHostRegistered();

private:
    QStringList m_items;
};

// The built program's tray menu, driven over com.canonical.dbusmenu as a panel drives it.
class TrayMenuTest : public QObject
{
    Q_OBJECT

    QObject m_watcherObject;
    Watcher* m_watcher = nullptr;
    QProcess m_program;
    QString m_settingsFile;

    QDBusConnection bus() { return QDBusConnection::sessionBus(); }

    // A plain method call: a QDBusInterface would introspect the peer and build a meta-object
    // that QtDBus caches until exit, which LeakSanitizer then reports.
    QDBusMessage call(const QString& service, const QString& path, const QString& interface, const QString& method,
                      const QVariantList& arguments = {})
    {
        QDBusMessage message = QDBusMessage::createMethodCall(service, path, interface, method);
        message.setArguments(arguments);
        return bus().call(message);
    }

    QStringList registeredItems()
    {
        if (m_watcher)
            return m_watcher->items();
        const QDBusReply<QDBusVariant> items =
            call(QStringLiteral("org.kde.StatusNotifierWatcher"), QStringLiteral("/StatusNotifierWatcher"),
                 QStringLiteral("org.freedesktop.DBus.Properties"), QStringLiteral("Get"),
                 {QStringLiteral("org.kde.StatusNotifierWatcher"), QStringLiteral("RegisteredStatusNotifierItems")});
        return items.isValid() ? items.value().variant().toStringList() : QStringList();
    }

    // The item of our program: a service of its process.
    QString itemService()
    {
        for (const QString& item : registeredItems()) {
            const QString service = item.section(QLatin1Char('/'), 0, 0);
            const QDBusReply<uint> pid = bus().interface()->servicePid(service);
            if (pid.isValid() && qint64(pid.value()) == m_program.processId())
                return service;
        }
        return QString();
    }

    // A dbusmenu label as the panel shows it: "__" is an underscore, and any other underscore only
    // marks the access key.
    static QString shownLabel(const QString& label)
    {
        QString shown;
        for (qsizetype i = 0; i < label.size(); ++i) {
            if (label[i] != QLatin1Char('_'))
                shown += label[i];
            else if (i + 1 < label.size() && label[i + 1] == QLatin1Char('_'))
                shown += label[++i];
        }
        return shown;
    }

    // The menu's item ids by label as the panel shows it, after the menu was told it is about to show.
    QHash<QString, int> menuItems(const QString& service)
    {
        call(service, QStringLiteral("/MenuBar"), QStringLiteral("com.canonical.dbusmenu"), QStringLiteral("AboutToShow"),
             {0});
        QProcess gdbus;
        gdbus.start(QStringLiteral("gdbus"), {"call", "--session", "-d", service, "-o", "/MenuBar", "-m",
                                              "com.canonical.dbusmenu.GetLayout", "0", "1", "@as []"});
        gdbus.waitForFinished(10000);
        const QString layout = QString::fromUtf8(gdbus.readAllStandardOutput());
        QHash<QString, int> items;
        static const QRegularExpression item(QStringLiteral("<\\((\\d+), \\{[^}]*'label': <'([^']*)'>"));
        for (auto match = item.globalMatch(layout); match.hasNext();) {
            const auto found = match.next();
            items.insert(shownLabel(found.captured(2)), found.captured(1).toInt());
        }
        return items;
    }

    void click(const QString& service, int id)
    {
        const QDBusMessage reply = call(service, QStringLiteral("/MenuBar"), QStringLiteral("com.canonical.dbusmenu"),
                                        QStringLiteral("Event"),
                                        {id, QStringLiteral("clicked"), QVariant::fromValue(QDBusVariant(QString())),
                                         uint(0)});
        QVERIFY2(reply.type() != QDBusMessage::ErrorMessage, qPrintable(reply.errorMessage()));
    }

    std::optional<bool> storedSmartPunctuation()
    {
        return UserDefaults(m_settingsFile).boolValue(QStringLiteral("smartPunctuationEnabled"));
    }

    bool settingsWindowShown()
    {
        QProcess xdotool;
        xdotool.start(QStringLiteral("xdotool"), {"search", "--onlyvisible", "--name", "Murmora Settings"});
        xdotool.waitForFinished(5000);
        return !xdotool.readAllStandardOutput().trimmed().isEmpty();
    }

    // Dictations whose texts hold the characters that menus take for access keys.
    static QByteArray dictatedHistory()
    {
        QByteArray entries;
        int n = 0;
        for (const char* text : dictatedTexts) {
            entries += (entries.isEmpty() ? "" : ",") +
                       QStringLiteral(R"({"id":"00000000-0000-0000-0000-00000000000%1","originalText":"%2",)"
                                      R"("cleanedText":"%2","timestamp":787000000})")
                           .arg(++n)
                           .arg(QLatin1String(text))
                           .toUtf8();
        }
        return '[' + entries + ']';
    }
    static constexpr const char* dictatedTexts[] = {"Fish & chips", "R&D & QA", "rename snake_case_name"};

private Q_SLOTS:
    void initTestCase()
    {
        QVERIFY2(bus().isConnected(), "needs the headless session's bus");
        if (!bus().interface()->isServiceRegistered(QStringLiteral("org.kde.StatusNotifierWatcher"))) {
            m_watcher = new Watcher(&m_watcherObject);
            QVERIFY(bus().registerObject(QStringLiteral("/StatusNotifierWatcher"), &m_watcherObject));
            QVERIFY(bus().registerService(QStringLiteral("org.kde.StatusNotifierWatcher")));
        }
        m_settingsFile = qEnvironmentVariable("XDG_CONFIG_HOME") + QStringLiteral("/Murmora/settings.json");
        UserDefaults(m_settingsFile).set(QStringLiteral("hasCompletedOnboarding"), true);
        UserDefaults(m_settingsFile).set(QStringLiteral("transcriptionHistory"), dictatedHistory());
        m_program.setProcessChannelMode(QProcess::ForwardedChannels);
        endWithTest(m_program);
        m_program.start(QStringLiteral(MURMORA_BINARY), {});
        QVERIFY2(m_program.waitForStarted(), qPrintable(m_program.errorString()));
    }
    void cleanupTestCase()
    {
        m_program.terminate();
        m_program.waitForFinished(20000);
    }

    void smartPunctuationAndSettingsFromTheTrayMenu()
    {
        QTRY_VERIFY_WITH_TIMEOUT(!itemService().isEmpty(), 30000);
        const QString service = itemService();
        QHash<QString, int> items;
        QTRY_VERIFY_WITH_TIMEOUT((items = menuItems(service)).contains(QStringLiteral("Smart Punctuation")), 20000);
        QVERIFY(items.contains(QStringLiteral("Settings...")));
        QVERIFY(items.contains(QStringLiteral("Quit")));

        click(service, items.value(QStringLiteral("Smart Punctuation")));
        QTRY_COMPARE_WITH_TIMEOUT(storedSmartPunctuation(), std::optional<bool>(false), 10000);

        // The menu is built anew for each opening; its ids change with it.
        items = menuItems(service);
        QVERIFY(!settingsWindowShown());
        click(service, items.value(QStringLiteral("Settings...")));
        QTRY_VERIFY_WITH_TIMEOUT(settingsWindowShown(), 15000);
    }

    void dictatedTextShowsAsWrittenOnThePanel()
    {
        QTRY_VERIFY_WITH_TIMEOUT(!itemService().isEmpty(), 30000);
        QHash<QString, int> items;
        QTRY_VERIFY_WITH_TIMEOUT(!(items = menuItems(itemService())).isEmpty(), 20000);
        for (const char* text : dictatedTexts)
            QVERIFY2(items.contains(QLatin1String(text)), qPrintable(QStringList(items.keys()).join(" | ")));
    }

    void activatingTheIconOpensTheMenu()
    {
        QTRY_VERIFY_WITH_TIMEOUT(!itemService().isEmpty(), 30000);
        const QStringList before = visibleWindows(m_program.processId());
        // What a panel calls on a left click.
        const QDBusMessage reply = call(itemService(), QStringLiteral("/StatusNotifierItem"),
                                        QStringLiteral("org.kde.StatusNotifierItem"), QStringLiteral("Activate"), {10, 10});
        QVERIFY2(reply.type() != QDBusMessage::ErrorMessage, qPrintable(reply.errorMessage()));
        QTRY_VERIFY_WITH_TIMEOUT(menuOpened(m_program.processId(), before), 10000);
        QProcess::execute(QStringLiteral("xdotool"), {"key", "Escape"});
        QTRY_VERIFY_WITH_TIMEOUT(!menuOpened(m_program.processId(), before), 10000);
    }
};

MURMORA_TEST_MAIN(TrayMenuTest)
#include "TrayMenuTest.moc"
