#pragma once

#include "engine/SpecialTokens.h"

#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace whisper {

// The byte-level token table of a model and its special tokens. Immutable once built.
class Vocabulary
{
public:
    // storedTokens: the byte strings of the file, in id order; nVocab: the model's vocabulary size
    // (ids past the stored ones are special tokens and timestamps).
    Vocabulary(std::vector<std::string> storedTokens, int nVocab);

    int size() const { return m_size; }
    // Multilingual models know languages and tasks; English-only ones start with the transcript.
    bool isMultilingual() const { return m_size >= 51865; }
    const SpecialTokens& special() const { return m_special; }

    // The stored bytes of a token; empty for special tokens, timestamps and ids out of range.
    std::string_view tokenBytes(int id) const;

    // The token of a language code such as "en" or "hi"; none for an unknown code or where the
    // vocabulary has no such language.
    std::optional<int> languageToken(std::string_view code) const;

    // The text of a token sequence: special tokens and timestamps left out, the bytes joined and
    // then read as UTF-8, each invalid or incomplete sequence replaced by U+FFFD.
    std::string decode(std::span<const int> tokens) const;

private:
    std::vector<std::string> m_tokens;
    int m_size;
    SpecialTokens m_special;
};

} // namespace whisper
