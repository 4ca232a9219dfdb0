"""Log-mel features as Whisper computes them: 25 ms periodic-Hann frames every 10 ms, 201-bin power
spectrum, 80 Slaney mel bands up to 8 kHz, log10 clamped at (maximum - 8), mapped by (x + 4) / 4."""

import numpy as np

SAMPLE_RATE = 16000
N_FFT = 400
HOP = 160
N_MELS = 80
N_FRAMES = 3000  # one 30 s window


def _hz_to_mel(f):
    f = np.asarray(f, dtype=np.float64)
    lin = f / (200.0 / 3)
    log = 15.0 + np.log(np.maximum(f, 1e-10) / 1000.0) / (np.log(6.4) / 27.0)
    return np.where(f >= 1000.0, log, lin)


def _mel_to_hz(m):
    m = np.asarray(m, dtype=np.float64)
    lin = m * (200.0 / 3)
    log = 1000.0 * np.exp((m - 15.0) * (np.log(6.4) / 27.0))
    return np.where(m >= 15.0, log, lin)


def mel_filters(n_mels=N_MELS):
    """Slaney-normalised triangular filters, n_mels x 201."""
    bins = np.arange(N_FFT // 2 + 1) * SAMPLE_RATE / N_FFT
    edges = _mel_to_hz(np.linspace(_hz_to_mel(0.0), _hz_to_mel(8000.0), n_mels + 2))
    fb = np.zeros((n_mels, len(bins)))
    for i in range(n_mels):
        lo, mid, hi = edges[i], edges[i + 1], edges[i + 2]
        up = (bins - lo) / (mid - lo)
        down = (hi - bins) / (hi - mid)
        fb[i] = np.maximum(0.0, np.minimum(up, down)) * (2.0 / (hi - lo))
    return fb.astype(np.float32)


FILTERS = mel_filters()
WINDOW = (0.5 * (1 - np.cos(2 * np.pi * np.arange(N_FFT) / N_FFT))).astype(np.float32)


def log_mel(samples):
    """Content frames (80 x n//160) of a clip padded with 30 s of silence, and the padding value.

    The padding value is the clamped log-mel of silence, which is what the tail of a short clip
    holds when the window is cut from the padded spectrogram."""
    x = np.asarray(samples, dtype=np.float32)
    n = len(x)
    # Frames past n + 800 samples see only padding zeros: log10(1e-10) = -10 before the clamp.
    padded = np.concatenate([x, np.zeros(800, np.float32)])
    padded = np.pad(padded, (N_FFT // 2, N_FFT // 2), mode="reflect")
    n_frames = (len(padded) - N_FFT) // HOP + 1
    idx = np.arange(N_FFT)[None, :] + HOP * np.arange(n_frames)[:, None]
    spec = np.fft.rfft(padded[idx] * WINDOW, axis=1)
    power = (spec.real ** 2 + spec.imag ** 2).astype(np.float32)
    mel = np.log10(np.maximum(FILTERS @ power.T, 1e-10))
    top = max(mel.max(), -10.0)
    floor = top - 8.0
    content = (np.maximum(mel[:, : n // HOP], floor) + 4.0) / 4.0
    silence = (max(-10.0, floor) + 4.0) / 4.0
    return content.astype(np.float32), np.float32(silence)


def window(content, silence, frames=N_FRAMES, pad="zero"):
    """The first `frames` frames of a clip, right-padded with 0.0 or with the silence value."""
    out = np.full((N_MELS, frames), 0.0 if pad == "zero" else silence, dtype=np.float32)
    n = min(frames, content.shape[1])
    out[:, :n] = content[:, :n]
    return out
