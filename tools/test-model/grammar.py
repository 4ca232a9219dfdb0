"""A weighted grammar of dictation-domain utterances: spoken commands, sentences with spoken
punctuation words, digit strings. Every utterance is lower-case words separated by blanks."""

import random

COMMANDS = [
    "scratch that", "scratch this", "undo that", "undo this", "delete that", "delete this",
    "remove that", "remove this", "never mind",
    "delete word", "delete last word", "backspace",
    "clear all", "clear everything", "delete all", "delete everything", "start over", "erase all",
    "copy", "copy that", "copy this", "copy it", "copy all", "copied", "copied that", "copies that",
    "paste", "paste here", "paste it", "paste this", "pasted", "pasted here",
    "cut", "cut that", "cut this", "cut it",
    "stop", "stop recording", "stop listening", "stop now", "i'm done", "that's it",
    "select all", "select everything", "highlight all", "highlight everything",
    "press enter", "hit enter", "press return", "hit return", "new line", "next line", "enter",
]

ATTACHED = ["comma", "period", "full stop", "question mark", "exclamation mark", "exclamation point",
            "colon", "semicolon", "ellipsis"]
PAIRS = [("open quote", "close quote"), ("open paren", "close paren"),
         ("open parenthesis", "close parenthesis"), ("open bracket", "close bracket")]
BREAKS = ["new line", "new paragraph"]
JOINERS = ["hyphen", "dash"]

NAMES = ["mary", "john", "alice", "peter", "sarah", "david", "emma", "tom", "linda", "james",
         "anna", "mike", "lucy", "paul", "kate", "sam"]
CLOCK = ["o'clock", "thirty", "fifteen", "forty"]
DIGITS = ["zero", "one", "two", "three", "four", "five", "six", "seven", "eight", "nine"]
NUMBERS = ["ten", "eleven", "twelve", "fifteen", "twenty", "thirty", "forty", "fifty", "hundred"]
DAYS = ["monday", "tuesday", "wednesday", "thursday", "friday", "saturday", "sunday", "today",
        "tomorrow", "tonight"]
SUBJECTS = ["i", "we", "you", "they", "he", "she", "my team", "the manager", "our client",
            "my friend", "the doctor", "everyone"]
VERBS = ["need", "want", "like", "have", "found", "sent", "read", "wrote", "bought", "saw",
         "checked", "fixed", "moved", "shared", "signed", "missed", "booked", "opened"]
OBJECTS = ["the report", "a new phone", "the email", "this letter", "the meeting notes",
           "a small car", "the budget", "your message", "the contract", "some coffee",
           "the tickets", "a good book", "the old file", "the last page", "an early train",
           "the big window", "the project plan", "our schedule", "the blue folder",
           "the invoice", "a quick summary", "the test results", "the new design"]
PLACES = ["the office", "home", "the store", "the park", "school", "the station", "the airport",
          "the bank", "the hospital", "the library", "the kitchen", "the city", "the meeting room"]
ADVERBS = ["quickly", "again", "later", "soon", "carefully", "already", "together", "early",
           "after lunch", "before noon", "next week", "this morning", "last night"]
ADJECTIVES = ["great", "ready", "late", "happy", "busy", "important", "simple", "wrong",
              "right", "fine", "done", "clear", "open", "closed", "free", "nice", "good"]
QUESTIONS = ["how are you", "where are you", "can you call me", "did you see it",
             "is it ready", "what time is it", "are we done", "can we meet", "who is there",
             "why is it late", "do you have a minute", "when does it start", "is this right",
             "could you help me", "will you come"]
GREETINGS = ["hello", "hi", "dear", "thanks", "thank you", "good morning", "good evening", "hey"]
CLOSINGS = ["best regards", "see you soon", "talk to you later", "kind regards", "cheers",
            "thanks again", "have a nice day", "take care"]
EXTRA = ["please", "now", "and", "but", "so", "then", "to", "at", "on", "in", "for", "with",
         "is", "it", "the", "meeting", "call", "me", "back", "send", "note", "message", "text",
         "this", "that", "all", "word", "of", "a", "an", "not", "very", "just", "really", "yes",
         "no", "okay", "well", "known", "wait", "what", "loading", "maybe", "time", "phone",
         "number", "my", "code", "is", "room", "floor", "page", "minutes", "o'clock"]


def _pick(rng, items):
    return rng.choice(items)


def _clause(rng):
    kind = rng.random()
    if kind < 0.45:
        parts = [_pick(rng, SUBJECTS), _pick(rng, VERBS), _pick(rng, OBJECTS)]
        if rng.random() < 0.4:
            parts.append(_pick(rng, ADVERBS))
        return " ".join(parts)
    if kind < 0.65:
        return f"{_pick(rng, SUBJECTS)} {_pick(rng, ['went to', 'will go to', 'stayed at', 'called from', 'left'])} {_pick(rng, PLACES)}"
    if kind < 0.85:
        return f"{_pick(rng, ['it is', 'the plan is', 'everything is', 'the report is', 'this is', 'that is'])} {_pick(rng, ADJECTIVES)}"
    return f"{_pick(rng, ['see you', 'meet me', 'call me', 'send it'])} {_pick(rng, DAYS)}"


