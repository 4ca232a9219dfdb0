#pragma once

#include <cstdint>

namespace whisper {

// The dimensions stored at the start of a model file, in file order.
struct HyperParameters
{
    int32_t nVocab = 0;
    int32_t nAudioCtx = 0;   // encoder positions per 30 s window (1500)
    int32_t nAudioState = 0; // model width
    int32_t nAudioHead = 0;
    int32_t nAudioLayer = 0;
    int32_t nTextCtx = 0;    // decoder positions (448)
    int32_t nTextState = 0;  // equals nAudioState
    int32_t nTextHead = 0;
    int32_t nTextLayer = 0;
    int32_t nMels = 0;       // 80, or 128 for large-v3
    int32_t ftype = 0;       // weight type of the file, quantization version removed
};

} // namespace whisper
