#!/usr/bin/env bash
# Configures and builds into build/ (or build-sanitize/ with --sanitize).
set -euo pipefail
top=$(cd "$(dirname "$0")/.." && pwd)
dir=build
flags=()
if [ "${1:-}" = "--sanitize" ]; then
  dir=build-sanitize
  flags=(-DMURMORA_SANITIZE=ON -DMURMORA_BUILD_BENCH=OFF -DCMAKE_BUILD_TYPE=Debug)
fi
cmake -S "$top" -B "$top/$dir" -G Ninja "${flags[@]}" >/dev/null
cmake --build "$top/$dir" --parallel "$(nproc)"
