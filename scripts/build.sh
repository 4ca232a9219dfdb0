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
# A compiler cache, when installed, makes rebuilds in several checkouts cheap; paths are hashed
# relative to the checkout so they share it. With debug info (-g) ccache also hashes the build
# directory, unless told not to: then no other checkout ever hits. Shared objects name the
# directory of the checkout that compiled them first in their debug info.
if command -v ccache >/dev/null; then
  flags+=(-DCMAKE_CXX_COMPILER_LAUNCHER=ccache -DCMAKE_C_COMPILER_LAUNCHER=ccache)
  export CCACHE_BASEDIR="$top" CCACHE_NOHASHDIR=1
fi
cmake -S "$top" -B "$top/$dir" -G Ninja "${flags[@]}" >/dev/null
cmake --build "$top/$dir" --parallel "$(nproc)"
