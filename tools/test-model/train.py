"""Trains the test model in phases; every phase resumes from the previous checkpoint.

    OMP_WAIT_POLICY=PASSIVE nice -n 10 python3 train.py --corpus DIR/corpus.npz \
        --heldout HELD/corpus.npz --out CKPT --frames 800 --minutes 40 --ctc 0.5
    ... then --frames 3000 --minutes 20 --resume CKPT/last.pt

Short windows (800 frames: the first 400 encoder positions) with the CTC aid let attention learn to
align; the last phase on full 3000-frame windows fits the model to the input it gets in use. Every
checkpoint is evaluated greedily on the held-out clips; the best one is kept as best.pt.
"""

import argparse
import math
import os
import random
import time

import numpy as np
import torch
import torch.nn.functional as F

import data
import decode
import vocab
from model import Whisper


def evaluate(model, heldout, frames):
    mels = torch.from_numpy(np.stack([heldout.window(i, frames, "zero") for i in range(len(heldout))]))
    with torch.autocast("cpu", dtype=torch.bfloat16):
        results = decode.greedy(model, mels)
    refs = [vocab.decode(t) for t in heldout.tokens]
    hyps = [vocab.decode(toks) for toks, _ in results]
    speech = [i for i, t in enumerate(heldout.tokens) if t]
    w, exact = decode.wer([refs[i] for i in speech], [hyps[i] for i in speech])
    return w, exact, hyps


def main():
    ap = argparse.ArgumentParser()
    ap.add_argument("--corpus", required=True)
    ap.add_argument("--heldout", required=True)
    ap.add_argument("--out", required=True)
    ap.add_argument("--frames", type=int, default=800)
    ap.add_argument("--minutes", type=float, required=True)
    ap.add_argument("--batch", type=int, default=32)
    ap.add_argument("--lr", type=float, default=2e-3)
    ap.add_argument("--warmup", type=int, default=200)
    ap.add_argument("--ctc", type=float, default=0.5)
    ap.add_argument("--threads", type=int, default=5)
    ap.add_argument("--eval-minutes", type=float, default=8)
    ap.add_argument("--noise-repeat", type=int, default=1)
    ap.add_argument("--noise-spread", type=float, default=0.0)
    ap.add_argument("--resume")
    ap.add_argument("--seed", type=int, default=0)
    args = ap.parse_args()
    torch.set_num_threads(args.threads)
    torch.manual_seed(args.seed)
    rng = random.Random(args.seed)
    os.makedirs(args.out, exist_ok=True)

    corpus = data.Corpus(args.corpus)
    heldout = data.Corpus(args.heldout)
    usable = [i for i in range(len(corpus)) if corpus.frames(i) <= args.frames]
    print(f"{len(usable)} of {len(corpus)} clips fit {args.frames} frames", flush=True)
    # Clips without speech are few; repeating them teaches the no-speech flag on full windows.
    usable += [i for i in usable if not corpus.tokens[i]] * (args.noise_repeat - 1)

    model = Whisper()
    best = math.inf
    if args.resume:
        state = torch.load(args.resume)
        model.load_state_dict(state["model"])
        best = state.get("best_wer", math.inf) if state.get("frames") == args.frames else math.inf
    opt = torch.optim.AdamW(model.parameters(), lr=args.lr, weight_decay=0.01, betas=(0.9, 0.98))
    budget = args.minutes * 60
    start = last_eval = time.time()
    step = seen = 0
    log_loss = []

    def checkpoint(name, extra):
        torch.save({"model": model.state_dict(), "frames": args.frames, **extra}, os.path.join(args.out, name))

    while True:
        elapsed = time.time() - start
        if elapsed > budget:
            break
        lr = args.lr * min(1.0, (step + 1) / args.warmup) * (0.1 + 0.9 * 0.5 * (1 + math.cos(math.pi * min(1.0, elapsed / budget))))
        for g in opt.param_groups:
            g["lr"] = lr
        ids = [rng.choice(usable) for _ in range(args.batch)]
        mel, inp, tgt, ctc_tgt = data.batch(corpus, ids, args.frames, rng)
        model.train()
        with torch.autocast("cpu", dtype=torch.bfloat16):
            audio, logits = model(mel, inp)
            loss = F.cross_entropy(logits.reshape(-1, logits.shape[-1]), tgt.reshape(-1), ignore_index=-100)
            if args.noise_spread > 0:
                # On clips without speech the first text position spreads what it does not give to
                # endoftext evenly over the text tokens: once blank suppression bans endoftext there,
                # the forced token is improbable, so the no-speech rule (low average log-probability)
                # drops the window instead of emitting a confident word.
                silent = [r for r, i in enumerate(ids) if not corpus.tokens[i]]
                if silent:
                    lp = logits[silent, len(vocab.PROMPT) - 1].float().log_softmax(-1)
                    loss = loss + args.noise_spread * -lp[:, :vocab.FIRST_WORD_ID + vocab.N_WORDS].mean() * len(silent) / len(ids)
            if args.ctc > 0:
                logp = model.ctc(audio).float().log_softmax(-1).transpose(0, 1)
                lengths = torch.tensor([len(t) for t in ctc_tgt])
                flat = torch.cat(ctc_tgt) if lengths.sum() > 0 else torch.zeros(0, dtype=torch.long)
                ctc = F.ctc_loss(logp, flat, torch.full((len(ids),), logp.shape[0], dtype=torch.long), lengths,
                                 zero_infinity=True)
                total = loss + args.ctc * ctc
            else:
                total = loss
        opt.zero_grad(set_to_none=True)
        total.backward()
        torch.nn.utils.clip_grad_norm_(model.parameters(), 1.0)
        opt.step()
        step += 1
        seen += len(ids)
        log_loss.append(loss.item())
        if step % 25 == 0:
            rate = seen / (time.time() - start)
            print(f"step {step} t {elapsed / 60:.1f}m lr {lr:.2e} ce {np.mean(log_loss):.3f} "
                  f"total {total.item():.3f} {rate:.1f} clips/s", flush=True)
            log_loss = []
        if time.time() - last_eval > args.eval_minutes * 60 or time.time() - start > budget:
            last_eval = time.time()
            w, exact, hyps = evaluate(model, heldout, args.frames)
            print(f"eval step {step}: held-out WER {w:.3f} exact {exact:.2f}", flush=True)
            checkpoint("last.pt", {"step": step, "wer": w})
            if w < best:
                best = w
                checkpoint("best.pt", {"step": step, "wer": w, "best_wer": w})
                print("  new best", flush=True)
    w, exact, _ = evaluate(model, heldout, args.frames)
    print(f"final step {step}: held-out WER {w:.3f} exact {exact:.2f} after {(time.time() - start) / 60:.1f} min", flush=True)
    checkpoint("last.pt", {"step": step, "wer": w})
    if w < best:
        checkpoint("best.pt", {"step": step, "wer": w, "best_wer": w})


if __name__ == "__main__":
    main()
