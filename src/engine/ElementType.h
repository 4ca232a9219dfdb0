#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string_view>

namespace whisper {

// Element types of weight tensors, with the ids they carry in model files.
enum class ElementType : int32_t {
    F32 = 0,
    F16 = 1,
    Q4_0 = 2,
    Q4_1 = 3,
    Q5_0 = 6,
    Q5_1 = 7,
    Q8_0 = 8,
};

// Values per storage block (1 for plain floats, 32 for the quantized types).
constexpr int kQuantBlock = 32;

// The type of a file id, or none for ids this engine does not read.
std::optional<ElementType> elementTypeFromId(int32_t id);
std::string_view elementTypeName(ElementType type);
int elementsPerBlock(ElementType type);
std::size_t bytesPerBlock(ElementType type);

} // namespace whisper
