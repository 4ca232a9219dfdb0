"""Reading and writing the ggml Whisper model container, shared by the generator and the reference.

Everything is little-endian and unpadded: magic, eleven i32 hyper-parameters, the mel filter bank,
the vocabulary, then tensor records (n_dims, name length, type, extents ne[0] first, name, data).
"""

import struct

import numpy as np

MAGIC = 0x67676D6C
HPARAM_NAMES = ["n_vocab", "n_audio_ctx", "n_audio_state", "n_audio_head", "n_audio_layer",
                "n_text_ctx", "n_text_state", "n_text_head", "n_text_layer", "n_mels", "ftype"]

TYPE_IDS = {"f32": 0, "f16": 1, "q4_0": 2, "q4_1": 3, "q5_0": 6, "q5_1": 7, "q8_0": 8}
TYPE_NAMES = {v: k for k, v in TYPE_IDS.items()}
BLOCK_BYTES = {"q4_0": 18, "q4_1": 20, "q5_0": 22, "q5_1": 24, "q8_0": 34}
# File-level ftype numbers differ from the tensor type ids.
FTYPES = {"f32": 0, "f16": 1, "q4_0": 2, "q4_1": 3, "q8_0": 7, "q5_0": 8, "q5_1": 9}


# --- quantization (blocks of 32 values along each row) -------------------------------------------

