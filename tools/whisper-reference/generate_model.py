#!/usr/bin/env python3
"""Writes a synthetic Whisper model in the ggml format: real structure, random weights.

    generate_model.py --shape tiny --type f16 --out ggml-tiny-synthetic.bin

Shapes: tiny, base (the published dimensions), very-small (width 32, two heads, two layers each
side: a few hundred kilobytes plus the token table, for fast tests) and smallest (one head, one
layer each side). Types: f32, f16, q8_0,
q5_0, q5_1, q4_1, q4_0 for every matrix, or "mixed", which cycles the matrices through all of
them (one small file then exercises every kernel). Vocabularies: multilingual (51865),
en (51864) or v3 (51866, with --mels 128 for large-v3).
"""

import argparse

import numpy as np

import ggml_format

SHAPES = {
    "tiny": dict(state=384, heads=6, enc_layers=4, dec_layers=4),
    "base": dict(state=512, heads=8, enc_layers=6, dec_layers=6),
    "very-small": dict(state=32, heads=2, enc_layers=2, dec_layers=2),
    "smallest": dict(state=32, heads=1, enc_layers=1, dec_layers=1),
}
VOCAB_SIZES = {"multilingual": 51865, "en": 51864, "v3": 51866}
MATRIX_TYPES = ["f32", "f16", "q8_0", "q5_0", "q5_1", "q4_1", "q4_0"]


