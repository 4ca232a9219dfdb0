#include "engine/ModelLoader.h"

#include "engine/ByteSource.h"
#include "engine/EngineError.h"
#include "engine/Half.h"
#include "engine/Model.h"
#include "engine/ModelWeights.h"

#include <array>
#include <cstdint>
#include <map>
#include <new>
#include <vector>

namespace whisper {

namespace {

constexpr uint32_t kMagic = 0x67676d6c;
constexpr int32_t kFrequencyBins = 201;

[[noreturn]] void fail(const std::string& name, const std::string& what)
{
    throw EngineError(EngineError::Kind::InvalidModel, name + ": " + what);
}

class Reader
{
public:
    Reader(ByteSource& source, const std::string& name)
        : m_source(source)
        , m_name(name)
    {
    }

    std::size_t remaining() const { return m_source.remaining(); }
    bool atEnd() const { return m_source.remaining() == 0; }

    void bytes(void* destination, std::size_t n, const char* what)
    {
        if (n > m_source.remaining())
            fail(m_name, std::string("file is truncated (") + what + ")");
        if (!m_source.read(destination, n))
            fail(m_name, std::string("read error (") + what + ")");
    }

    int32_t i32(const char* what)
    {
        unsigned char b[4];
        bytes(b, 4, what);
        return static_cast<int32_t>(static_cast<uint32_t>(b[0]) | static_cast<uint32_t>(b[1]) << 8
                                    | static_cast<uint32_t>(b[2]) << 16 | static_cast<uint32_t>(b[3]) << 24);
    }

    uint32_t u32(const char* what) { return static_cast<uint32_t>(i32(what)); }

private:
    ByteSource& m_source;
    const std::string& m_name;
};

// What a tensor record must look like and where its contents go.
struct Expectation
{
    enum class Kind { Floats, Matrix };
    Kind kind;
    std::vector<std::vector<int64_t>> shapes; // accepted extents, ne[0] first
    std::vector<float>* floats = nullptr;
    WeightMatrix* matrix = nullptr;
    bool seen = false;
};

std::string shapeText(const std::vector<int64_t>& ne)
{
    std::string s = "[";
    for (std::size_t i = 0; i < ne.size(); ++i)
        s += (i ? ", " : "") + std::to_string(ne[i]);
    return s + "]";
}

class Expectations
{
public:
    void floats(const std::string& name, std::vector<float>* target, std::vector<std::vector<int64_t>> shapes)
    {
        m_map.emplace(name, Expectation{Expectation::Kind::Floats, std::move(shapes), target, nullptr});
    }
    void matrix(const std::string& name, WeightMatrix* target, int64_t rows, int64_t cols)
    {
        m_map.emplace(name, Expectation{Expectation::Kind::Matrix, {{cols, rows}}, nullptr, target});
    }
    void norm(const std::string& prefix, LayerNormWeights& ln, int64_t d)
    {
        floats(prefix + ".weight", &ln.weight, {{d}});
        floats(prefix + ".bias", &ln.bias, {{d}});
    }
    void linear(const std::string& prefix, LinearWeights& l, int64_t rows, int64_t cols, bool bias = true)
    {
        matrix(prefix + ".weight", &l.weight, rows, cols);
        if (bias)
            floats(prefix + ".bias", &l.bias, {{rows}});
    }
    void attention(const std::string& prefix, AttentionWeights& a, int64_t d)
    {
        linear(prefix + ".query", a.query, d, d);
        linear(prefix + ".key", a.key, d, d, false);
        linear(prefix + ".value", a.value, d, d);
        linear(prefix + ".out", a.out, d, d);
    }

