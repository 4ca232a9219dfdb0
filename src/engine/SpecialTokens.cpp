#include "engine/SpecialTokens.h"

namespace whisper {

SpecialTokens SpecialTokens::forVocabularySize(int nVocab)
{
    // English-only vocabularies (51864) end their text tokens one id earlier than the others, and
    // large-v3 (51866) adds one language, which moves every token after the languages by one.
    const bool multilingual = nVocab >= 51865;
    SpecialTokens t;
    t.endOfText = multilingual ? 50257 : 50256;
    t.startOfTranscript = t.endOfText + 1;
    t.languageCount = nVocab - 51765 - (multilingual ? 1 : 0);
    t.translate = t.startOfTranscript + 1 + t.languageCount;
    t.transcribe = t.translate + 1;
    t.startOfLm = t.transcribe + 1;
    t.startOfPrev = t.startOfLm + 1;
    t.noSpeech = t.startOfPrev + 1;
    t.noTimestamps = t.noSpeech + 1;
    t.timestampBegin = t.noTimestamps + 1;
    return t;
}

} // namespace whisper
