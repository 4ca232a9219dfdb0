#include "platform/linux/SecretServiceKeychain.h"

#include "TestEnvironment.h"

#include <QUuid>

// The keychain against the session's real Secret Service (gnome-keyring in the test session).
class SecretServiceKeychainDesktopTest : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void itemsAreStoredReplacedAndRemovedByStorageName()
    {
        SecretServiceKeychain keychain;
        // Names of this run only, so an earlier run's items cannot answer for this one.
        const QString groq = QStringLiteral("groqApiKey-") + QUuid::createUuid().toString(QUuid::WithoutBraces);
        const QString claude = QStringLiteral("claudeApiKey-") + QUuid::createUuid().toString(QUuid::WithoutBraces);

        QCOMPARE(keychain.read(groq), std::nullopt);
        QVERIFY(keychain.remove(groq));  // nothing to remove still succeeds

        QVERIFY(keychain.write(groq, QStringLiteral(" gsk_1 \u00e9")));
        QVERIFY(keychain.write(claude, QStringLiteral("sk-ant")));
        QCOMPARE(keychain.read(groq), std::optional<QString>(QStringLiteral(" gsk_1 \u00e9")));

        QVERIFY(keychain.write(groq, QStringLiteral("gsk_2")));
        QCOMPARE(keychain.read(groq), std::optional<QString>(QStringLiteral("gsk_2")));
        QCOMPARE(keychain.read(claude), std::optional<QString>(QStringLiteral("sk-ant")));

        QVERIFY(keychain.remove(groq));
        QCOMPARE(keychain.read(groq), std::nullopt);
        QCOMPARE(keychain.read(claude), std::optional<QString>(QStringLiteral("sk-ant")));
        QVERIFY(keychain.remove(claude));
    }
};

MURMORA_TEST_MAIN(SecretServiceKeychainDesktopTest)
#include "SecretServiceKeychainDesktopTest.moc"
