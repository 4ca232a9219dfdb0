#pragma once

#include <QString>

// Short named system sounds ("Tink", "Pop") from the desktop's sound theme.
class SystemSounds
{
public:
    virtual ~SystemSounds() = default;

    // Starts the named sound at the given linear volume (0..1) and returns at once, without
    // waiting for it or for the sound server. Returns false, playing nothing, when the name has
    // no sound in the theme.
    virtual bool play(const QString& name, double volume) = 0;

    static SystemSounds& system();
};
