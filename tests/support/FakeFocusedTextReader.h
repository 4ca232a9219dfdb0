#pragma once

#include "platform/FocusedTextReader.h"

// The focused field as a test sets it; none is "nothing focused or no text value".
class FakeFocusedTextReader final : public FocusedTextReader
{
public:
    std::optional<FocusedText> focusedText() override
    {
        ++reads;
        return field;
    }

    std::optional<FocusedText> field;
    int reads = 0;
};
