#pragma once

#include <QString>

#include <array>
#include <optional>

// The on-device model sizes, in menu order. The raw value is the stored form of the model choice
// and names the model files.
enum class WhisperModelSize {
    tiny,
    base,
    small,
    largeTurbo,
    large,
};

inline constexpr std::array<WhisperModelSize, 5> allWhisperModelSizes{
    WhisperModelSize::tiny,       WhisperModelSize::base,  WhisperModelSize::small,
    WhisperModelSize::largeTurbo, WhisperModelSize::large,
};

inline constexpr WhisperModelSize defaultWhisperModelSize = WhisperModelSize::base;

QString rawValue(WhisperModelSize size);

// The label of the menu, the Models tab and the first-run window, e.g. "Base (~140 MB)".
QString displayName(WhisperModelSize size);

// Exact, case-sensitive match of a raw value; any other text gives nothing.
std::optional<WhisperModelSize> whisperModelSizeFromRaw(const QString& raw);
