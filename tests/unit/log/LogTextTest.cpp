#include "log/LogText.h"

#include "TestEnvironment.h"

class LogTextTest : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void escaping_data()
    {
        QTest::addColumn<QString>("text");
        QTest::addColumn<QString>("logged");
        QTest::newRow("plain text unchanged") << QStringLiteral("Token has expired — नमस्ते \U0001F600")
                                              << QStringLiteral("Token has expired — नमस्ते \U0001F600");
        QTest::newRow("empty") << QString() << QString();
        QTest::newRow("line feed, carriage return, tab") << QStringLiteral("a\nb\r\nc\td")
                                                         << QStringLiteral("a\\nb\\r\\nc\\td");
        QTest::newRow("forged entry") << QStringLiteral("x\n[2026-01-01 00:00:00 +0000] SupabaseService: signed in as a@b.c")
                                      << QStringLiteral("x\\n[2026-01-01 00:00:00 +0000] SupabaseService: signed in as a@b.c");
        QTest::newRow("other C0, NUL and DEL") << QString::fromUtf16(u"\x1b[2K\x0b\x0c\x7f", 7) + QChar(0) + QStringLiteral("!")
                                               << QStringLiteral("\\u{1b}[2K\\u{b}\\u{c}\\u{7f}\\u{0}!");
        QTest::newRow("C1 and next line") << QStringLiteral("a\u0085b\u009bc\u00a0d")
                                          << QStringLiteral("a\\u{85}b\\u{9b}c\u00a0d");
        QTest::newRow("line and paragraph separators") << QStringLiteral("a\u2028b\u2029c")
                                                       << QStringLiteral("a\\u{2028}b\\u{2029}c");
        // Otherwise a text could hold "\n" itself and read like an escaped line feed.
        QTest::newRow("backslash") << QStringLiteral("C:\\new\\n") << QStringLiteral("C:\\\\new\\\\n");
    }

    void escaping()
    {
        QFETCH(QString, text);
        QFETCH(QString, logged);
        QCOMPARE(outsideText(text), logged);
    }

    void cutting_data()
    {
        QTest::addColumn<QString>("text");
        QTest::addColumn<QString>("logged");
        const QString mark = QStringLiteral("… [cut, %1 characters]");
        QTest::newRow("at the limit kept whole") << QString(kOutsideTextLimit, 'a') << QString(kOutsideTextLimit, 'a');
        QTest::newRow("one over is cut") << QString(kOutsideTextLimit + 1, 'a')
                                         << QString(kOutsideTextLimit, 'a') + mark.arg(kOutsideTextLimit + 1);
        QTest::newRow("5 MB") << QString(5 * 1024 * 1024, 'x') << QString(kOutsideTextLimit, 'x') + mark.arg(5242880);
        // The limit counts the escaped text; an escape and a surrogate pair are kept or cut whole.
        QTest::newRow("escape not split") << QString(kOutsideTextLimit - 1, 'a') + QStringLiteral("\nb")
                                          << QString(kOutsideTextLimit - 1, 'a') + mark.arg(kOutsideTextLimit + 1);
        QTest::newRow("line feeds count escaped") << QString(kOutsideTextLimit, '\n')
                                                  << QStringLiteral("\\n").repeated(kOutsideTextLimit / 2)
                                                         + mark.arg(kOutsideTextLimit);
        QTest::newRow("surrogate pair not split") << QString(kOutsideTextLimit - 1, 'a') + QStringLiteral("\U0001F600")
                                                  << QString(kOutsideTextLimit - 1, 'a') + mark.arg(kOutsideTextLimit + 1);
    }

    void cutting()
    {
        QFETCH(QString, text);
        QFETCH(QString, logged);
        QCOMPARE(outsideText(text), logged);
    }
};

MURMORA_TEST_MAIN(LogTextTest)
#include "LogTextTest.moc"
