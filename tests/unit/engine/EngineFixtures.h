#pragma once

#include <QByteArray>
#include <QFile>
#include <QString>

#include <cstring>
#include <vector>

// Paths and readers for the engine's committed fixtures (tests/data/engine).
inline QString engineData(const QString& name)
{
    return qEnvironmentVariable("MURMORA_TEST_DATA") + QStringLiteral("/engine/") + name;
}

inline QByteArray readFixture(const QString& path)
{
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        return {};
    return file.readAll();
}

// Little-endian float32 values of a file.
inline std::vector<float> readFloats(const QString& path)
{
    const QByteArray bytes = readFixture(path);
    std::vector<float> values(static_cast<std::size_t>(bytes.size()) / sizeof(float));
    std::memcpy(values.data(), bytes.constData(), values.size() * sizeof(float));
    return values;
}
