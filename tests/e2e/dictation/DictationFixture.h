#pragma once

#include "FakeModelHub.h"
#include "MurmoraProgram.h"

#include <QFile>
#include <QStringList>
#include <QTest>

// What the end-to-end tests share: the committed speech test model, served by a local model hub
// as the file of the selected size ("base"), and the built program pointed at that hub.

// Runs a helper that verifies, and ends the test when it failed.
#define STEP(...)                                                                                  \
    do {                                                                                           \
        __VA_ARGS__;                                                                               \
        if (QTest::currentTestFailed())                                                            \
            return;                                                                                \
    } while (false)

inline QByteArray speechTestModel()
{
    QFile file(qEnvironmentVariable("MURMORA_TEST_DATA") + QStringLiteral("/speech/model-f16.bin"));
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

inline const QString kModelFile = QStringLiteral("ggml-base.bin");

inline void pointAtHub(MurmoraProgram& program, const FakeModelHub& hub)
{
    program.setSetting(QStringLiteral("modelHubEndpointBase"), hub.baseUrl());
    program.setSetting(QStringLiteral("selectedModel"), QStringLiteral("base"));
}

// Start-up is over once its task has logged its last line (the model is then loaded or given up).
inline bool waitForSetup(const MurmoraProgram& program)
{
    return program.waitForLog(QStringLiteral("Setup done. Model loaded: "), 60000, 2).has_value();
}

// Whether the log holds lines starting with each prefix, in this order (other lines between).
inline bool logHoldsInOrder(const QStringList& log, const QStringList& prefixes, QString* missing = nullptr)
{
    qsizetype at = 0;
    for (const QString& prefix : prefixes) {
        while (at < log.size() && !log.at(at).startsWith(prefix))
            ++at;
        if (at == log.size()) {
            if (missing)
                *missing = prefix;
            return false;
        }
        ++at;
    }
    return true;
}
