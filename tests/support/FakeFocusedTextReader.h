#pragma once

#include "platform/FocusedTextReader.h"

#include <functional>
#include <mutex>

// The focused field as a test sets it; none is "nothing focused or no text value". The service
// reads it on a worker thread: a test that changes the field while a check may be reading it
// does so through edit().
class FakeFocusedTextReader final : public FocusedTextReader
{
public:
    std::optional<FocusedText> focusedText() override
    {
        std::lock_guard guard(m_mutex);
        ++reads;
        return field;
    }

    void edit(const std::function<void(std::optional<FocusedText>&)>& change)
    {
        std::lock_guard guard(m_mutex);
        change(field);
    }

    std::optional<FocusedText> field;
    int reads = 0;

private:
    std::mutex m_mutex;
};
