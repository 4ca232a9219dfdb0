#pragma once

// The desktop's own settings program, opened on one of its pages. Where no settings program is
// installed (or it has no such page) nothing happens; callers do not hear either way.
class SystemSettings
{
public:
    enum class Page {
        // Where the user grants or withdraws access for programs (the Accessibility pane's place).
        privacy,
        // Sound input and output (the microphone pane's place).
        sound,
    };

    virtual ~SystemSettings() = default;

    virtual void open(Page page) = 0;

    static SystemSettings& system();
};
