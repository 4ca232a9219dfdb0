#include "services/text/SmartPunctuationService.h"

#include "TestEnvironment.h"

#include <QtConcurrent>

class SmartPunctuationServiceTest : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void apply_data()
    {
        QTest::addColumn<QString>("text");
        QTest::addColumn<QString>("expected");
        QTest::newRow("comma") << "hello comma world" << "hello, world";
        QTest::newRow("any letter case") << "Hello COMMA world" << "Hello, world";
        QTest::newRow("question mark at end") << "is it done question mark" << "is it done?";
        QTest::newRow("quotes") << "he said open quote hi close quote" << "he said \"hi\"";
        QTest::newRow("parens") << "call me open paren maybe close paren" << "call me (maybe)";
        QTest::newRow("parenthesis words") << "a open parenthesis b close parenthesis" << "a (b)";
        QTest::newRow("brackets") << "see open bracket one close bracket" << "see [one]";
        QTest::newRow("new line") << "first new line second" << "first\nsecond";
        QTest::newRow("new paragraph") << "a new paragraph b" << "a\n\nb";
        QTest::newRow("leading line feeds stay") << "new paragraph hello" << "\n\nhello";
        QTest::newRow("comma eats the line break") << "hello comma new line world" << "hello, world";
        QTest::newRow("hyphen") << "well hyphen known" << "well -known";
        QTest::newRow("dash") << "wait dash what" << QStringLiteral("wait \u2014what");
        QTest::newRow("ellipsis") << "loading ellipsis" << "loading...";
        QTest::newRow("whole words only") << "the dashboard" << "the dashboard";
        QTest::newRow("period in prose too") << "a period of time" << "a. of time";
        QTest::newRow("full stop and exclamations") << "stop full stop wow exclamation mark yes exclamation point"
                                                    << "stop. wow! yes!";
        QTest::newRow("colon and semicolon") << "note colon one semicolon two" << "note: one; two";
        QTest::newRow("semicolon is not colon") << "a semicolon b" << "a; b";
        QTest::newRow("two blanks inside the words") << "new  line" << "new line";
        QTest::newRow("only tidying") << " \t a   b \t" << "a b";
        QTest::newRow("inner tab stays") << "a\tb" << "a\tb";
        QTest::newRow("empty") << "" << "";
        QTest::newRow("non-ASCII around") << QStringLiteral("नमस्ते comma दुनिया") << QStringLiteral("नमस्ते, दुनिया");
    }

    void apply()
    {
        QFETCH(QString, text);
        QFETCH(QString, expected);
        QCOMPARE(SmartPunctuationService::apply(text), expected);
    }

    void rulesAreInOrder()
    {
        const auto& rules = SmartPunctuationService::punctuationRules();
        QCOMPARE(rules.size(), 21);
        QCOMPARE(rules.first().words, QStringLiteral("new paragraph"));
        QCOMPARE(rules.last().words, QStringLiteral("ellipsis"));
    }

    void concurrentCallsAgree()
    {
        const QList<QString> inputs(64, QStringLiteral("one comma two new line three question mark"));
        const QList<QString> outputs = QtConcurrent::blockingMapped(inputs, &SmartPunctuationService::apply);
        for (const QString& output : outputs)
            QCOMPARE(output, QStringLiteral("one, two\nthree?"));
    }
};

MURMORA_TEST_MAIN(SmartPunctuationServiceTest)
#include "SmartPunctuationServiceTest.moc"
