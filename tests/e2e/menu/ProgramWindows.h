#pragma once

#include <QProcess>
#include <QStringList>

// The X windows of a process that are on screen, as xdotool finds them by their _NET_WM_PID.
inline QStringList visibleWindows(qint64 pid)
{
    QProcess xdotool;
    xdotool.start(QStringLiteral("xdotool"), {"search", "--onlyvisible", "--pid", QString::number(pid)});
    xdotool.waitForFinished(5000);
    return QString::fromUtf8(xdotool.readAllStandardOutput()).split(QLatin1Char('\n'), Qt::SkipEmptyParts);
}

// Whether a window of the process that was not on screen in `before` is an open menu: Qt maps a
// menu as an override-redirect window.
inline bool menuOpened(qint64 pid, const QStringList& before)
{
    for (const QString& window : visibleWindows(pid)) {
        if (before.contains(window))
            continue;
        QProcess xwininfo;
        xwininfo.start(QStringLiteral("xwininfo"), {"-id", window});
        xwininfo.waitForFinished(5000);
        if (QString::fromUtf8(xwininfo.readAllStandardOutput()).contains(QStringLiteral("Override Redirect State: yes")))
            return true;
    }
    return false;
}
