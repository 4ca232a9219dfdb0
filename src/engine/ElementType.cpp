#include "engine/ElementType.h"

namespace whisper {

std::optional<ElementType> elementTypeFromId(int32_t id)
{
    switch (id) {
    case 0: return ElementType::F32;
    case 1: return ElementType::F16;
    case 2: return ElementType::Q4_0;
    case 3: return ElementType::Q4_1;
    case 6: return ElementType::Q5_0;
    case 7: return ElementType::Q5_1;
    case 8: return ElementType::Q8_0;
    default: return std::nullopt;
    }
}

std::string_view elementTypeName(ElementType type)
{
    switch (type) {
    case ElementType::F32: return "f32";
    case ElementType::F16: return "f16";
    case ElementType::Q4_0: return "q4_0";
    case ElementType::Q4_1: return "q4_1";
    case ElementType::Q5_0: return "q5_0";
    case ElementType::Q5_1: return "q5_1";
    case ElementType::Q8_0: return "q8_0";
    }
    return "?";
}

int elementsPerBlock(ElementType type)
{
    return type == ElementType::F32 || type == ElementType::F16 ? 1 : kQuantBlock;
}

std::size_t bytesPerBlock(ElementType type)
{
    switch (type) {
    case ElementType::F32: return 4;
    case ElementType::F16: return 2;
    case ElementType::Q4_0: return 18;
    case ElementType::Q4_1: return 20;
    case ElementType::Q5_0: return 22;
    case ElementType::Q5_1: return 24;
    case ElementType::Q8_0: return 34;
    }
    return 0;
}

} // namespace whisper
