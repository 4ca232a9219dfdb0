#pragma once

#include "platform/SystemSounds.h"

#include <memory>

// Sounds of the freedesktop theme through libcanberra. The program's names map to theme events:
// "Tink" (a dictation starts) to "message", "Pop" (it stops) to "complete".
//
// libcanberra waits for the sound server while it plays, without limit when the server hangs, so
// the sounds play on a thread of their own and play() never waits for them.
class CanberraSystemSounds final : public SystemSounds
{
public:
    CanberraSystemSounds();
    ~CanberraSystemSounds() override;

    CanberraSystemSounds(const CanberraSystemSounds&) = delete;
    CanberraSystemSounds& operator=(const CanberraSystemSounds&) = delete;

    bool play(const QString& name, double volume) override;

    // The theme event of a program sound name, or empty for an unknown name.
    static QString themeEventFor(const QString& name);

private:
    struct Player;
    std::shared_ptr<Player> m_player;
};