    Expectation* find(const std::string& name)
    {
        auto it = m_map.find(name);
        return it == m_map.end() ? nullptr : &it->second;
    }
    std::map<std::string, Expectation>& all() { return m_map; }

private:
    std::map<std::string, Expectation> m_map;
};

void checkHyperParameters(const HyperParameters& h, const std::string& name)
{
    const auto within = [&](int32_t v, int32_t lo, int32_t hi, const char* field) {
        if (v < lo || v > hi)
            fail(name, std::string("hyper-parameter ") + field + " = " + std::to_string(v) + " is outside "
                           + std::to_string(lo) + ".." + std::to_string(hi));
    };
    within(h.nVocab, 51864, 51866, "n_vocab");
    within(h.nAudioCtx, 1500, 1500, "n_audio_ctx");
    within(h.nAudioState, 1, 8192, "n_audio_state");
    within(h.nAudioHead, 1, 256, "n_audio_head");
    within(h.nAudioLayer, 1, 256, "n_audio_layer");
    within(h.nTextCtx, 8, 4096, "n_text_ctx");
    within(h.nTextState, 1, 8192, "n_text_state");
    within(h.nTextHead, 1, 256, "n_text_head");
    within(h.nTextLayer, 1, 256, "n_text_layer");
    within(h.nMels, 1, 256, "n_mels");
    if (h.nTextState != h.nAudioState)
        fail(name, "text and audio widths differ (" + std::to_string(h.nTextState) + " and "
                       + std::to_string(h.nAudioState) + ")");
    if (h.nAudioState % h.nAudioHead != 0 || h.nTextState % h.nTextHead != 0)
        fail(name, "the model width is not a multiple of the head count");
}

// Reads `count` stored values of type `type` into f32.
void readFloats(Reader& in, ElementType type, std::size_t count, std::vector<float>& out,
                const std::string& tensor)
{
    out.resize(count);
    if (type == ElementType::F32) {
        in.bytes(out.data(), count * sizeof(float), tensor.c_str());
        return;
    }
    std::vector<uint16_t> half(count);
    in.bytes(half.data(), count * sizeof(uint16_t), tensor.c_str());
    for (std::size_t i = 0; i < count; ++i)
        out[i] = halfToFloat(half[i]);
}

} // namespace

std::shared_ptr<const Model> ModelLoader::load(ByteSource& source, const std::string& name)
{
    Reader in(source, name);
    std::shared_ptr<Model> model(new Model());
    auto weights = std::make_unique<ModelWeights>();

    if (in.remaining() < 4 || in.u32("magic") != kMagic)
        fail(name, "not a ggml Whisper model (bad magic)");

    HyperParameters& h = model->m_hparams;
    h.nVocab = in.i32("hyper-parameters");
    h.nAudioCtx = in.i32("hyper-parameters");
    h.nAudioState = in.i32("hyper-parameters");
    h.nAudioHead = in.i32("hyper-parameters");
    h.nAudioLayer = in.i32("hyper-parameters");
    h.nTextCtx = in.i32("hyper-parameters");
    h.nTextState = in.i32("hyper-parameters");
    h.nTextHead = in.i32("hyper-parameters");
    h.nTextLayer = in.i32("hyper-parameters");
    h.nMels = in.i32("hyper-parameters");
    h.ftype = in.i32("hyper-parameters") % 1000;
    checkHyperParameters(h, name);

    const int32_t melCount = in.i32("mel filters");
    const int32_t binCount = in.i32("mel filters");
    if (melCount != h.nMels || binCount != kFrequencyBins)
        fail(name, "mel filter bank is " + std::to_string(melCount) + " x " + std::to_string(binCount)
                       + ", expected " + std::to_string(h.nMels) + " x " + std::to_string(kFrequencyBins));
    model->m_melFilters.resize(static_cast<std::size_t>(melCount) * kFrequencyBins);
    in.bytes(model->m_melFilters.data(), model->m_melFilters.size() * sizeof(float), "mel filters");

    const int32_t tokenCount = in.i32("vocabulary");
    if (tokenCount < 0 || tokenCount > h.nVocab)
        fail(name, "vocabulary count " + std::to_string(tokenCount) + " is outside 0.." + std::to_string(h.nVocab)
                       + " (n_vocab)");
    std::vector<std::string> tokens(static_cast<std::size_t>(tokenCount));
    for (auto& token : tokens) {
        const uint32_t length = in.u32("vocabulary");
        if (length > in.remaining())
            fail(name, "file is truncated (vocabulary)");
        token.resize(length);
        in.bytes(token.data(), length, "vocabulary");
    }
    model->m_vocabulary = std::make_unique<Vocabulary>(std::move(tokens), h.nVocab);

    // What every tensor must look like.
    const int64_t d = h.nAudioState;
    ModelWeights& w = *weights;
    Expectations expect;
    expect.floats("encoder.conv1.weight", &w.conv1Weight, {{3, h.nMels, d}});
    expect.floats("encoder.conv1.bias", &w.conv1Bias, {{1, d}, {d}, {d, 1}});
    expect.floats("encoder.conv2.weight", &w.conv2Weight, {{3, d, d}});
    expect.floats("encoder.conv2.bias", &w.conv2Bias, {{1, d}, {d}, {d, 1}});
    expect.floats("encoder.positional_embedding", &w.encoderPositions, {{d, h.nAudioCtx}});
    w.encoder.resize(static_cast<std::size_t>(h.nAudioLayer));
    for (int i = 0; i < h.nAudioLayer; ++i) {
        const std::string p = "encoder.blocks." + std::to_string(i);
        auto& b = w.encoder[static_cast<std::size_t>(i)];
        expect.attention(p + ".attn", b.attn, d);
        expect.norm(p + ".attn_ln", b.attnLn, d);
        expect.linear(p + ".mlp.0", b.mlp0, 4 * d, d);
        expect.linear(p + ".mlp.2", b.mlp2, d, 4 * d);
        expect.norm(p + ".mlp_ln", b.mlpLn, d);
    }
    expect.norm("encoder.ln_post", w.encoderLn, d);
    expect.matrix("decoder.token_embedding.weight", &w.tokenEmbedding, h.nVocab, d);
    expect.floats("decoder.positional_embedding", &w.decoderPositions, {{d, h.nTextCtx}});
    w.decoder.resize(static_cast<std::size_t>(h.nTextLayer));
    for (int i = 0; i < h.nTextLayer; ++i) {
        const std::string p = "decoder.blocks." + std::to_string(i);
        auto& b = w.decoder[static_cast<std::size_t>(i)];
        expect.attention(p + ".attn", b.attn, d);
        expect.norm(p + ".attn_ln", b.attnLn, d);
        expect.attention(p + ".cross_attn", b.crossAttn, d);
        expect.norm(p + ".cross_attn_ln", b.crossAttnLn, d);
        expect.linear(p + ".mlp.0", b.mlp0, 4 * d, d);
        expect.linear(p + ".mlp.2", b.mlp2, d, 4 * d);
        expect.norm(p + ".mlp_ln", b.mlpLn, d);
    }
    expect.norm("decoder.ln", w.decoderLn, d);

    while (!in.atEnd()) {
        const int32_t nDims = in.i32("tensor header");
        const int32_t nameLength = in.i32("tensor header");
        const int32_t typeId = in.i32("tensor header");
        if (nDims < 0 || nDims > 4)
            fail(name, "tensor record with " + std::to_string(nDims) + " dimensions");
        if (nameLength <= 0 || nameLength > 256)
            fail(name, "tensor record with a name of " + std::to_string(nameLength) + " bytes");
        std::vector<int64_t> ne(static_cast<std::size_t>(nDims));
        for (auto& extent : ne) {
            extent = in.i32("tensor header");
            if (extent <= 0)
                fail(name, "tensor record with an extent of " + std::to_string(extent));
        }
        std::string tensorName(static_cast<std::size_t>(nameLength), '\0');
        in.bytes(tensorName.data(), tensorName.size(), "tensor name");
        const std::string quoted = "tensor '" + tensorName + "'";

        Expectation* e = expect.find(tensorName);
        if (!e)
            fail(name, "unexpected " + quoted);
        if (e->seen)
            fail(name, quoted + " appears twice");
        e->seen = true;
        bool shapeOk = false;
        for (const auto& shape : e->shapes)
            shapeOk = shapeOk || shape == ne;
        if (!shapeOk)
            fail(name, quoted + " has shape " + shapeText(ne) + ", expected " + shapeText(e->shapes.front()));
        const auto type = elementTypeFromId(typeId);
        if (!type)
            fail(name, quoted + " has unsupported element type " + std::to_string(typeId));

        std::size_t count = 1;
        for (int64_t extent : ne)
            count *= static_cast<std::size_t>(extent); // bounded: the shape matched an expected one
        if (e->kind == Expectation::Kind::Floats) {
            if (*type != ElementType::F32 && *type != ElementType::F16)
                fail(name, quoted + " must be f32 or f16, not " + std::string(elementTypeName(*type)));
            const std::size_t size = count * (*type == ElementType::F32 ? 4 : 2);
            if (size > in.remaining())
                fail(name, "file is truncated (" + quoted + ")");
            readFloats(in, *type, count, *e->floats, quoted);
            continue;
        }

        const int64_t cols = ne[0];
        const int64_t rows = ne[1];
        const int perBlock = elementsPerBlock(*type);
        if (cols % perBlock != 0)
            fail(name, quoted + " has rows of " + std::to_string(cols) + " values, not a multiple of "
                           + std::to_string(perBlock) + " as " + std::string(elementTypeName(*type)) + " needs");
        const std::size_t rowBytes = static_cast<std::size_t>(cols / perBlock) * bytesPerBlock(*type);
        const std::size_t size = rowBytes * static_cast<std::size_t>(rows);
        if (size > in.remaining())
            fail(name, "file is truncated (" + quoted + ")");
        auto storage = std::unique_ptr<std::byte[]>(new std::byte[size]);
        in.bytes(storage.get(), size, quoted.c_str());
        *e->matrix = WeightMatrix{*type, static_cast<int>(rows), static_cast<int>(cols), storage.get(), rowBytes};
        w.storage.push_back(std::move(storage));
        w.matrixBytes += size;
    }

    for (const auto& [tensorName, e] : expect.all()) {
        if (!e.seen)
            fail(name, "tensor '" + tensorName + "' is missing");
    }
    model->m_weights = std::move(weights);
    return model;
}

Model::Model() = default;
Model::~Model() = default;

std::size_t Model::weightBytes() const
{
    const ModelWeights& w = *m_weights;
    std::size_t floats = w.conv1Weight.size() + w.conv1Bias.size() + w.conv2Weight.size() + w.conv2Bias.size()
        + w.encoderPositions.size() + w.decoderPositions.size();
    return w.matrixBytes + floats * sizeof(float);
}

namespace {

template<typename Load>
std::shared_ptr<const Model> guarded(Load&& load)
{
    try {
        return load();
    } catch (const EngineError&) {
        throw;
    } catch (const std::bad_alloc&) {
        throw EngineError(EngineError::Kind::OutOfMemory, "out of memory while loading the model");
    } catch (const std::exception& e) {
        throw EngineError(EngineError::Kind::Internal, e.what());
    }
}

} // namespace

std::shared_ptr<const Model> Model::load(const std::string& path)
{
    return guarded([&] {
        FileByteSource source(path);
        return ModelLoader::load(source, path);
    });
}

std::shared_ptr<const Model> Model::loadFromMemory(const void* data, std::size_t size, const std::string& name)
{
    return guarded([&] {
        MemoryByteSource source(data, size);
        return ModelLoader::load(source, name);
    });
}

} // namespace whisper
