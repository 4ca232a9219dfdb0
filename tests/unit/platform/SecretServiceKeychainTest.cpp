#include "platform/linux/SecretServiceKeychain.h"

#include "TestEnvironment.h"

#include <QFile>

// Without a reachable Secret Service every read finds nothing and every change reports failure,
// which is what lets the model keep a key it could not store.
class SecretServiceKeychainTest : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void initTestCase()
    {
        // A session bus address that leads nowhere, set before libsecret first looks for one.
        qputenv("DBUS_SESSION_BUS_ADDRESS", "unix:path=" + QFile::encodeName(m_dir.filePath(QStringLiteral("no-bus"))));
    }

    void aMissingServiceHoldsNoItemAndRefusesChanges()
    {
        SecretServiceKeychain keychain;
        QCOMPARE(keychain.read(QStringLiteral("groqApiKey")), std::nullopt);
        QVERIFY(!keychain.write(QStringLiteral("groqApiKey"), QStringLiteral("gsk_new")));
        QVERIFY(!keychain.remove(QStringLiteral("groqApiKey")));
    }

private:
    QTemporaryDir m_dir;
};

MURMORA_TEST_MAIN(SecretServiceKeychainTest)
#include "SecretServiceKeychainTest.moc"
