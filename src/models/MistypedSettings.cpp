#include "models/MistypedSettings.h"

#include "platform/UserDefaults.h"

#include <array>

namespace {

enum class Kind { boolean, number, text };

struct Setting
{
    const char* key;
    Kind kind;
};

// The stored history has a reader of its own, which keeps an unreadable one aside.
constexpr std::array settings{
    Setting{"selectedModel", Kind::text},
    Setting{"hindiMode", Kind::boolean},
    Setting{"autoTypeEnabled", Kind::boolean},
    Setting{"chunkDuration", Kind::number},
    Setting{"silenceThreshold", Kind::number},
    Setting{"llmCleanupEnabled", Kind::boolean},
    Setting{"smartListsEnabled", Kind::boolean},
    Setting{"outputMode", Kind::text},
    Setting{"soundEnabled", Kind::boolean},
    Setting{"pttKey", Kind::text},
    Setting{"selectedLLMProvider", Kind::text},
    Setting{"customStyleInstructions", Kind::text},
    Setting{"customVocabulary", Kind::text},
    Setting{"smartPunctuationEnabled", Kind::boolean},
    Setting{"scratchThatEnabled", Kind::boolean},
    Setting{"listeningLabel", Kind::text},
    Setting{"useCloudTranscription", Kind::boolean},
    Setting{"hasCompletedOnboarding", Kind::boolean},
};

bool holds(const UserDefaults::Value& value, Kind kind)
{
    switch (kind) {
    case Kind::boolean:
        return std::holds_alternative<bool>(value);
    case Kind::number:
        return std::holds_alternative<qint64>(value) || std::holds_alternative<double>(value);
    case Kind::text:
        return std::holds_alternative<QString>(value);
    }
    return false;
}

}  // namespace

QStringList mistypedSettings(const UserDefaults& defaults)
{
    QStringList keys;
    for (const Setting& setting : settings) {
        const QString key = QLatin1String(setting.key);
        const std::optional<UserDefaults::Value> value = defaults.value(key);
        if (value ? !holds(*value, setting.kind) : defaults.unreadableEntry(key).has_value())
            keys << key;
    }
    return keys;
}
