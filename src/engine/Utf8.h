#pragma once

#include <string>
#include <string_view>

namespace whisper {

// The bytes read as UTF-8, each maximal invalid or incomplete subpart replaced by U+FFFD
// (the W3C/Unicode "substitution of maximal subparts" practice).
std::string toValidUtf8(std::string_view bytes);

} // namespace whisper
