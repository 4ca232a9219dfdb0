#pragma once

#include <QString>

// Unicode text operations of the text services, done with ICU so that they follow the Unicode
// rules rather than UTF-16 code units.

// Full Unicode lower-casing, independent of the user's locale ("ẞ" → "ß", "İ" → "i̇").
QString unicodeLowercased(const QString& text);

// Length in user-perceived characters (extended grapheme clusters): "é" written as e + U+0301,
// an emoji with skin tone and a Devanagari conjunct each count once.
qsizetype graphemeCount(const QString& text);

// The first count user-perceived characters (all of the text when it is shorter).
QString graphemePrefix(const QString& text, qsizetype count);

// Removes blanks (Unicode space separators) and tabs at both ends; line breaks stay.
QString trimmedBlanksAndTabs(const QString& text);
