#pragma once

#include <QString>

#include <functional>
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
    using DiagnosticSink = std::function<void(const QString&)>;

    virtual ~FocusedTextReader() = default;

    // None when no element has the focus, the focused element holds no text, or the accessibility
    // interface cannot be reached. Blocks while the applications answer over the accessibility
    // bus: a few milliseconds, or a bounded time-out when one hangs, so the program calls it off
    // the main thread. Any thread may call it.
    virtual std::optional<FocusedText> focusedText() = 0;

    static FocusedTextReader& system();

    // Connects the system reader to the accessibility bus now, on a thread of its own, so that
    // the first read is as good as later ones; returns at once. A bus that is missing or goes
    // away is reported to diagnostics once per run.
    static void prepareSystem(DiagnosticSink diagnostics);
};
