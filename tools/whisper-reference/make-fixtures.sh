#!/usr/bin/env bash
# Regenerates the engine's committed fixtures in tests/data/engine (deterministic seeds).
set -euo pipefail
here=$(cd "$(dirname "$0")" && pwd)
data=$(cd "$here/../.." && pwd)/tests/data/engine
py=/usr/bin/python3
$py "$here/generate_model.py" --shape very-small --type mixed --embedding-type q4_0 --seed 1 --out "$data/very-small-mixed.bin"
$py "$here/generate_model.py" --shape smallest --type q8_0 --embedding-type q4_0 --vocab v3 --mels 128 --seed 2 \
  --out "$data/smallest-v3-q8_0.bin"
$py "$here/make_audio.py" "$data/speech-2s.f32" --seconds 2.0
$py "$here/reference.py" "$data/very-small-mixed.bin" "$data/speech-2s.f32" "$data/reference/very-small-mixed" --tokens 32 --language en
$py "$here/reference.py" "$data/smallest-v3-q8_0.bin" "$data/speech-2s.f32" "$data/reference/smallest-v3-q8_0" --tokens 32 --language hi
# A model cut short in its token table: a loader must refuse it with a clear error.
head -c 150000 "$data/very-small-mixed.bin" > "$data/broken-truncated.bin"
