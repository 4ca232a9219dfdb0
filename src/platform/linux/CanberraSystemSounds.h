#pragma once

#include "platform/SystemSounds.h"

#include <mutex>

struct ca_context;

// Sounds of the freedesktop theme through libcanberra. The program's names map to theme events:
// "Tink" (a dictation starts) to "message", "Pop" (it stops) to "complete".
class CanberraSystemSounds final : public SystemSounds
{
public:
    CanberraSystemSounds();
    ~CanberraSystemSounds() override;

    bool play(const QString& name, double volume) override;

    // The theme event of a program sound name, or empty for an unknown name.
    static QString themeEventFor(const QString& name);

private:
    std::mutex m_mutex;
    ca_context* m_context = nullptr;
};
