"""Cached corpus features and training batches."""

import numpy as np
import torch

import features
import vocab


class Corpus:
    def __init__(self, path):
        z = np.load(path)
        self.mel, self.offsets, self.pad = z["mel"], z["offsets"], z["pad"]
        toks, toff = z["tokens"], z["tok_offsets"]
        self.tokens = [toks[toff[i]:toff[i + 1]].tolist() for i in range(len(toff) - 1)]

    def __len__(self):
        return len(self.tokens)

    def frames(self, i):
        return int(self.offsets[i + 1] - self.offsets[i])

    def content(self, i):
        return self.mel[self.offsets[i]:self.offsets[i + 1]].T.astype(np.float32)

    def window(self, i, frames, pad):
        return features.window(self.content(i), self.pad[i], frames, pad)


def targets(tokens):
    """Decoder input and targets: the prompt, then the words, then endoftext. At the sot position the
    target is the language token for speech and nospeech for a clip without words."""
    inp = vocab.PROMPT + tokens
    first = vocab.EN if tokens else vocab.NO_SPEECH
    tgt = [first] + vocab.PROMPT[2:] + tokens + [vocab.EOT]
    return inp, tgt


def batch(corpus, ids, frames, rng):
    mels = np.stack([corpus.window(i, frames, "zero" if rng.random() < 0.5 else "silence") for i in ids])
    pairs = [targets(corpus.tokens[i]) for i in ids]
    n = max(len(p[0]) for p in pairs)
    inp = torch.full((len(ids), n), vocab.EOT, dtype=torch.long)
    tgt = torch.full((len(ids), n), -100, dtype=torch.long)
    for r, (a, b) in enumerate(pairs):
        inp[r, :len(a)] = torch.tensor(a)
        tgt[r, :len(b)] = torch.tensor(b)
    ctc = [torch.tensor([t - vocab.FIRST_WORD_ID + 1 for t in corpus.tokens[i]], dtype=torch.long) for i in ids]
    return torch.from_numpy(mels), inp, tgt, ctc
