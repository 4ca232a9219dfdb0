#include "engine/Vocabulary.h"

#include "engine/Utf8.h"

#include <array>

namespace whisper {

namespace {

// Language codes in token order; "yue" exists only in vocabularies with 100 languages.
constexpr std::array<std::string_view, 100> kLanguages = {
    "en", "zh", "de", "es", "ru", "ko", "fr", "ja", "pt", "tr", "pl", "ca", "nl", "ar", "sv",
    "it", "id", "hi", "fi", "vi", "he", "uk", "el", "ms", "cs", "ro", "da", "hu", "ta", "no",
    "th", "ur", "hr", "bg", "lt", "la", "mi", "ml", "cy", "sk", "te", "fa", "lv", "bn", "sr",
    "az", "sl", "kn", "et", "mk", "br", "eu", "is", "hy", "ne", "mn", "bs", "kk", "sq", "sw",
    "gl", "mr", "pa", "si", "km", "sn", "yo", "so", "af", "oc", "ka", "be", "tg", "sd", "gu",
    "am", "yi", "lo", "uz", "fo", "ht", "ps", "tk", "nn", "mt", "sa", "lb", "my", "bo", "tl",
    "mg", "as", "tt", "haw", "ln", "ha", "ba", "jw", "su", "yue",
};

} // namespace

Vocabulary::Vocabulary(std::vector<std::string> storedTokens, int nVocab)
    : m_tokens(std::move(storedTokens))
    , m_size(nVocab)
    , m_special(SpecialTokens::forVocabularySize(nVocab))
{
}

std::string_view Vocabulary::tokenBytes(int id) const
{
    if (id < 0 || id >= m_special.endOfText || static_cast<std::size_t>(id) >= m_tokens.size())
        return {};
    return m_tokens[static_cast<std::size_t>(id)];
}

std::optional<int> Vocabulary::languageToken(std::string_view code) const
{
    const std::string_view canonical = code == "iw" ? std::string_view("he") : code;
    for (int i = 0; i < m_special.languageCount && i < static_cast<int>(kLanguages.size()); ++i) {
        if (kLanguages[static_cast<std::size_t>(i)] == canonical)
            return m_special.startOfTranscript + 1 + i;
    }
    return std::nullopt;
}

std::string Vocabulary::decode(std::span<const int> tokens) const
{
    std::string bytes;
    for (int id : tokens)
        bytes.append(tokenBytes(id));
    return toValidUtf8(bytes);
}

} // namespace whisper
