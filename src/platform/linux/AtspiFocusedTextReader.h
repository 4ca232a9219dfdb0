#pragma once

#include "platform/FocusedTextReader.h"

// The focused text field through AT-SPI (libatspi). AT-SPI has no "focused object" query, so the
// reader walks the applications on the accessibility bus (active windows first) for the object
// in the focused state, skipping the program's own process: it could not answer its own calls
// while it waits for them. The walk is bounded in nodes and each call in time.
class AtspiFocusedTextReader final : public FocusedTextReader
{
public:
    std::optional<FocusedText> focusedText() override;

private:
    bool m_initialized = false;
};
