#include "services/endpoints/ServiceEndpoints.h"

#include "platform/UserDefaults.h"

#include "TestEnvironment.h"

namespace {
const QString kKey = QStringLiteral("exampleEndpointBase");
const QString kDefault = QStringLiteral("https://api.example.com");
}  // namespace

class ServiceEndpointsTest : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void settingOrDefault_data()
    {
        QTest::addColumn<QVariant>("stored");  // invalid: nothing stored
        QTest::addColumn<QString>("path");
        QTest::addColumn<QString>("expected");
        QTest::newRow("absent") << QVariant() << "/v1/x" << "https://api.example.com/v1/x";
        QTest::newRow("local server") << QVariant(QStringLiteral("http://127.0.0.1:8123")) << "/v1/x"
                                      << "http://127.0.0.1:8123/v1/x";
        QTest::newRow("base with path and slash") << QVariant(QStringLiteral(" https://proxy.test/groq/ "))
                                                  << "/v1/x" << "https://proxy.test/groq/v1/x";
        QTest::newRow("empty") << QVariant(QString()) << "/x" << "https://api.example.com/x";
        QTest::newRow("no scheme") << QVariant(QStringLiteral("api.other.com")) << "/x" << "https://api.example.com/x";
        QTest::newRow("other scheme") << QVariant(QStringLiteral("ftp://127.0.0.1")) << "/x"
                                      << "https://api.example.com/x";
        QTest::newRow("not a string") << QVariant(true) << "/x" << "https://api.example.com/x";
    }

    void settingOrDefault()
    {
        QFETCH(QVariant, stored);
        QFETCH(QString, path);
        QFETCH(QString, expected);
        UserDefaults::standard().remove(kKey);
        if (stored.typeId() == QMetaType::QString)
            UserDefaults::standard().set(kKey, stored.toString());
        else if (stored.typeId() == QMetaType::Bool)
            UserDefaults::standard().set(kKey, stored.toBool());
        QCOMPARE(endpointUrl(kKey, kDefault, path).toString(), expected);
    }
};

MURMORA_TEST_MAIN(ServiceEndpointsTest)
#include "ServiceEndpointsTest.moc"
