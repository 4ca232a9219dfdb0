#pragma once

#include <cstddef>
#include <memory>
#include <string>

namespace whisper {

class Model;
class ByteSource;

// Reads the ggml container into a Model, checking every size against what is left of the input
// before it is used.
class ModelLoader
{
public:
    static std::shared_ptr<const Model> load(ByteSource& source, const std::string& name);
};

} // namespace whisper
