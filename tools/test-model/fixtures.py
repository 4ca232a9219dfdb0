"""Exports a checkpoint and builds the speech test fixtures.

    python3 fixtures.py --checkpoint CKPT/best.pt --heldout HELD --out ../../tests/data/speech

Writes model-f16.bin and model-q8_0.bin (ggml), clips/*.wav (chosen clips spoken by voices that
training never heard, plus silence and noise) and reference.tsv: per clip its file, voice, the text
that was spoken, the no-speech probability and the greedy tokens of the PyTorch model run on the
exported f16 weights, and the same tokens for the q8_0 weights; logits.tsv holds the f16 model's
first-step logits for the chosen commands and sentences. It also prints the held-out word
error rate of every clip of HELD.
"""

import argparse
import os
import random
import wave

import numpy as np
import torch

import corpus
import decode
import features
import ggml
import vocab
from model import Whisper

# Readable checks of what the model understands: commands and sentences with spoken punctuation.
CURATED = [
    ("scratch that", "en-us+m4", 165, 50),
    ("select all", "en-gb+f4", 150, 60),
    ("hello mary comma how are you question mark", "en-us+m6", 160, 45),
    ("new line", "en-gb-x-rp+m7", 150, 40),
    ("press enter", "en-us-nyc+f4", 170, 55),
    ("copy that", "en-gb-scotland+m4", 160, 50),
    ("delete last word", "en-029+m6", 155, 50),
    ("stop recording", "en-us+m7", 175, 35),
    ("undo that", "en-gb+m6", 150, 50),
    ("clear all", "en-us+f4", 160, 65),
    ("paste it", "en-gb-x-gbclan+m4", 150, 50),
    ("never mind", "en-us+m4", 145, 45),
    ("good morning john comma is it ready question mark", "en-gb+m7", 160, 50),
    ("he said open quote thank you close quote", "en-us+f4", 160, 55),
    ("my number is five five five one two three four", "en-us+m6", 150, 50),
    ("see you tomorrow period", "en-gb-x-rp+f4", 160, 50),
]
RANDOM_HELDOUT = 24


def read_wav(path):
    with wave.open(path) as w:
        assert w.getframerate() == 16000 and w.getnchannels() == 1 and w.getsampwidth() == 2
        return np.frombuffer(w.readframes(w.getnframes()), dtype="<i2")


def curated_pcm(text, voice, speed, pitch):
    speech = corpus.synthesise(text, voice, speed, pitch)
    audio = np.concatenate([np.zeros(1600, np.float32), speech, np.zeros(1600, np.float32)])
    rng = np.random.default_rng(len(text))
    rms = float(np.sqrt(np.mean(speech ** 2)))
    audio += rng.standard_normal(len(audio)).astype(np.float32) * rms * 10 ** (-35 / 20)
    return np.clip(np.round(audio * 32768.0), -32768, 32767).astype("<i2")


def reference(model, pcms, pad):
    mels = []
    for pcm in pcms:
        content, silence = features.log_mel(pcm.astype(np.float32) / 32768.0)
        mels.append(features.window(content, silence, features.N_FRAMES, pad))
    return decode.greedy(model, torch.from_numpy(np.stack(mels)))


@torch.no_grad()
def first_step_logits(model, pcm, pad):
    """Logits after the prompt, of every id that a text of this vocabulary uses, and endoftext."""
    content, silence = features.log_mel(pcm.astype(np.float32) / 32768.0)
    mel = torch.from_numpy(features.window(content, silence, features.N_FRAMES, pad))[None]
    audio = model.encoder(mel)
    logits = model.decoder(torch.tensor([vocab.PROMPT]), audio)[0, -1]
    return logits[LOGIT_IDS].tolist()


LOGIT_IDS = list(range(vocab.FIRST_WORD_ID + vocab.N_WORDS)) + [vocab.EOT]


def model_with(state, kind):
    m = Whisper()
    m.load_state_dict(ggml.rounded_state(state, kind), strict=False)
    return m


def main():
    ap = argparse.ArgumentParser()
    ap.add_argument("--checkpoint", required=True)
    ap.add_argument("--heldout", required=True)
    ap.add_argument("--out", required=True)
    ap.add_argument("--pad", choices=["zero", "silence"], default="zero")
    ap.add_argument("--threads", type=int, default=4)
    args = ap.parse_args()
    torch.set_num_threads(args.threads)
    os.makedirs(os.path.join(args.out, "clips"), exist_ok=True)

    full = Whisper()
    full.load_state_dict(torch.load(args.checkpoint)["model"])
    state = full.exported_state()
    for kind in ("f16", "q8_0"):
        ggml.write(os.path.join(args.out, f"model-{kind}.bin"), state, full.dims, kind)
    f16, q8 = model_with(state, "f16"), model_with(state, "q8_0")

    rows = [line.rstrip("\n").split("\t") for line in open(os.path.join(args.heldout, "clips.tsv"))]
    held_pcm = [read_wav(os.path.join(args.heldout, "wav", r[0] + ".wav")) for r in rows]
    held = reference(f16, held_pcm, args.pad)
    speech = [i for i, r in enumerate(rows) if r[2]]
    w, exact = decode.wer([rows[i][2] for i in speech], [vocab.decode(held[i][0]) for i in speech])
    print(f"held-out ({len(speech)} utterances, f16 weights, {args.pad} padding): WER {w:.3f}, exact {exact:.2f}")

    clips = []  # (name, voice, text, pcm)
    for n, (text, voice, speed, pitch) in enumerate(CURATED):
        clips.append((f"say{n:02d}", voice, text, curated_pcm(text, voice, speed, pitch)))
    picked = random.Random(7).sample([i for i in speech], RANDOM_HELDOUT)
    clips += [(rows[i][0], rows[i][1], rows[i][2], held_pcm[i]) for i in sorted(picked)]
    clips.append(("silence", "none", "", np.zeros(32000, "<i2")))
    noise = np.random.default_rng(3).standard_normal(40000) * 0.003 * 32768
    clips.append(("noise", "none", "", np.round(noise).astype("<i2")))

    pcms = [c[3] for c in clips]
    ref16, ref8 = reference(f16, pcms, args.pad), reference(q8, pcms, args.pad)
    with open(os.path.join(args.out, "logits.tsv"), "w") as f:
        f.write(f"# file, then the f16 reference's logits after the prompt for ids 0-{LOGIT_IDS[-2]} and {vocab.EOT}\n")
        for name, _, text, pcm in clips[:len(CURATED)]:
            f.write(f"clips/{name}.wav\t" + " ".join(f"{v:.5f}" for v in first_step_logits(f16, pcm, args.pad)) + "\n")
    with open(os.path.join(args.out, "reference.tsv"), "w") as f:
        f.write("# file\tvoice\tspoken text\tno-speech probability\tf16 greedy tokens\tq8_0 greedy tokens\n")
        for (name, voice, text, pcm), (t16, ns), (t8, _) in zip(clips, ref16, ref8):
            corpus.write_wav(os.path.join(args.out, "clips", name + ".wav"), pcm)
            f.write(f"clips/{name}.wav\t{voice}\t{text}\t{ns:.6f}\t{' '.join(map(str, t16))}\t{' '.join(map(str, t8))}\n")
            mark = "ok " if vocab.decode(t16).strip() == text else "BAD"
            print(f"{mark} {name:12s} ns={ns:.3f} q8_same={t16 == t8} {text!r} -> {vocab.decode(t16)!r}")


if __name__ == "__main__":
    main()
