#pragma once

#include <QString>

// Short named system sounds ("Tink", "Pop") from the desktop's sound theme.
class SystemSounds
{
public:
    virtual ~SystemSounds() = default;

    // Plays the named sound at the given linear volume (0..1) without waiting for it to end.
    // Returns false, playing nothing, when the name has no sound in the theme.
    virtual bool play(const QString& name, double volume) = 0;

    static SystemSounds& system();
};
