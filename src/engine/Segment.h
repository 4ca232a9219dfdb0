#pragma once

#include <string>
#include <vector>

namespace whisper {

// The result of one 30 s window.
struct Segment
{
    // UTF-8 text of the window, special tokens left out, invalid bytes replaced by U+FFFD. It is
    // not trimmed: Whisper text usually starts with a blank.
    std::string text;
    // The sampled text tokens (no prompt, no end of text).
    std::vector<int> tokens;
    double startSeconds = 0.0;
    double endSeconds = 0.0;
    // Temperature of the accepted attempt.
    float temperature = 0.0f;
    float avgLogProb = 0.0f;
    float compressionRatio = 0.0f;
    float noSpeechProbability = 0.0f;
    // Judged silent (only returned with DecodingOptions::keepSilentWindows).
    bool silent = false;
};

} // namespace whisper
