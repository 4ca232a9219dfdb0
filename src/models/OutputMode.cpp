#include "models/OutputMode.h"

QString rawValue(OutputMode mode)
{
    switch (mode) {
    case OutputMode::raw:
        return QStringLiteral("raw");
    case OutputMode::clean:
        return QStringLiteral("clean");
    case OutputMode::summary:
        return QStringLiteral("summary");
    }
    return {};
}

std::optional<OutputMode> outputModeFromRaw(const QString& raw)
{
    for (OutputMode mode : allOutputModes) {
        if (rawValue(mode) == raw)
            return mode;
    }
    return std::nullopt;
}
