#!/usr/bin/env bash
# Sets up, builds and runs every test headless: once in the normal build, then the core, the
# command line tool and their tests again under AddressSanitizer and UndefinedBehaviorSanitizer
# (which also replays the fuzz corpora). REGISTERS_SKIP_SANITIZERS=1 skips the second run.
set -euo pipefail
here="$(cd "$(dirname "$0")/.." && pwd)"
jobs=$(nproc 2>/dev/null || echo 2)
"$here/scripts/setup.sh"
# Unformatted code fails the run before anything is built (a second or so).
(cd "$here" && git ls-files '*.cpp' '*.h' | xargs -P "$jobs" -n 16 clang-format --dry-run -Werror) || {
  echo "test: run clang-format -i on the files above (the style is .clang-format)" >&2
  exit 1
}
"$here/scripts/build.sh"
export QT_QPA_PLATFORM=offscreen
(cd "$here/build" && ctest --output-on-failure -j"$jobs" --timeout 600)

if [ "${REGISTERS_SKIP_SANITIZERS:-0}" != 1 ]; then
  cmake -S "$here" -B "$here/build-sanitize" -DCMAKE_BUILD_TYPE=RelWithDebInfo -DREGISTERS_SANITIZE=ON \
        -DREGISTERS_BUILD_APP=OFF -DREGISTERS_BUILD_BENCH=OFF >/dev/null
  cmake --build "$here/build-sanitize" -j"$jobs"
  export ASAN_OPTIONS=detect_leaks=1:abort_on_error=1 UBSAN_OPTIONS=print_stacktrace=1:halt_on_error=1
  (cd "$here/build-sanitize" && ctest --output-on-failure -j"$jobs" --timeout 900)
fi
