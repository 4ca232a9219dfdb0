#include "services/recognition/WhisperModelSize.h"

QString rawValue(WhisperModelSize size)
{
    switch (size) {
    case WhisperModelSize::tiny:
        return QStringLiteral("tiny");
    case WhisperModelSize::base:
        return QStringLiteral("base");
    case WhisperModelSize::small:
        return QStringLiteral("small");
    case WhisperModelSize::largeTurbo:
        return QStringLiteral("large-v3_turbo");
    case WhisperModelSize::large:
        return QStringLiteral("large-v3");
    }
    return {};
}

QString displayName(WhisperModelSize size)
{
    switch (size) {
    case WhisperModelSize::tiny:
        return QStringLiteral("Tiny (~75 MB)");
    case WhisperModelSize::base:
        return QStringLiteral("Base (~140 MB)");
    case WhisperModelSize::small:
        return QStringLiteral("Small (~460 MB)");
    case WhisperModelSize::largeTurbo:
        return QStringLiteral("Large V3 Turbo (~1.5 GB)");
    case WhisperModelSize::large:
        return QStringLiteral("Large V3 (~3 GB)");
    }
    return {};
}

std::optional<WhisperModelSize> whisperModelSizeFromRaw(const QString& raw)
{
    for (WhisperModelSize size : allWhisperModelSizes) {
        if (rawValue(size) == raw)
            return size;
    }
    return std::nullopt;
}
