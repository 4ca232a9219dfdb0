#pragma once

#include <QByteArray>
#include <QString>

#include <cstdint>
#include <initializer_list>

// A Whisper model in the ggml format whose every weight is zero, wide and deep enough that the
// recognition of one chunk takes seconds: the engine computes with zeros as with any weights.
// For what must happen while a recognition runs. About 90 MB; made in a blink.
inline QByteArray slowSyntheticModel(int encoderLayers = 16)
{
    constexpr int32_t vocabulary = 51865, audioContext = 1500, width = 512, heads = 8, textContext = 448;
    constexpr int32_t decoderLayers = 2, mels = 80, frequencyBins = 201;
    constexpr int32_t f32 = 0, q8_0 = 8, q8_0File = 2007;  // quantization version 2, q8_0
    QByteArray out;
    const auto word = [&out](int32_t value) {
        for (int i = 0; i < 4; ++i)
            out.append(char(uint32_t(value) >> (8 * i) & 0xff));
    };
    const auto zeros = [&out](qsizetype count) { out.append(QByteArray(count, '\0')); };

    word(0x67676d6c);
    for (int32_t value : {vocabulary, audioContext, width, heads, encoderLayers, textContext, width, heads,
                          decoderLayers, mels, q8_0File})
        word(value);
    word(mels);
    word(frequencyBins);
    zeros(qsizetype(mels) * frequencyBins * 4);
    word(256);  // one token per byte
    for (int byte = 0; byte < 256; ++byte) {
        word(1);
        out.append(char(byte));
    }

    // ne: the extents as the format lists them, innermost first.
    const auto tensor = [&](const QString& name, std::initializer_list<int32_t> ne, int32_t type) {
        const QByteArray utf8 = name.toUtf8();
        word(int32_t(ne.size()));
        word(int32_t(utf8.size()));
        word(type);
        qsizetype count = 1;
        for (int32_t extent : ne) {
            word(extent);
            count *= extent;
        }
        out.append(utf8);
        zeros(type == f32 ? count * 4 : count / 32 * 34);
    };
    const auto vector = [&](const QString& name, int32_t n) { tensor(name, {n}, f32); };
    const auto norm = [&](const QString& prefix) {
        vector(prefix + QStringLiteral(".weight"), width);
        vector(prefix + QStringLiteral(".bias"), width);
    };
    const auto linear = [&](const QString& prefix, int32_t rows, int32_t columns, bool bias = true) {
        tensor(prefix + QStringLiteral(".weight"), {columns, rows}, q8_0);
        if (bias)
            vector(prefix + QStringLiteral(".bias"), rows);
    };
    const auto attention = [&](const QString& prefix) {
        linear(prefix + QStringLiteral(".query"), width, width);
        linear(prefix + QStringLiteral(".key"), width, width, false);
        linear(prefix + QStringLiteral(".value"), width, width);
        linear(prefix + QStringLiteral(".out"), width, width);
    };
    const auto block = [&](const QString& prefix, bool cross) {
        attention(prefix + QStringLiteral(".attn"));
        norm(prefix + QStringLiteral(".attn_ln"));
        if (cross) {
            attention(prefix + QStringLiteral(".cross_attn"));
            norm(prefix + QStringLiteral(".cross_attn_ln"));
        }
        linear(prefix + QStringLiteral(".mlp.0"), 4 * width, width);
        linear(prefix + QStringLiteral(".mlp.2"), width, 4 * width);
        norm(prefix + QStringLiteral(".mlp_ln"));
    };

    tensor(QStringLiteral("encoder.conv1.weight"), {3, mels, width}, f32);
    tensor(QStringLiteral("encoder.conv1.bias"), {1, width}, f32);
    tensor(QStringLiteral("encoder.conv2.weight"), {3, width, width}, f32);
    tensor(QStringLiteral("encoder.conv2.bias"), {1, width}, f32);
    tensor(QStringLiteral("encoder.positional_embedding"), {width, audioContext}, f32);
    for (int i = 0; i < encoderLayers; ++i)
        block(QStringLiteral("encoder.blocks.%1").arg(i), false);
    norm(QStringLiteral("encoder.ln_post"));
    tensor(QStringLiteral("decoder.token_embedding.weight"), {width, vocabulary}, q8_0);
    tensor(QStringLiteral("decoder.positional_embedding"), {width, textContext}, f32);
    for (int i = 0; i < decoderLayers; ++i)
        block(QStringLiteral("decoder.blocks.%1").arg(i), true);
    norm(QStringLiteral("decoder.ln"));
    return out;
}
