#pragma once

#include <QByteArray>
#include <QFile>
#include <QString>
#include <QtGlobal>

// A synthetic model in the ggml format (random weights, the smallest shape the engine loads).
inline QByteArray syntheticModel()
{
    QFile file(qEnvironmentVariable("MURMORA_TEST_DATA") + QStringLiteral("/engine/smallest-v3-q8_0.bin"));
    if (!file.open(QIODevice::ReadOnly))
        qFatal("missing model fixture");
    return file.readAll();
}
