#!/usr/bin/env bash
# Checks the engine against the reference on models of the published shapes, which are too large
# to commit: generates each model, runs the reference, then the engine's reference test on them.
#   tools/whisper-reference/check-shape.sh [build-dir] [shape:type ...]   (default tiny:f32 tiny:f16)
set -euo pipefail
here=$(cd "$(dirname "$0")" && pwd)
top=$(cd "$here/../.." && pwd)
build=${1:-$top/build}
shift || true
cases=("$@")
[ ${#cases[@]} -eq 0 ] && cases=(tiny:f32 tiny:f16)
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
cp "$top/tests/data/engine/speech-2s.f32" "$work/"
for c in "${cases[@]}"; do
  shape=${c%%:*}
  type=${c##*:}
  name="$shape-$type"
  /usr/bin/python3 "$here/generate_model.py" --shape "$shape" --type "$type" --out "$work/$name.bin"
  /usr/bin/python3 "$here/reference.py" "$work/$name.bin" "$work/speech-2s.f32" "$work/reference/$name" --tokens 32
  echo "$name: $(grep margin "$work/reference/$name/expected.txt")"
done
MURMORA_ENGINE_REFERENCE="$work/reference" "$build/tests/unit/engine/test_engine_reference"
