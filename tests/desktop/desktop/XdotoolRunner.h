#pragma once

#include <QProcess>
#include <QTest>

// Runs xdotool while the event loop keeps running, so key events reach the program at the
// moment they happen rather than in a burst afterwards.
inline bool runXdotool(const QStringList& arguments)
{
    QProcess process;
    process.start(QStringLiteral("xdotool"), arguments);
    if (!process.waitForStarted(5000))
        return false;
    QDeadlineTimer deadline(10000);
    while (process.state() != QProcess::NotRunning && !deadline.hasExpired())
        QTest::qWait(5);
    return process.exitStatus() == QProcess::NormalExit && process.exitCode() == 0;
}
