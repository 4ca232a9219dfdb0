#pragma once

#include <QDeadlineTimer>
#include <QObject>
#include <QTimer>

#include <algorithm>
#include <chrono>
#include <utility>

// Runs `action` on `context`'s thread once `deadline` has passed on the steady clock, never sooner;
// nothing when `context` is destroyed first. For the waits whose length the program promises (a
// target's 3 s to fetch a paste, say): Qt makes every timer object, and every single shot of 2 s or
// more, a coarse timer, which may fire up to 5 % early. This one asks for a precise timer and, woken
// before the deadline all the same, waits again for the rest.
template <typename Action>
void runAtDeadline(const QObject* context, QDeadlineTimer deadline, Action action)
{
    const std::chrono::milliseconds left(std::max<qint64>(0, deadline.remainingTime()));
    QTimer::singleShot(left, Qt::PreciseTimer, context, [context, deadline, action = std::move(action)]() mutable {
        if (deadline.hasExpired())
            action();
        else
            runAtDeadline(context, deadline, std::move(action));
    });
}

// The same, `delay` from now.
template <typename Action>
void runAfterFullDelay(const QObject* context, std::chrono::milliseconds delay, Action action)
{
    runAtDeadline(context, QDeadlineTimer(delay, Qt::PreciseTimer), std::move(action));
}
