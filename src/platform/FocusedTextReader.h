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

    // None when no element has the focus or the focused element holds no text. Blocks for the
    // few milliseconds the accessibility bus takes; the wait is bounded.
    virtual std::optional<FocusedText> focusedText() = 0;

    static FocusedTextReader& system();
};
