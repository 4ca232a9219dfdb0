"""Greedy decoding (temperature 0) of the PyTorch model: the reference for the C++ engine.

Prompt sot, "en", transcribe, notimestamps; blank (" " and endoftext) suppressed at the first
sampled step; every id above endoftext always suppressed; at most 224 sampled tokens. The
no-speech probability is the softmax of the unfiltered logits at the sot
position."""

import torch

import vocab

MAX_SAMPLED = 224
# Every special token and timestamp: the text may hold only ids below endoftext.
SUPPRESSED = torch.arange(vocab.EOT + 1, vocab.N_VOCAB)


@torch.no_grad()
def greedy(model, mels, batch=50):
    """For each mel window [80, frames]: (sampled tokens without endoftext, no-speech probability)."""
    model.eval()
    results = []
    for start in range(0, len(mels), batch):
        mel = mels[start:start + batch]
        audio = model.encoder(mel)
        seq = torch.tensor([vocab.PROMPT] * len(mel))
        done = [False] * len(mel)
        out = [[] for _ in mel]
        no_speech = None
        for step in range(MAX_SAMPLED):
            hidden = model.decoder.hidden(seq, audio)
            if step == 0:
                no_speech = model.decoder.logits(hidden[:, 0]).softmax(-1)[:, vocab.NO_SPEECH].tolist()
            last = model.decoder.logits(hidden[:, -1])
            last[:, SUPPRESSED] = float("-inf")
            if step == 0:
                last[:, [220, vocab.EOT]] = float("-inf")
            nxt = last.argmax(-1)
            for r, t in enumerate(nxt.tolist()):
                if not done[r]:
                    if t == vocab.EOT:
                        done[r] = True
                    else:
                        out[r].append(t)
            if all(done):
                break
            seq = torch.cat([seq, nxt[:, None]], dim=1)
        results.extend(zip(out, no_speech))
    return results


def wer(refs, hyps):
    """Word error rate over all utterances, and the share of utterances exactly right."""
    errors = words = exact = 0
    for r, h in zip(refs, hyps):
        r, h = r.split(), h.split()
        d = list(range(len(h) + 1))
        for i, rw in enumerate(r, 1):
            prev, d[0] = d[0], i
            for j, hw in enumerate(h, 1):
                prev, d[j] = d[j], min(d[j] + 1, d[j - 1] + 1, prev + (rw != hw))
        errors += d[len(h)]
        words += len(r)
        exact += r == h
    return errors / max(words, 1), exact / max(len(refs), 1)
