#pragma once

// Whether the program may drive other applications (synthetic keys, reading the focused field).
// On X11 that is granted when the display offers the XTEST extension; there is no prompt to
// show, so callers that would ask the user just test again later.
class AccessibilityTrust
{
public:
    virtual ~AccessibilityTrust() = default;

    virtual bool isProcessTrusted() = 0;

    static AccessibilityTrust& system();
};
