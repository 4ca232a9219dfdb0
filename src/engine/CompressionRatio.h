#pragma once

#include <string_view>

namespace whisper {

// UTF-8 length of the text over the length of its zlib compression at the default level; high
// values mean the text repeats itself. Leading and trailing white space is ignored; empty text
// gives 0.
float compressionRatio(std::string_view text);

} // namespace whisper
