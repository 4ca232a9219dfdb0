#!/usr/bin/env python3
"""An independent Whisper forward pass in float64 (numpy for the spectrogram, torch for the
network), for checking the C++ engine on synthetic models.

    reference.py MODEL AUDIO.f32 OUTDIR [--tokens N] [--language en]

AUDIO.f32 holds 16 kHz mono samples as little-endian float32. Writes to OUTDIR:
  mel-strided.f32      every 17th value of the first window's log-mel (n_mels x 3000)
  encoder-strided.f32  every 7th value of the encoder output of that window (1500 x width)
  logits.f32           the logits after the prompt
  expected.txt         "language <code>", "no_speech <p>", "prompt <ids>", "greedy <ids>", "margin <smallest top-2 gap>"
The weights are read back from the file and dequantized here, so a quantized model is compared
with its own dequantized values.
"""

import argparse
import os

import numpy as np
import torch
import torch.nn.functional as F

import ggml_format

N_FRAMES = 3000
HOP = 160
N_FFT = 400


def log_mel(audio, filters):
    """OpenAI's recipe: append 30 s of silence, centred STFT with reflection, drop the last frame,
    log10 floored at 1e-10, floor at max - 8 over the whole padded recording, (x + 4) / 4; the
    first window keeps the content frames and pads with 0."""
    padded = np.concatenate([audio.astype(np.float64), np.zeros(480000)])
    x = np.pad(padded, (N_FFT // 2, N_FFT // 2), mode="reflect")
    frames = 1 + (len(x) - N_FFT) // HOP
    window = 0.5 * (1 - np.cos(2 * np.pi * np.arange(N_FFT) / N_FFT))
    idx = np.arange(N_FFT)[None, :] + HOP * np.arange(frames)[:, None]
    spectrum = np.fft.rfft(x[idx] * window, axis=1)
    power = np.abs(spectrum[:-1]) ** 2  # drop the last frame
    mel = filters @ power.T
    logspec = np.log10(np.maximum(mel, 1e-10))
    logspec = np.maximum(logspec, logspec.max() - 8.0)
    logspec = (logspec + 4.0) / 4.0
    content = len(audio) // HOP
    out = np.zeros((filters.shape[0], N_FRAMES))
    n = min(content, N_FRAMES)
    out[:, :n] = logspec[:, :n]
    return out


def layer_norm(x, w, prefix):
    return F.layer_norm(x, (x.shape[-1],), w[prefix + ".weight"], w[prefix + ".bias"], eps=1e-5)


def linear(x, w, prefix, bias=True):
    y = x @ w[prefix + ".weight"].T
    return y + w[prefix + ".bias"] if bias else y


def attention(x, source, w, prefix, heads, mask=None):
    q = linear(x, w, prefix + ".query")
    k = linear(source, w, prefix + ".key", bias=False)
    v = linear(source, w, prefix + ".value")
    t, d = q.shape
    s = source.shape[0]
    hw = d // heads
    q = q.view(t, heads, hw).transpose(0, 1)
    k = k.view(s, heads, hw).transpose(0, 1)
    v = v.view(s, heads, hw).transpose(0, 1)
    scores = q @ k.transpose(1, 2) / np.sqrt(hw)
    if mask is not None:
        scores = scores + mask
    out = torch.softmax(scores, dim=-1) @ v
    return linear(out.transpose(0, 1).reshape(t, d), w, prefix + ".out")


def gelu(x):
    return 0.5 * x * (1.0 + torch.erf(x / np.sqrt(2.0)))


def encoder(mel, w, hp):
    x = torch.from_numpy(mel)[None]
    x = gelu(F.conv1d(x, w["encoder.conv1.weight"], w["encoder.conv1.bias"].reshape(-1), padding=1))
    x = gelu(F.conv1d(x, w["encoder.conv2.weight"], w["encoder.conv2.bias"].reshape(-1), stride=2, padding=1))
    x = x[0].T + w["encoder.positional_embedding"]
    for i in range(hp["n_audio_layer"]):
        p = "encoder.blocks.%d" % i
        h = layer_norm(x, w, p + ".attn_ln")
        x = x + attention(h, h, w, p + ".attn", hp["n_audio_head"])
        h = layer_norm(x, w, p + ".mlp_ln")
        x = x + linear(gelu(linear(h, w, p + ".mlp.0")), w, p + ".mlp.2")
    return layer_norm(x, w, "encoder.ln_post")


def decoder(tokens, audio, w, hp):
    """Logits of every position of the token sequence (no cache: the whole sequence each time)."""
    n = len(tokens)
    x = w["decoder.token_embedding.weight"][tokens] + w["decoder.positional_embedding"][:n]
    mask = torch.full((n, n), float("-inf"), dtype=torch.float64).triu(1)
    for i in range(hp["n_text_layer"]):
        p = "decoder.blocks.%d" % i
        h = layer_norm(x, w, p + ".attn_ln")
        x = x + attention(h, h, w, p + ".attn", hp["n_text_head"], mask)
        h = layer_norm(x, w, p + ".cross_attn_ln")
        x = x + attention(h, audio, w, p + ".cross_attn", hp["n_text_head"])
        h = layer_norm(x, w, p + ".mlp_ln")
        x = x + linear(gelu(linear(h, w, p + ".mlp.0")), w, p + ".mlp.2")
    x = layer_norm(x, w, "decoder.ln")
    return x @ w["decoder.token_embedding.weight"].T


LANGUAGES = ["en", "zh", "de", "es", "ru", "ko", "fr", "ja", "pt", "tr", "pl", "ca", "nl", "ar", "sv", "it",
             "id", "hi"]


def special_tokens(n_vocab):
    multilingual = n_vocab >= 51865
    eot = 50257 if multilingual else 50256
    languages = n_vocab - 51765 - (1 if multilingual else 0)
    sot = eot + 1
    translate = sot + 1 + languages
    return dict(eot=eot, sot=sot, transcribe=translate + 1, nospeech=translate + 4,
                notimestamps=translate + 5, multilingual=multilingual)


def main():
    parser = argparse.ArgumentParser(description=__doc__, formatter_class=argparse.RawDescriptionHelpFormatter)
    parser.add_argument("model")
    parser.add_argument("audio")
    parser.add_argument("outdir")
    parser.add_argument("--tokens", type=int, default=32)
    parser.add_argument("--language", default="en")
    args = parser.parse_args()

    hp, filters, _, tensors = ggml_format.read_model(args.model)
    w = {k: torch.from_numpy(np.ascontiguousarray(v)) for k, v in tensors.items()}
    audio = np.fromfile(args.audio, "<f4")
    sp = special_tokens(hp["n_vocab"])

    mel = log_mel(audio, filters)
    with torch.no_grad():
        enc = encoder(mel, w, hp)
        prompt = [sp["sot"]]
        if sp["multilingual"]:
            prompt += [sp["sot"] + 1 + LANGUAGES.index(args.language), sp["transcribe"]]
        prompt += [sp["notimestamps"]]
        logits = decoder(prompt, enc, w, hp)
        no_speech = torch.softmax(logits[0], dim=-1)[sp["nospeech"]].item()
        first_logits = logits[-1].clone()

        tokens = list(prompt)
        greedy = []
        margin = float("inf")
        step_logits = first_logits
        for step in range(args.tokens):
            l = step_logits.clone()
            l[sp["eot"] + 1:] = float("-inf")
            if step == 0:
                l[220] = float("-inf")
                l[sp["eot"]] = float("-inf")
            top = torch.topk(l, 2).values
            margin = min(margin, (top[0] - top[1]).item())
            t = int(torch.argmax(l))
            if t == sp["eot"]:
                break
            greedy.append(t)
            tokens.append(t)
            step_logits = decoder(tokens, enc, w, hp)[-1]

    os.makedirs(args.outdir, exist_ok=True)
    mel.astype("<f4").reshape(-1)[::17].tofile(os.path.join(args.outdir, "mel-strided.f32"))
    enc.numpy().astype("<f4").reshape(-1)[::7].tofile(os.path.join(args.outdir, "encoder-strided.f32"))
    first_logits.numpy().astype("<f4").tofile(os.path.join(args.outdir, "logits.f32"))
    with open(os.path.join(args.outdir, "expected.txt"), "w") as f:
        f.write("language %s\n" % args.language)
        f.write("no_speech %.9g\n" % no_speech)
        f.write("prompt %s\n" % " ".join(map(str, prompt)))
        f.write("greedy %s\n" % " ".join(map(str, greedy)))
        f.write("margin %.6g\n" % margin)


if __name__ == "__main__":
    main()
