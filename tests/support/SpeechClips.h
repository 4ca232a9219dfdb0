#pragma once

// The recorded speech fixtures of tests/data/speech: a table of clips (reference.tsv) with, for
// each, what was spoken and the greedy tokens the training-side model decodes from it, plus the
// clips themselves as 16 kHz mono 16-bit WAV files. Plain C++ so benchmarks can use it too.

#include <cstdint>
#include <fstream>
#include <sstream>
#include <stdexcept>
#include <string>
#include <vector>

namespace speechclips {

struct Clip
{
    std::string file;  // relative to the fixture folder
    std::string voice; // espeak-ng voice, "none" for silence and noise
    std::string text;  // what was spoken; empty for silence and noise
    float noSpeechProbability = 0.0f; // the reference's, at the start-of-transcript position
    std::vector<int> f16Tokens;       // reference greedy tokens on the f16 weights
    std::vector<int> q8Tokens;        // the same on the q8_0 weights
};

inline std::vector<std::string> splitTabs(const std::string& line)
{
    std::vector<std::string> fields;
    std::string::size_type start = 0;
    while (true) {
        const auto tab = line.find('\t', start);
        fields.push_back(line.substr(start, tab - start));
        if (tab == std::string::npos)
            return fields;
        start = tab + 1;
    }
}

inline std::vector<int> parseTokens(const std::string& field)
{
    std::vector<int> tokens;
    std::istringstream in(field);
    for (int id; in >> id;)
        tokens.push_back(id);
    return tokens;
}

inline std::vector<Clip> readTable(const std::string& folder)
{
    std::ifstream in(folder + "/reference.tsv");
    if (!in)
        throw std::runtime_error("cannot read " + folder + "/reference.tsv");
    std::vector<Clip> clips;
    for (std::string line; std::getline(in, line);) {
        if (line.empty() || line[0] == '#')
            continue;
        const auto f = splitTabs(line);
        if (f.size() != 6)
            throw std::runtime_error("malformed reference line: " + line);
        clips.push_back({f[0], f[1], f[2], std::stof(f[3]), parseTokens(f[4]), parseTokens(f[5])});
    }
    return clips;
}

// First-step logits of the reference (logits.tsv): per clip file, the logits after the prompt of
// the ids 0 .. values.size() - 2, then of end of text.
struct ClipLogits
{
    std::string file;
    std::vector<float> values;
};

inline std::vector<ClipLogits> readLogits(const std::string& folder)
{
    std::ifstream in(folder + "/logits.tsv");
    if (!in)
        throw std::runtime_error("cannot read " + folder + "/logits.tsv");
    std::vector<ClipLogits> rows;
    for (std::string line; std::getline(in, line);) {
        if (line.empty() || line[0] == '#')
            continue;
        const auto f = splitTabs(line);
        if (f.size() != 2)
            throw std::runtime_error("malformed logits line: " + line.substr(0, 80));
        ClipLogits row{f[0], {}};
        std::istringstream values(f[1]);
        for (float v; values >> v;)
            row.values.push_back(v);
        rows.push_back(std::move(row));
    }
    return rows;
}

// Samples of a canonical 44-byte-header PCM WAV file (16 kHz, mono, 16-bit) as floats in [-1, 1].
inline std::vector<float> readWav(const std::string& path)
{
    std::ifstream in(path, std::ios::binary);
    std::vector<char> bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    auto u16 = [&](std::size_t at) { return uint16_t(uint8_t(bytes[at]) | uint8_t(bytes[at + 1]) << 8); };
    auto u32 = [&](std::size_t at) { return uint32_t(u16(at)) | uint32_t(u16(at + 2)) << 16; };
    if (bytes.size() < 44 || std::string(bytes.data(), 4) != "RIFF" || std::string(bytes.data() + 36, 4) != "data"
        || u16(20) != 1 || u16(22) != 1 || u32(24) != 16000 || u16(34) != 16 || u32(40) > bytes.size() - 44)
        throw std::runtime_error("not a 16 kHz mono 16-bit WAV file: " + path);
    std::vector<float> samples(u32(40) / 2);
    for (std::size_t i = 0; i < samples.size(); ++i)
        samples[i] = float(int16_t(u16(44 + 2 * i))) / 32768.0f;
    return samples;
}

} // namespace speechclips
