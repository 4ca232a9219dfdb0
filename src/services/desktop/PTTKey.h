#pragma once

#include <QString>

#include <array>
#include <optional>

// The push-to-talk key choices, in picker order. The raw value equals the case name.
enum class PTTKey {
    disabled,
    rightOption,
    leftOption,
    fn,
    rightCmd,
    rightShift,
};

inline constexpr std::array<PTTKey, 6> allPTTKeys{
    PTTKey::disabled, PTTKey::rightOption, PTTKey::leftOption,
    PTTKey::fn,       PTTKey::rightCmd,    PTTKey::rightShift,
};

inline constexpr PTTKey defaultPTTKey = PTTKey::leftOption;

QString rawValue(PTTKey key);

// Exact, case-sensitive match of a raw value; any other text gives nothing.
std::optional<PTTKey> pttKeyFromRaw(const QString& raw);

// The label shown by the push-to-talk picker: the key's name on a PC keyboard.
QString displayName(PTTKey key);
// The key's virtual key code, -1 for none.
int keyCode(PTTKey key);
// The device-independent modifier flag the key sets (platform/KeyModifiers.h), 0 for none.
quint64 modifierMask(PTTKey key);
