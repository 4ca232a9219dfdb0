#pragma once

#include <QString>

#include <array>
#include <optional>

// What the end of a dictation does with the dictated text.
enum class OutputMode {
    raw,
    clean,
    summary,
};

inline constexpr std::array<OutputMode, 3> allOutputModes{OutputMode::raw, OutputMode::clean, OutputMode::summary};

inline constexpr OutputMode defaultOutputMode = OutputMode::clean;

QString rawValue(OutputMode mode);

// Exact, case-sensitive match of a raw value; any other text gives nothing.
std::optional<OutputMode> outputModeFromRaw(const QString& raw);
