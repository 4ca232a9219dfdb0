#pragma once

#include <QString>

#include <optional>

// The text field that has the keyboard focus in another application, read through the desktop's
// accessibility interface.
struct FocusedText {
    QString value;
    // Start of the selection (the caret when nothing is selected), in UTF-16 code units of value.
    std::optional<qsizetype> caretPosition;
};

class FocusedTextReader
{
public:
    virtual ~FocusedTextReader() = default;

    // None when no element has the focus or the focused element holds no text. Blocks while
    // the applications answer over the accessibility bus: a few milliseconds, or a bounded
    // time-out when one hangs, so the program calls it off the main thread. Any thread may
    // call it.
    virtual std::optional<FocusedText> focusedText() = 0;

    static FocusedTextReader& system();
};
