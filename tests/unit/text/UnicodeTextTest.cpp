#include "services/text/UnicodeText.h"

#include "TestEnvironment.h"

class UnicodeTextTest : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void graphemes_data()
    {
        QTest::addColumn<QString>("text");
        QTest::addColumn<int>("count");
        QTest::addColumn<QString>("firstTwo");
        QTest::newRow("ascii") << "abc" << 3 << "ab";
        QTest::newRow("combining accent") << QStringLiteral("e\u0301x") << 2 << QStringLiteral("e\u0301x");
        QTest::newRow("emoji with skin tone") << QStringLiteral("\U0001F44D\U0001F3FDab") << 3
                                              << QStringLiteral("\U0001F44D\U0001F3FDa");
        QTest::newRow("devanagari") << QStringLiteral("नमस्ते") << 3 << QStringLiteral("नम");
        QTest::newRow("crlf is one") << "a\r\nb" << 3 << "a\r\n";
        QTest::newRow("empty") << "" << 0 << "";
    }

    void graphemes()
    {
        QFETCH(QString, text);
        QFETCH(int, count);
        QFETCH(QString, firstTwo);
        QCOMPARE(graphemeCount(text), qsizetype(count));
        QCOMPARE(graphemePrefix(text, 2), firstTwo);
    }

    void lowerCasingIsFullUnicode()
    {
        QCOMPARE(unicodeLowercased(QStringLiteral("SCRATCH ÀÉ \u1E9E \u0130")), QStringLiteral("scratch àé ß i\u0307"));
    }

    void trimsBlanksAndTabsOnly()
    {
        QCOMPARE(trimmedBlanksAndTabs(QStringLiteral("\t \u00A0a b\u3000 \n")), QStringLiteral("a b\u3000 \n"));
        QCOMPARE(trimmedBlanksAndTabs(QStringLiteral("\n a \t")), QStringLiteral("\n a"));
    }
};

MURMORA_TEST_MAIN(UnicodeTextTest)
#include "UnicodeTextTest.moc"
