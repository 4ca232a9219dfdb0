#!/usr/bin/env bash
# Builds the model-loader fuzzer with clang (libFuzzer + AddressSanitizer + UBSan) and runs it
# for the given number of seconds (default 60) from the committed model fixtures.
#   tools/fuzz/build-model-loader-fuzzer.sh [seconds]
set -euo pipefail
top=$(cd "$(dirname "$0")/../.." && pwd)
out=$(mktemp -d -t murmora-model-loader-fuzzer.XXXXXX)
mkdir -p "$out/corpus"
clang++ -std=c++20 -g -O1 -fsanitize=fuzzer,address,undefined -I"$top/src" \
  "$top/tools/fuzz/ModelLoaderFuzzer.cpp" \
  "$top"/src/engine/{ModelLoader,ByteSource,Vocabulary,Utf8,SpecialTokens,ElementType}.cpp \
  -o "$out/fuzzer"
# Seeds: the start of each fixture (header, mel bank, vocabulary and the first tensors).
for f in "$top"/tests/data/engine/*.bin; do
  head -c 400000 "$f" > "$out/corpus/$(basename "$f")"
done
"$out/fuzzer" -max_total_time="${1:-60}" -max_len=600000 -rss_limit_mb=4096 "$out/corpus"
