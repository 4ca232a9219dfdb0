"""Synthesises a speech corpus with espeak-ng and sox and caches its log-mel features.

    python3 corpus.py --out DIR --count 10000 --seed 1 --voices train
    python3 corpus.py --out DIR --count 100 --seed 2 --voices heldout --wav

Writes DIR/corpus.npz (features, padding values, token targets) and DIR/clips.tsv (name, voice,
text); with --wav also DIR/wav/NAME.wav (16 kHz mono 16-bit).
"""

import argparse
import os
import random
import subprocess
import wave
from multiprocessing import Pool

import numpy as np

import features
import grammar
import vocab

ACCENTS = ["en-us", "en-gb", "en-gb-scotland", "en-gb-x-gbclan", "en-gb-x-rp", "en-gb-x-gbcwmd",
           "en-029", "en-us-nyc"]
# Voice variants: held-out clips are spoken only by variants that training never hears.
VOICES = {
    "train": ["", "m1", "m2", "m3", "m5", "f1", "f2", "f3", "f5", "klatt"],
    "heldout": ["m4", "m6", "m7", "f4"],
}
NOISE_SHARE = 0.02


def synthesise(text, voice, speed, pitch):
    """espeak-ng speech resampled by sox to 16 kHz mono, as float32 in [-1, 1]."""
    tts = subprocess.run(["espeak-ng", "-v", voice, "-s", str(speed), "-p", str(pitch), "--stdout", text],
                         check=True, capture_output=True).stdout
    raw = subprocess.run(["sox", "-t", "wav", "-", "-t", "raw", "-r", "16000", "-e", "signed", "-b", "16",
                          "-c", "1", "-"], input=tts, check=True, capture_output=True).stdout
    return np.frombuffer(raw, dtype="<i2").astype(np.float32) / 32768.0


def render(job):
    """One clip: (name, voice, text, int16 samples). An empty text makes a noise-only clip."""
    index, seed, variants, noise_only = job
    rng = random.Random(seed * 1_000_003 + index)
    nrng = np.random.default_rng(seed * 1_000_003 + index)
    if noise_only:
        length = int(rng.uniform(1.0, 5.0) * features.SAMPLE_RATE)
        level = 10 ** rng.uniform(-4.0, -1.7) if rng.random() < 0.8 else 0.0
        audio = nrng.standard_normal(length).astype(np.float32) * level
        voice, text = "noise", ""
    else:
        text = grammar.utterance(rng)
        variant = rng.choice(variants)
        voice = rng.choice(ACCENTS) + (f"+{variant}" if variant else "")
        speech = synthesise(text, voice, rng.randint(130, 200), rng.randint(25, 75))
        lead = np.zeros(int(rng.uniform(0.0, 0.3) * features.SAMPLE_RATE), np.float32)
        tail = np.zeros(int(rng.uniform(0.05, 0.3) * features.SAMPLE_RATE), np.float32)
        audio = np.concatenate([lead, speech, tail]) * rng.uniform(0.3, 1.5)
        rms = float(np.sqrt(np.mean(speech ** 2))) + 1e-9
        snr_db = rng.uniform(25.0, 45.0)
        audio += nrng.standard_normal(len(audio)).astype(np.float32) * rms * 10 ** (-snr_db / 20)
    pcm = np.clip(np.round(audio * 32768.0), -32768, 32767).astype("<i2")
    return f"clip{seed}_{index:05d}", voice, text, pcm


def write_wav(path, pcm):
    with wave.open(path, "wb") as w:
        w.setnchannels(1)
        w.setsampwidth(2)
        w.setframerate(features.SAMPLE_RATE)
        w.writeframes(pcm.tobytes())


def main():
    ap = argparse.ArgumentParser()
    ap.add_argument("--out", required=True)
    ap.add_argument("--count", type=int, required=True)
    ap.add_argument("--seed", type=int, required=True)
    ap.add_argument("--voices", choices=sorted(VOICES), default="train")
    ap.add_argument("--wav", action="store_true")
    ap.add_argument("--workers", type=int, default=4)
    args = ap.parse_args()
    os.makedirs(os.path.join(args.out, "wav") if args.wav else args.out, exist_ok=True)
    rng = random.Random(args.seed)
    jobs = [(i, args.seed, VOICES[args.voices], rng.random() < NOISE_SHARE) for i in range(args.count)]
    names, voices, texts, mels, pads, offsets = [], [], [], [], [], [0]
    with Pool(args.workers) as pool:
        for name, voice, text, pcm in pool.imap(render, jobs, chunksize=16):
            if args.wav:
                write_wav(os.path.join(args.out, "wav", name + ".wav"), pcm)
            content, silence = features.log_mel(pcm.astype(np.float32) / 32768.0)
            names.append(name)
            voices.append(voice)
            texts.append(text)
            mels.append(content.T.astype(np.float16))
            pads.append(silence)
            offsets.append(offsets[-1] + content.shape[1])
            if len(names) % 1000 == 0:
                print(len(names), "clips", flush=True)
    tokens = [vocab.encode(t) for t in texts]
    tok_offsets = np.cumsum([0] + [len(t) for t in tokens])
    np.savez(os.path.join(args.out, "corpus.npz"), mel=np.concatenate(mels), offsets=np.array(offsets),
             pad=np.array(pads, np.float32), tokens=np.array([i for t in tokens for i in t], np.int32),
             tok_offsets=tok_offsets)
    with open(os.path.join(args.out, "clips.tsv"), "w") as f:
        for row in zip(names, voices, texts):
            f.write("\t".join(row) + "\n")
    hours = offsets[-1] / 100 / 3600
    print(f"{len(names)} clips, {hours:.2f} h, mean {offsets[-1] / 100 / len(names):.2f} s")


if __name__ == "__main__":
    main()
