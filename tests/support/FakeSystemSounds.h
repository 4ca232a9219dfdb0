#pragma once

#include "platform/SystemSounds.h"

#include <QStringList>

// Records what was played; names outside `known` behave like sounds missing from the theme.
class FakeSystemSounds final : public SystemSounds
{
public:
    bool play(const QString& name, double volume) override
    {
        if (!known.contains(name))
            return false;
        played << name;
        lastVolume = volume;
        return true;
    }

    QStringList known{QStringLiteral("Tink"), QStringLiteral("Pop")};
    QStringList played;
    double lastVolume = 0.0;
};
