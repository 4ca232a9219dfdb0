#pragma once

#include <QObject>

class QSocketNotifier;

// Turns SIGINT and SIGTERM into a clean QCoreApplication::quit() on the main thread
// (self-pipe: the handler only writes a byte, the event loop does the rest).
class SignalQuitter : public QObject
{
    Q_OBJECT
public:
    explicit SignalQuitter(QObject* parent = nullptr);
    ~SignalQuitter() override;

private:
    QSocketNotifier* m_notifier = nullptr;
};
