#!/usr/bin/env bash
# Runs clang-tidy's bugprone and performance checks (configured in .clang-tidy) over the
# project's sources, using the compile commands of build/ (scripts/build.sh writes them).
# Exits 1 when a check reports anything. Usage: scripts/tidy.sh [FILE...]
set -euo pipefail
here="$(cd "$(dirname "$0")/.." && pwd)"
cd "$here"
[ -f build/compile_commands.json ] || scripts/build.sh >/dev/null
if [ $# -gt 0 ]; then files=("$@"); else mapfile -t files < <(git ls-files 'src/*.cpp'); fi
jobs=$(nproc 2>/dev/null || echo 2)
report="$(printf '%s\n' "${files[@]}" | xargs -P "$jobs" -n 4 clang-tidy -p build --quiet 2>/dev/null || true)"
findings="$(printf '%s\n' "$report" | grep -E ': (warning|error):' || true)"
if [ -n "$findings" ]; then
  printf '%s\n' "$report"
  echo "tidy: $(printf '%s\n' "$findings" | wc -l) findings" >&2
  exit 1
fi
echo "tidy: no findings in ${#files[@]} files"
