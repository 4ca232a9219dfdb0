"""Writes a model as a ggml Whisper file (f16, or q8_0 for the matrices) and rounds weights the way
such a file stores them, so the reference can run on exactly the exported values."""

import struct

import numpy as np

import features
import vocab

MAGIC = 0x67676D6C
F32, F16, Q8_0 = 0, 1, 8
FTYPE = {"f16": 1, "q8_0": 7 + 2 * 1000}  # quantized files carry the quantization version 2
QK = 32


def tensor_type(name, shape, kind):
    if len(shape) == 3:  # convolution kernels stay f16 in every non-f32 file
        return F16
    if len(shape) == 1 or name.endswith("positional_embedding") or name.startswith("encoder.conv"):
        return F32
    return F16 if kind == "f16" else Q8_0


def q8_0(a):
    """Blocks of 32 along the last axis: an f16 scale, then 32 int8."""
    blocks = a.reshape(-1, QK).astype(np.float32)
    amax = np.abs(blocks).max(axis=1)
    d = (amax / 127.0).astype(np.float16)
    inv = np.where(d.astype(np.float32) > 0, 1.0 / np.maximum(d.astype(np.float32), 1e-30), 0.0)
    q = np.clip(np.round(blocks * inv[:, None]), -127, 127).astype(np.int8)
    return d, q


def stored(a, ttype):
    """The values a reader gets back from a tensor stored with type ttype."""
    if ttype == F32:
        return a.astype(np.float32)
    if ttype == F16:
        return a.astype(np.float16).astype(np.float32)
    d, q = q8_0(a)
    return (q.astype(np.float32) * d.astype(np.float32)[:, None]).reshape(a.shape)


def file_tensors(state):
    """(name, array) in state-dict order, conv biases made 2-D as the format stores them."""
    for name, t in state.items():
        a = t.detach().float().numpy()
        if name in ("encoder.conv1.bias", "encoder.conv2.bias"):
            a = a.reshape(-1, 1)
        yield name, a


def rounded_state(state, kind):
    """The state dict as a reader of a `kind` file sees it."""
    import torch
    out = {}
    for name, a in file_tensors(state):
        out[name] = torch.from_numpy(stored(a, tensor_type(name, a.shape, kind)).reshape(state[name].shape))
    return out


def write(path, state, dims, kind):
    with open(path, "wb") as f:
        f.write(struct.pack("<I", MAGIC))
        f.write(struct.pack("<11i", dims.n_vocab, dims.n_audio_ctx, dims.n_audio_state, dims.n_audio_head,
                            dims.n_audio_layer, dims.n_text_ctx, dims.n_text_state, dims.n_text_head,
                            dims.n_text_layer, dims.n_mels, FTYPE[kind]))
        fb = features.FILTERS
        f.write(struct.pack("<2i", fb.shape[0], fb.shape[1]))
        f.write(fb.astype("<f4").tobytes())
        f.write(struct.pack("<i", len(vocab.TOKENS)))
        for tok in vocab.TOKENS:
            f.write(struct.pack("<I", len(tok)) + tok)
        for name, a in file_tensors(state):
            ttype = tensor_type(name, a.shape, kind)
            raw = name.encode()
            f.write(struct.pack("<3i", a.ndim, len(raw), ttype))
            f.write(struct.pack(f"<{a.ndim}i", *reversed(a.shape)))
            f.write(raw)
            if ttype == F32:
                f.write(a.astype("<f4").tobytes())
            elif ttype == F16:
                f.write(a.astype("<f2").tobytes())
            else:
                d, q = q8_0(a)
                rec = np.zeros(len(d), dtype=[("d", "<f2"), ("q", "i1", QK)])
                rec["d"], rec["q"] = d, q
                f.write(rec.tobytes())
