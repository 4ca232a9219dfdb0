#pragma once

#include "engine/HyperParameters.h"
#include "engine/Vocabulary.h"

#include <cstddef>
#include <memory>
#include <string>
#include <vector>

namespace whisper {

struct ModelWeights;

// A Whisper model read from a ggml model file: hyper-parameters, mel filter bank, vocabulary and
// weights. Immutable after loading, so one model may serve any number of Recognizers on any
// threads at once. Per-run buffers live in Recognizer, never here.
class Model
{
public:
    // Reads a model file (f32, f16, q4_0, q4_1, q5_0, q5_1 or q8_0 weights; English-only,
    // multilingual and large-v3 vocabularies). Throws EngineError (InvalidModel) naming what is
    // wrong: a missing or unreadable file, a wrong magic, a truncated file, inconsistent
    // dimensions, a missing, duplicate or unknown tensor, or a tensor of the wrong shape or type.
    static std::shared_ptr<const Model> load(const std::string& path);
    // The same from bytes in memory (`name` is used in error messages).
    static std::shared_ptr<const Model> loadFromMemory(const void* data, std::size_t size,
                                                       const std::string& name = "model");

    ~Model();
    Model(const Model&) = delete;
    Model& operator=(const Model&) = delete;

    const HyperParameters& hyperParameters() const { return m_hparams; }
    const Vocabulary& vocabulary() const { return *m_vocabulary; }
    bool isMultilingual() const { return m_vocabulary->isMultilingual(); }
    // Mel filter bank, nMels rows of 201 frequency bins.
    const std::vector<float>& melFilters() const { return m_melFilters; }
    // Bytes held by weights, for memory reports.
    std::size_t weightBytes() const;

    // For the engine's own computation.
    const ModelWeights& weights() const { return *m_weights; }

private:
    Model();
    friend class ModelLoader;

    HyperParameters m_hparams;
    std::vector<float> m_melFilters;
    std::unique_ptr<Vocabulary> m_vocabulary;
    std::unique_ptr<ModelWeights> m_weights;
};

} // namespace whisper
