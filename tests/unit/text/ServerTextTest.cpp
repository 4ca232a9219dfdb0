#include "services/text/ServerText.h"

#include "log/LogText.h"

#include "ServerTextShapes.h"
#include "TestEnvironment.h"

class ServerTextTest : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void shapes_data()
    {
        addServerTextShapeRows();
        QTest::newRow("only controls") << QStringLiteral("\x01\x1b\u009f") << QString();
        QTest::newRow("CR at the end") << QStringLiteral("end\r") << QStringLiteral("end\n");
    }
    void shapes()
    {
        QFETCH(QString, sent);
        QFETCH(QString, cleaned);
        QCOMPARE(cleanedServerText(sent), cleaned);
    }

    // The log escapes the same characters that the cleaning takes out or turns into a line feed,
    // so that what a log line shows escaped is what never reached the user.
    void sameCharacterClassesAsTheLog()
    {
        for (char32_t c = 0; c < 0x3000; ++c) {
            if (c == U'\\' || (c >= 0xD800 && c <= 0xDFFF))
                continue;
            const QString one = QString::fromUcs4(&c, 1);
            const bool escapedInTheLog = outsideText(one) != one;
            const bool keptAsItIs = cleanedServerText(one) == one;
            QVERIFY2(escapedInTheLog != keptAsItIs || c == U'\n' || c == U'\t',
                     qPrintable(QString::number(uint(c), 16)));
        }
    }
};

MURMORA_TEST_MAIN(ServerTextTest)
#include "ServerTextTest.moc"