def _digits(rng, n):
    return " ".join(_pick(rng, DIGITS) for _ in range(n))


def _command(rng):
    text = _pick(rng, COMMANDS)
    if rng.random() < 0.1 and text.split()[0] in ("scratch", "copy", "paste", "cut", "clear", "undo"):
        text += " please"
    if rng.random() < 0.05:
        text = "please " + text
    return text


def _punctuated(rng):
    if rng.random() < 0.5:
        head = f"{_pick(rng, GREETINGS)} {_pick(rng, NAMES)} comma {_pick(rng, QUESTIONS)} question mark"
    else:
        head = f"{_clause(rng)} {_pick(rng, ATTACHED)}"
    if rng.random() < 0.4:
        head += f" {_clause(rng)} {_pick(rng, ['period', 'full stop', 'exclamation mark', 'comma'])}"
    return head


def _quoted(rng):
    opener, closer = _pick(rng, PAIRS)
    inner = _pick(rng, [_pick(rng, QUESTIONS), _pick(rng, ADJECTIVES), _pick(rng, GREETINGS),
                        _pick(rng, OBJECTS), "maybe"])
    lead = _pick(rng, ["he said", "she wrote", "the note says", "call me", "i think", "they asked"])
    return f"{lead} {opener} {inner} {closer}"


def _broken(rng):
    return f"{_pick(rng, GREETINGS)} {_pick(rng, NAMES)} {_pick(rng, BREAKS)} {_clause(rng)} {_pick(rng, ['period', 'full stop'])}"


def _joined(rng):
    return _pick(rng, [f"well {_pick(rng, JOINERS)} known", f"wait {_pick(rng, JOINERS)} what",
                       f"{_clause(rng)} {_pick(rng, JOINERS)} {_clause(rng)}",
                       f"loading ellipsis", f"{_clause(rng)} semicolon {_clause(rng)}",
                       f"the time is {_pick(rng, DIGITS)} colon {_pick(rng, NUMBERS)}"])


def _numbers(rng):
    return _pick(rng, [f"my number is {_digits(rng, rng.randint(3, 7))}",
                       f"the code is {_digits(rng, rng.randint(2, 6))}",
                       _digits(rng, rng.randint(1, 5)),
                       f"room {_pick(rng, NUMBERS)} {_pick(rng, DIGITS)}",
                       f"page {_pick(rng, DIGITS)} comma floor {_pick(rng, DIGITS)}",
                       f"the meeting is at {_pick(rng, DIGITS)} {_pick(rng, CLOCK)} {_pick(rng, DAYS)}",
                       f"{_pick(rng, NUMBERS)} minutes"])


def _letter(rng):
    return f"{_pick(rng, GREETINGS)} {_pick(rng, NAMES)} comma {_clause(rng)} period {_pick(rng, CLOSINGS)}"


def _plain(rng):
    text = _clause(rng)
    if rng.random() < 0.3:
        text += f" {_pick(rng, ['and', 'but', 'so', 'then'])} {_clause(rng)}"
    return text


TEMPLATES = [(_command, 30), (_punctuated, 18), (_quoted, 7), (_broken, 6), (_joined, 6),
             (_numbers, 12), (_letter, 6), (_plain, 15)]


def utterance(rng):
    makers, weights = zip(*TEMPLATES)
    return rng.choices(makers, weights=weights)[0](rng)


def _words():
    phrases = (COMMANDS + ATTACHED + [w for p in PAIRS for w in p] + BREAKS + JOINERS + NAMES + DIGITS
               + NUMBERS + DAYS + SUBJECTS + VERBS + OBJECTS + PLACES + ADVERBS + ADJECTIVES + QUESTIONS
               + GREETINGS + CLOSINGS + EXTRA
               + ["went to", "will go to", "stayed at", "called from", "left", "it is", "the plan is",
                  "everything is", "the report is", "this is", "that is", "see you", "meet me",
                  "call me", "send it", "he said", "she wrote", "the note says", "i think",
                  "they asked", "the code is", "my number is", "the time is", "the meeting is at",
                  "thirty", "fifteen", "forty", "please"])
    seen = []
    for p in phrases:
        for w in p.split():
            if w not in seen:
                seen.append(w)
    return seen


ALL_WORDS = _words()

if __name__ == "__main__":
    rng = random.Random(1)
    for _ in range(20):
        print(utterance(rng))
    print(len(ALL_WORDS), "words")
