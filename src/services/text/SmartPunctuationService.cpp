#include "services/text/SmartPunctuationService.h"

#include "services/text/UnicodeText.h"

#include <unicode/regex.h>
#include <unicode/unistr.h>

#include <memory>
#include <vector>

namespace {

icu::UnicodeString toIcu(const QString& text)
{
    return icu::UnicodeString(reinterpret_cast<const UChar*>(text.utf16()), static_cast<int32_t>(text.size()));
}

QString fromIcu(const icu::UnicodeString& text)
{
    return QString(reinterpret_cast<const QChar*>(text.getBuffer()), text.length());
}

// Literal text inside an ICU pattern: every character that is not a letter, digit or blank is
// escaped (a blank outside comment mode matches one blank).
QString escapedForPattern(const QString& words)
{
    QString escaped;
    for (QChar c : words) {
        if (!c.isLetterOrNumber() && c != QLatin1Char(' '))
            escaped += QLatin1Char('\\');
        escaped += c;
    }
    return escaped;
}

// Replacement text is literal: '$' and '\' are escaped.
QString escapedForReplacement(const QString& text)
{
    QString escaped;
    for (QChar c : text) {
        if (c == QLatin1Char('$') || c == QLatin1Char('\\'))
            escaped += QLatin1Char('\\');
        escaped += c;
    }
    return escaped;
}

struct CompiledRule
{
    std::unique_ptr<icu::RegexPattern> pattern;  // null when it could not be built
    icu::UnicodeString replacement;
};

// Compiled once; RegexPattern is immutable and may be shared between threads.
const std::vector<CompiledRule>& compiledRules()
{
    static const std::vector<CompiledRule> rules = [] {
        std::vector<CompiledRule> compiled;
        for (const auto& rule : SmartPunctuationService::punctuationRules()) {
            CompiledRule entry;
            UErrorCode status = U_ZERO_ERROR;
            UParseError parseError;
            const QString pattern = QStringLiteral("\\s*\\b") + escapedForPattern(rule.words) + QStringLiteral("\\b\\s*");
            entry.pattern.reset(icu::RegexPattern::compile(toIcu(pattern), UREGEX_CASE_INSENSITIVE, parseError, status));
            if (U_FAILURE(status))
                entry.pattern.reset();
            QString replacement;
            if (rule.attachesLeft)
                replacement = rule.mark + QLatin1Char(' ');
            else if (rule.mark.startsWith(QLatin1Char('\n')))
                replacement = rule.mark;
            else
                replacement = QLatin1Char(' ') + rule.mark;
            entry.replacement = toIcu(escapedForReplacement(replacement));
            compiled.push_back(std::move(entry));
        }
        return compiled;
    }();
    return rules;
}

}  // namespace

const QList<SmartPunctuationService::Rule>& SmartPunctuationService::punctuationRules()
{
    static const QList<Rule> rules = {
        {QStringLiteral("new paragraph"), QStringLiteral("\n\n"), false},
        {QStringLiteral("new line"), QStringLiteral("\n"), false},
        {QStringLiteral("full stop"), QStringLiteral("."), true},
        {QStringLiteral("question mark"), QStringLiteral("?"), true},
        {QStringLiteral("exclamation mark"), QStringLiteral("!"), true},
        {QStringLiteral("exclamation point"), QStringLiteral("!"), true},
        {QStringLiteral("open quote"), QStringLiteral("\""), false},
        {QStringLiteral("close quote"), QStringLiteral("\""), true},
        {QStringLiteral("open paren"), QStringLiteral("("), false},
        {QStringLiteral("close paren"), QStringLiteral(")"), true},
        {QStringLiteral("open parenthesis"), QStringLiteral("("), false},
        {QStringLiteral("close parenthesis"), QStringLiteral(")"), true},
        {QStringLiteral("open bracket"), QStringLiteral("["), false},
        {QStringLiteral("close bracket"), QStringLiteral("]"), true},
        {QStringLiteral("comma"), QStringLiteral(","), true},
        {QStringLiteral("period"), QStringLiteral("."), true},
        {QStringLiteral("colon"), QStringLiteral(":"), true},
        {QStringLiteral("semicolon"), QStringLiteral(";"), true},
        {QStringLiteral("hyphen"), QStringLiteral("-"), false},
        {QStringLiteral("dash"), QStringLiteral("\u2014"), false},
        {QStringLiteral("ellipsis"), QStringLiteral("..."), true},
    };
    return rules;
}

QString SmartPunctuationService::apply(const QString& text)
{
    icu::UnicodeString result = toIcu(text);
    for (const CompiledRule& rule : compiledRules()) {
        if (!rule.pattern)
            continue;
        UErrorCode status = U_ZERO_ERROR;
        std::unique_ptr<icu::RegexMatcher> matcher(rule.pattern->matcher(result, status));
        if (U_FAILURE(status))
            continue;
        icu::UnicodeString replaced = matcher->replaceAll(rule.replacement, status);
        matcher.reset();  // it reads result; let go of it before result changes
        if (U_SUCCESS(status))
            result = replaced;
    }
    QString tidied = fromIcu(result);
    while (tidied.contains(QLatin1String("  ")))
        tidied.replace(QLatin1String("  "), QLatin1String(" "));
    return trimmedBlanksAndTabs(tidied);
}
