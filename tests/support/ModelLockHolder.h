#pragma once

#include "EndsWithTest.h"

#include <QByteArray>
#include <QProcess>
#include <QString>

// A second process holding the model store's lock file with QLockFile, as another Murmora
// process would, until release() or the end of this object. The test needs MODEL_LOCK_HOLDER,
// the path of the murmora_model_lock_holder program.
class ModelLockHolder
{
public:
    explicit ModelLockHolder(const QString& lockFile)
    {
        endWithTest(m_process);
        m_process.start(QStringLiteral(MODEL_LOCK_HOLDER), {lockFile});
        m_holds = m_process.waitForReadyRead(30000) && m_process.readLine().trimmed() == "locked";
    }
    ~ModelLockHolder() { release(); }
    ModelLockHolder(const ModelLockHolder&) = delete;
    ModelLockHolder& operator=(const ModelLockHolder&) = delete;

    bool holds() const { return m_holds; }
    qint64 pid() const { return m_process.processId(); }

    void release()
    {
        if (m_process.state() == QProcess::NotRunning)
            return;
        m_process.closeWriteChannel();
        m_process.waitForFinished(30000);
    }

private:
    QProcess m_process;
    bool m_holds = false;
};
