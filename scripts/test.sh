#!/usr/bin/env bash
# Installs what the tests need, builds, and runs the whole suite: unit and integration tests
# directly, desktop and end-to-end tests inside a throwaway headless desktop session.
#   scripts/test.sh              the normal build
#   scripts/test.sh --sanitize   AddressSanitizer + UndefinedBehaviorSanitizer build
set -euo pipefail
top=$(cd "$(dirname "$0")/.." && pwd)
mode=${1:-}
dir=build
[ "$mode" = "--sanitize" ] && dir=build-sanitize

bash "$top/scripts/install-deps.sh"
bash "$top/scripts/build.sh" $mode

# As in CI: leaks are detected too.
export ASAN_OPTIONS=${ASAN_OPTIONS:-detect_leaks=1:abort_on_error=1}
# Leaks inside system libraries that the program cannot free (explained in the file). They are
# matched on full allocation stacks: the fast unwinder stops inside libraries built without frame
# pointers, before the frames that tell a library's leak from the program's. Twenty frames reach
# from the allocation to the library call that lost it, and bound the slower unwinder's cost.
export LSAN_OPTIONS=${LSAN_OPTIONS:-suppressions=$top/scripts/lsan-suppressions.txt:fast_unwind_on_malloc=0:malloc_context_size=20}
export UBSAN_OPTIONS=${UBSAN_OPTIONS:-print_stacktrace=1:halt_on_error=1}
jobs=$(nproc)

status=0
ctest --test-dir "$top/$dir" --output-on-failure -j "$jobs" -L 'unit|integration' || status=1

if ctest --test-dir "$top/$dir" -N -L 'desktop|e2e' | grep -q 'Total Tests: [1-9]'; then
  eval "$(bash "$top/scripts/headless-session.sh")"
  trap 'bash "$top/scripts/headless-session-stop.sh" "$HEADLESS_STATE_DIR" >/dev/null 2>&1' EXIT
  # Desktop tests share one display, keyboard and microphone: one at a time.
  ctest --test-dir "$top/$dir" --output-on-failure -j 1 -L 'desktop|e2e' || status=1
fi
exit $status
