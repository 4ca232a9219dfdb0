#pragma once

namespace whisper {

// Ids of the tokens that are not text. They follow from the vocabulary size alone.
struct SpecialTokens
{
    int endOfText = 0;
    int startOfTranscript = 0;
    int translate = 0;
    int transcribe = 0;
    int startOfLm = 0;
    int startOfPrev = 0;
    int noSpeech = 0;
    int noTimestamps = 0;
    int timestampBegin = 0;
    int languageCount = 0; // language tokens are startOfTranscript + 1 + language index

    static SpecialTokens forVocabularySize(int nVocab);
};

} // namespace whisper
