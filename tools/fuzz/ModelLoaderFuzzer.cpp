// libFuzzer target for the model-file loader: any input must load or fail with EngineError,
// never crash, hang or read out of bounds. Build and run with build-model-loader-fuzzer.sh.

#include "engine/EngineError.h"
#include "engine/Model.h"

#include <cstddef>
#include <cstdint>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, std::size_t size)
{
    try {
        whisper::Model::loadFromMemory(data, size, "fuzz");
    } catch (const whisper::EngineError&) {
    }
    return 0;
}