def _blocks(x):
    rows, cols = x.shape
    assert cols % 32 == 0, "quantized rows must hold a multiple of 32 values"
    return x.astype(np.float32).reshape(rows * cols // 32, 32)


def _signed_absmax(b):
    idx = np.argmax(np.abs(b), axis=1)
    return b[np.arange(b.shape[0]), idx]


def _inverse(d):
    with np.errstate(divide="ignore"):
        return np.where(d != 0, 1.0 / np.where(d != 0, d, 1.0), 0.0).astype(np.float32)


def _pack_nibbles(q):
    return (q[:, :16] & 0x0F) | ((q[:, 16:] & 0x0F) << 4)


def _pack_high_bits(q):
    bits = ((q >> 4) & 1).astype(np.uint64)
    return (bits << np.arange(32, dtype=np.uint64)).sum(axis=1).astype(np.uint32)


def quantize(x, type_name):
    """Bytes of a 2-D float array in a block-quantized type."""
    b = _blocks(x)
    n = b.shape[0]
    if type_name == "q8_0":
        d = (np.abs(b).max(axis=1) / 127.0).astype(np.float32)
        q = np.round(b * _inverse(d)[:, None]).astype(np.int8)
        out = np.zeros((n, 34), np.uint8)
        out[:, 0:2] = d.astype(np.float16).view(np.uint8).reshape(n, 2)
        out[:, 2:] = q.view(np.uint8)
        return out.tobytes()
    if type_name in ("q4_0", "q5_0"):
        levels = 8 if type_name == "q4_0" else 16
        d = (_signed_absmax(b) / -levels).astype(np.float32)
        q = np.minimum(2 * levels - 1, np.trunc(b * _inverse(d)[:, None] + levels + 0.5)).astype(np.uint8)
    else:
        levels = 15 if type_name == "q4_1" else 31
        lo, hi = b.min(axis=1), b.max(axis=1)
        d = ((hi - lo) / levels).astype(np.float32)
        q = np.minimum(levels, np.trunc((b - lo[:, None]) * _inverse(d)[:, None] + 0.5)).astype(np.uint8)
    parts = [d.astype(np.float16).view(np.uint8).reshape(n, 2)]
    if type_name in ("q4_1", "q5_1"):
        parts.append(lo.astype(np.float16).view(np.uint8).reshape(n, 2))
    if type_name in ("q5_0", "q5_1"):
        parts.append(_pack_high_bits(q).view(np.uint8).reshape(n, 4))
    parts.append(_pack_nibbles(q))
    return np.concatenate(parts, axis=1).astype(np.uint8).tobytes()


def dequantize(raw, type_name, rows, cols):
    """Float64 values of `rows` x `cols` stored values of any supported type."""
    if type_name == "f32":
        return np.frombuffer(raw, np.float32).astype(np.float64).reshape(rows, cols)
    if type_name == "f16":
        return np.frombuffer(raw, np.float16).astype(np.float64).reshape(rows, cols)
    n = rows * cols // 32
    blk = np.frombuffer(raw, np.uint8).reshape(n, BLOCK_BYTES[type_name])
    d = blk[:, 0:2].copy().view(np.float16).astype(np.float64).reshape(n, 1)
    if type_name == "q8_0":
        q = blk[:, 2:].copy().view(np.int8).astype(np.float64)
        return (q * d).reshape(rows, cols)
    offset = 2
    m = None
    if type_name in ("q4_1", "q5_1"):
        m = blk[:, 2:4].copy().view(np.float16).astype(np.float64).reshape(n, 1)
        offset = 4
    high = None
    if type_name in ("q5_0", "q5_1"):
        qh = blk[:, offset:offset + 4].copy().view(np.uint32).reshape(n, 1)
        high = ((qh >> np.arange(32, dtype=np.uint32)) & 1).astype(np.int64)
        offset += 4
    nib = blk[:, offset:offset + 16].astype(np.int64)
    q = np.concatenate([nib & 0x0F, nib >> 4], axis=1)
    if high is not None:
        q = q | (high << 4)
    if type_name == "q4_0":
        v = (q - 8) * d
    elif type_name == "q5_0":
        v = (q - 16) * d
    else:
        v = q * d + m
    return v.reshape(rows, cols)


def stored_bytes(type_name, count):
    if type_name == "f32":
        return 4 * count
    if type_name == "f16":
        return 2 * count
    return count // 32 * BLOCK_BYTES[type_name]


# --- writing -------------------------------------------------------------------------------------

def write_model(path, hparams, mel_filters, tokens, tensors):
    """tensors: list of (name, numpy array in PyTorch shape, type name)."""
    with open(path, "wb") as f:
        f.write(struct.pack("<I", MAGIC))
        f.write(struct.pack("<11i", *[hparams[k] for k in HPARAM_NAMES]))
        f.write(struct.pack("<ii", *mel_filters.shape))
        f.write(mel_filters.astype("<f4").tobytes())
        f.write(struct.pack("<i", len(tokens)))
        for t in tokens:
            f.write(struct.pack("<I", len(t)))
            f.write(t)
        for name, array, type_name in tensors:
            shape = array.shape
            ne = list(reversed(shape))
            encoded = name.encode()
            f.write(struct.pack("<iii", len(ne), len(encoded), TYPE_IDS[type_name]))
            f.write(struct.pack("<%di" % len(ne), *ne))
            f.write(encoded)
            if type_name == "f32":
                f.write(array.astype("<f4").tobytes())
            elif type_name == "f16":
                f.write(array.astype("<f2").tobytes())
            else:
                f.write(quantize(array.reshape(shape[0], -1), type_name))


# --- reading -------------------------------------------------------------------------------------

def read_model(path):
    """Returns (hparams dict, mel filters, tokens, {name: float64 array in PyTorch shape})."""
    data = open(path, "rb").read()
    pos = 0

    def take(fmt):
        nonlocal pos
        values = struct.unpack_from(fmt, data, pos)
        pos += struct.calcsize(fmt)
        return values

    (magic,) = take("<I")
    if magic != MAGIC:
        raise ValueError("bad magic")
    hparams = dict(zip(HPARAM_NAMES, take("<11i")))
    n_mel, n_fft = take("<ii")
    mel = np.frombuffer(data, "<f4", n_mel * n_fft, pos).astype(np.float64).reshape(n_mel, n_fft)
    pos += 4 * n_mel * n_fft
    (count,) = take("<i")
    tokens = []
    for _ in range(count):
        (length,) = take("<I")
        tokens.append(data[pos:pos + length])
        pos += length
    tensors = {}
    while pos < len(data):
        n_dims, name_len, type_id = take("<iii")
        ne = take("<%di" % n_dims)
        name = data[pos:pos + name_len].decode()
        pos += name_len
        type_name = TYPE_NAMES[type_id]
        count = int(np.prod(ne))
        size = stored_bytes(type_name, count)
        shape = tuple(reversed(ne))
        rows = shape[0]
        values = dequantize(data[pos:pos + size], type_name, rows, count // rows)
        tensors[name] = values.reshape(shape)
        pos += size
    return hparams, mel, tokens, tensors
