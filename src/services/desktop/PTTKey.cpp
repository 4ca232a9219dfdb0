#include "services/desktop/PTTKey.h"

#include "platform/KeyModifiers.h"

QString rawValue(PTTKey key)
{
    switch (key) {
    case PTTKey::disabled:
        return QStringLiteral("disabled");
    case PTTKey::rightOption:
        return QStringLiteral("rightOption");
    case PTTKey::leftOption:
        return QStringLiteral("leftOption");
    case PTTKey::fn:
        return QStringLiteral("fn");
    case PTTKey::rightCmd:
        return QStringLiteral("rightCmd");
    case PTTKey::rightShift:
        return QStringLiteral("rightShift");
    }
    return {};
}

std::optional<PTTKey> pttKeyFromRaw(const QString& raw)
{
    for (PTTKey key : allPTTKeys) {
        if (rawValue(key) == raw)
            return key;
    }
    return std::nullopt;
}

QString displayName(PTTKey key)
{
    switch (key) {
    case PTTKey::disabled:
        return QStringLiteral("Off");
    case PTTKey::rightOption:
        return QStringLiteral("Right Alt");
    case PTTKey::leftOption:
        return QStringLiteral("Left Alt (default)");
    case PTTKey::fn:
        // X11 never sees the fn key: the choice stays, but it cannot fire.
        return QStringLiteral("Fn (not available on Linux)");
    case PTTKey::rightCmd:
        return QStringLiteral("Right Super");
    case PTTKey::rightShift:
        return QStringLiteral("Right Shift");
    }
    return {};
}

int keyCode(PTTKey key)
{
    switch (key) {
    case PTTKey::disabled:
        return -1;
    case PTTKey::rightOption:
        return 61;
    case PTTKey::leftOption:
        return 58;
    case PTTKey::fn:
        return 63;
    case PTTKey::rightCmd:
        return 54;
    case PTTKey::rightShift:
        return 60;
    }
    return -1;
}

quint64 modifierMask(PTTKey key)
{
    switch (key) {
    case PTTKey::disabled:
        return 0;
    case PTTKey::rightOption:
    case PTTKey::leftOption:
        return ModifierFlag::option;
    case PTTKey::fn:
        return ModifierFlag::function;
    case PTTKey::rightCmd:
        return ModifierFlag::command;
    case PTTKey::rightShift:
        return ModifierFlag::shift;
    }
    return 0;
}
