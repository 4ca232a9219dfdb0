#pragma once

#include <QList>
#include <QString>
#include <QTest>

// Texts a server may send where the program expects dictated prose, and what enters the buffer,
// the history and the paste in their place: no control characters but tab and line feed, and
// every other line break a line feed. Each shape sits inside the text, where trimming leaves it.
struct ServerTextShape
{
    const char* name;
    QString sent;
    QString cleaned;
};

inline QList<ServerTextShape> serverTextShapes()
{
    return {
        {"NUL", QStringLiteral("hostile ") + QChar(0) + QStringLiteral(" text"), QStringLiteral("hostile  text")},
        {"escape sequences", QStringLiteral("red \x1b[31malert\x1b[0m now"), QStringLiteral("red [31malert[0m now")},
        {"bell, backspace, vertical tab, form feed, DEL", QStringLiteral("a\x07\x08\x0b\x0c\x7f b"),
         QStringLiteral("a b")},
        {"C1 controls (CSI, NEL)", QStringLiteral("a\u009b2Jb\u0085c"), QStringLiteral("a2Jbc")},
        {"bare CR", QStringLiteral("one\rtwo"), QStringLiteral("one\ntwo")},
        {"CR LF", QStringLiteral("one\r\ntwo"), QStringLiteral("one\ntwo")},
        {"CR before CR LF", QStringLiteral("one\r\r\ntwo"), QStringLiteral("one\n\ntwo")},
        {"line separator", QStringLiteral("one\u2028two"), QStringLiteral("one\ntwo")},
        {"paragraph separator", QStringLiteral("one\u2029two"), QStringLiteral("one\ntwo")},
        {"tab, line feed and blank line kept", QStringLiteral("a\tb\nc\n\nd"), QStringLiteral("a\tb\nc\n\nd")},
        {"other scripts and emoji kept", QStringLiteral("नमस्ते café 👋🏽 ok"), QStringLiteral("नमस्ते café 👋🏽 ok")},
    };
}

// The columns "sent" and "cleaned" of a data-driven test, one row per shape.
inline void addServerTextShapeRows()
{
    QTest::addColumn<QString>("sent");
    QTest::addColumn<QString>("cleaned");
    for (const ServerTextShape& shape : serverTextShapes())
        QTest::newRow(shape.name) << shape.sent << shape.cleaned;
}
