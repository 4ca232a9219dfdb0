#!/usr/bin/env python3
"""Writes a deterministic speech-like test signal (16 kHz mono float32): voiced harmonics with a
moving pitch, syllable-rate amplitude bursts and a little noise.

    make_audio.py OUT.f32 [--seconds 2.0] [--seed 3]
"""

import argparse

import numpy as np


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("out")
    parser.add_argument("--seconds", type=float, default=2.0)
    parser.add_argument("--seed", type=int, default=3)
    args = parser.parse_args()
    rng = np.random.default_rng(args.seed)
    t = np.arange(int(args.seconds * 16000)) / 16000.0
    pitch = 140 + 30 * np.sin(2 * np.pi * 0.7 * t)
    phase = 2 * np.pi * np.cumsum(pitch) / 16000.0
    voiced = sum(np.sin(k * phase) / k for k in range(1, 12))
    envelope = np.clip(np.sin(2 * np.pi * 3.5 * t), 0, None) ** 2
    signal = 0.25 * voiced * envelope + 0.01 * rng.standard_normal(t.size)
    signal.astype("<f4").tofile(args.out)


if __name__ == "__main__":
    main()
