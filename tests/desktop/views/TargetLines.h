#pragma once

#include <QObject>
#include <QProcess>
#include <QSocketNotifier>
#include <QStringList>

#include <functional>
#include <iostream>
#include <string>
#include <unistd.h>

// The two ends of a view target's line protocol: the test collects what the target reports on
// standard output, the target follows the commands the test writes to its standard input.

// Appends every whole line the process writes to `lines`.
inline void collectLines(QProcess& process, QStringList& lines)
{
    QObject::connect(&process, &QProcess::readyReadStandardOutput, &process, [&process, &lines] {
        while (process.canReadLine())
            lines << QString::fromUtf8(process.readLine()).chopped(1);
    });
}

// The rest of the newest line that starts with `prefix`, or empty text.
inline QString lastWith(const QStringList& lines, const QString& prefix)
{
    for (auto line = lines.crbegin(); line != lines.crend(); ++line)
        if (line->startsWith(prefix))
            return line->mid(prefix.size());
    return {};
}

// Calls `command` with each line of standard input, on the thread of `context`.
inline void followInput(QSocketNotifier& input, QObject* context, std::function<void(const QString&)> command)
{
    QObject::connect(&input, &QSocketNotifier::activated, context, [&input, command = std::move(command)] {
        std::string line;
        if (!std::getline(std::cin, line)) {
            input.setEnabled(false);
            return;
        }
        command(QString::fromStdString(line));
    });
}
