"""Vocabulary of the test model: Whisper's multilingual layout with whole-word domain tokens.

Ids 0-255 are single bytes in GPT-2 byte order (so id 220 is " "), then one token per domain word
with a leading space, then unused fillers up to 50255; id 50256 is the empty string. Special ids
follow the multilingual models (n_vocab 51865).
"""

from grammar import ALL_WORDS

N_VOCAB = 51865
N_STORED = 50257  # entries in the file's vocabulary block

EOT = 50257
SOT = 50258
EN = 50259
TRANSLATE = 50358
TRANSCRIBE = 50359
SOT_LM = 50360
SOT_PREV = 50361
NO_SPEECH = 50362
NO_TIMESTAMPS = 50363
TIMESTAMP_BEGIN = 50364
PROMPT = [SOT, EN, TRANSCRIBE, NO_TIMESTAMPS]


def gpt2_byte_order():
    """Bytes in the order GPT-2's byte-to-unicode table enumerates them."""
    first = list(range(ord("!"), ord("~") + 1)) + list(range(0xA1, 0xAC + 1)) + list(range(0xAE, 0xFF + 1))
    rest = [b for b in range(256) if b not in first]
    return first + rest


def build_tokens():
    """The stored vocabulary, as a list of byte strings indexed by id."""
    tokens = [bytes([b]) for b in gpt2_byte_order()]
    assert tokens[220] == b" "
    for word in ALL_WORDS:
        tokens.append((" " + word).encode())
    while len(tokens) < N_STORED - 1:
        tokens.append(b"<unused%d>" % len(tokens))
    tokens.append(b"")
    assert len(tokens) == N_STORED and len(set(tokens)) == N_STORED
    return tokens


TOKENS = build_tokens()
WORD_ID = {t.decode(): i for i, t in enumerate(TOKENS[256:256 + len(ALL_WORDS)], start=256)}
FIRST_WORD_ID = 256
N_WORDS = len(ALL_WORDS)


def encode(text):
    """Token ids of a lower-case text: one id per known word, bytes for anything else."""
    ids = []
    for word in text.split():
        tok = " " + word
        if tok in WORD_ID:
            ids.append(WORD_ID[tok])
        else:
            byte_id = {t[0]: i for i, t in enumerate(TOKENS[:256])}
            ids.extend(byte_id[b] for b in tok.encode())
    return ids


def decode(ids):
    return b"".join(TOKENS[i] for i in ids if i < EOT).decode("utf-8", errors="replace")