def mel_filters(n_mels, sample_rate=16000, n_fft=400):
    """Slaney-style mel filter bank (linear below 1 kHz, logarithmic above, area-normalised)."""
    def hz_to_mel(f):
        f = np.asarray(f, np.float64)
        mel = f / (200.0 / 3)
        log_region = f >= 1000.0
        return np.where(log_region, 15.0 + np.log(np.maximum(f, 1e-10) / 1000.0) / (np.log(6.4) / 27.0), mel)

    def mel_to_hz(m):
        m = np.asarray(m, np.float64)
        f = m * (200.0 / 3)
        return np.where(m >= 15.0, 1000.0 * np.exp((np.log(6.4) / 27.0) * (m - 15.0)), f)

    bins = np.arange(n_fft // 2 + 1) * sample_rate / n_fft
    points = mel_to_hz(np.linspace(hz_to_mel(0.0), hz_to_mel(sample_rate / 2), n_mels + 2))
    weights = np.zeros((n_mels, bins.size))
    for i in range(n_mels):
        lower = (bins - points[i]) / (points[i + 1] - points[i])
        upper = (points[i + 2] - bins) / (points[i + 2] - points[i + 1])
        weights[i] = np.maximum(0.0, np.minimum(lower, upper)) * 2.0 / (points[i + 2] - points[i])
    return weights.astype(np.float32)


def vocabulary(n_vocab, rng):
    """Byte strings for the text tokens: single bytes first (220 is the blank, as in the real
    table), then short words, some with a leading blank, some splitting a multi-byte character."""
    count = 50257 if n_vocab >= 51865 else 50256
    tokens = [bytes([i]) for i in range(256)]
    tokens[32], tokens[220] = bytes([220]), b" "
    letters = np.frombuffer(b"abcdefghijklmnopqrstuvwxyz", np.uint8)
    pieces = ["é".encode(), "ह".encode(), "ि".encode(), "场".encode()[:2], "场".encode()[2:]]
    while len(tokens) < count:
        i = len(tokens)
        if i % 97 == 0:
            word = pieces[(i // 97) % len(pieces)]
        else:
            word = bytes(rng.choice(letters, size=rng.integers(2, 7)))
            if i % 3:
                word = b" " + word
        tokens.append(word)
    if count == 50257:
        tokens[50256] = b""
    return tokens


def sinusoids(length, channels):
    increment = np.log(10000) / (channels // 2 - 1)
    inv = np.exp(-increment * np.arange(channels // 2))
    t = np.arange(length)[:, None] * inv[None, :]
    return np.concatenate([np.sin(t), np.cos(t)], axis=1)


def build_tensors(hp, rng, matrix_type, embedding_type):
    d, n_mels = hp["n_audio_state"], hp["n_mels"]
    cycle = {"i": 0}

    def mtype():
        if matrix_type != "mixed":
            return matrix_type
        t = MATRIX_TYPES[cycle["i"] % len(MATRIX_TYPES)]
        cycle["i"] += 1
        return t

    small = "f32" if matrix_type == "f32" else "f16"  # the convolutions, as the converter writes them
    out = []

    def vec(name, n, scale, offset=0.0):
        out.append((name, (offset + scale * rng.standard_normal(n)).astype(np.float32), "f32"))

    def mat(name, rows, cols, bias=True):
        w = rng.standard_normal((rows, cols)) / np.sqrt(cols)
        out.append((name + ".weight", w.astype(np.float32), mtype()))
        if bias:
            vec(name + ".bias", rows, 0.05)

    def norm(name):
        vec(name + ".weight", d, 0.1, 1.0)
        vec(name + ".bias", d, 0.1)

    def attention(prefix):
        mat(prefix + ".query", d, d)
        mat(prefix + ".key", d, d, bias=False)
        mat(prefix + ".value", d, d)
        mat(prefix + ".out", d, d)

    def block(prefix, cross):
        attention(prefix + ".attn")
        norm(prefix + ".attn_ln")
        if cross:
            attention(prefix + ".cross_attn")
            norm(prefix + ".cross_attn_ln")
        mat(prefix + ".mlp.0", 4 * d, d)
        mat(prefix + ".mlp.2", d, 4 * d)
        norm(prefix + ".mlp_ln")

    out.append(("encoder.conv1.weight", (rng.standard_normal((d, n_mels, 3)) / np.sqrt(3 * n_mels)).astype(np.float32), small))
    out.append(("encoder.conv1.bias", (0.05 * rng.standard_normal((d, 1))).astype(np.float32), "f32"))
    out.append(("encoder.conv2.weight", (rng.standard_normal((d, d, 3)) / np.sqrt(3 * d)).astype(np.float32), small))
    out.append(("encoder.conv2.bias", (0.05 * rng.standard_normal((d, 1))).astype(np.float32), "f32"))
    out.append(("encoder.positional_embedding", sinusoids(hp["n_audio_ctx"], d).astype(np.float32), "f32"))
    for i in range(hp["n_audio_layer"]):
        block("encoder.blocks.%d" % i, cross=False)
    norm("encoder.ln_post")
    # Logits are LayerNorm output times this table: a spread of a few units gives peaked,
    # well-separated token distributions, as a trained model has.
    embedding = rng.standard_normal((hp["n_vocab"], d)) * (3.0 / np.sqrt(d))
    out.append(("decoder.token_embedding.weight", embedding.astype(np.float32), embedding_type or mtype()))
    out.append(("decoder.positional_embedding", (rng.standard_normal((hp["n_text_ctx"], d))).astype(np.float32), "f32"))
    for i in range(hp["n_text_layer"]):
        block("decoder.blocks.%d" % i, cross=True)
    norm("decoder.ln")
    return out


def main():
    parser = argparse.ArgumentParser(description=__doc__, formatter_class=argparse.RawDescriptionHelpFormatter)
    parser.add_argument("--shape", choices=SHAPES, default="very-small")
    parser.add_argument("--type", choices=MATRIX_TYPES + ["mixed"], default="f16")
    parser.add_argument("--embedding-type", choices=MATRIX_TYPES, help="type of the token table (default: --type)")
    parser.add_argument("--vocab", choices=VOCAB_SIZES, default="multilingual")
    parser.add_argument("--mels", type=int, default=80)
    parser.add_argument("--seed", type=int, default=1)
    parser.add_argument("--out", required=True)
    args = parser.parse_args()

    shape = SHAPES[args.shape]
    rng = np.random.default_rng(args.seed)
    hp = dict(n_vocab=VOCAB_SIZES[args.vocab], n_audio_ctx=1500, n_audio_state=shape["state"],
              n_audio_head=shape["heads"], n_audio_layer=shape["enc_layers"], n_text_ctx=448,
              n_text_state=shape["state"], n_text_head=shape["heads"], n_text_layer=shape["dec_layers"],
              n_mels=args.mels)
    file_type = "f16" if args.type == "mixed" else args.type
    hp["ftype"] = ggml_format.FTYPES[file_type] + (2000 if file_type.startswith("q") else 0)
    tensors = build_tensors(hp, rng, args.type, args.embedding_type)
    ggml_format.write_model(args.out, hp, mel_filters(args.mels), vocabulary(hp["n_vocab"], rng), tensors)


if __name__ == "__main__":
    main()
