#!/usr/bin/env bash
# Generates the benchmark register once, builds the storage benchmark and registers-cli, and
# runs the benchmark on it.
#
# usage: bench/run_storage_bench.sh [--cards N] [--build DIR] [--data DIR] [BENCH OPTIONS...]
#   --cards N    cards in the generated register (default 100000)
#   --build DIR  build directory (default build; configured as RelWithDebInfo when new)
#   --data DIR   where the generated files go (default build/bench-data)
# Other options (--runs N, --cli PATH, --python PATH) go to storage_bench.
set -euo pipefail

root=$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)
cards=100000
build="$root/build"
data="$root/build/bench-data"
bench_args=()
while [ $# -gt 0 ]; do
  case "$1" in
    --cards) cards="$2"; shift 2 ;;
    --build) build="$2"; shift 2 ;;
    --data) data="$2"; shift 2 ;;
    *) bench_args+=("$1"); shift ;;
  esac
done

python=$(command -v python3)
mkdir -p "$data"
file="$data/register-$cards.plist"
if [ ! -s "$file" ]; then
  echo "generating $file"
  # Written under a temporary name so that an interrupted run does not leave half a file.
  "$python" "$root/bench/generate_register.py" "$file.tmp" --cards "$cards" \
    --card-list "$data/card-list-$cards.plist" --tsv "$data/register-$cards.tsv"
  mv "$file.tmp" "$file"
fi

if [ ! -f "$build/CMakeCache.txt" ]; then
  cmake -S "$root" -B "$build" -DCMAKE_BUILD_TYPE=RelWithDebInfo -DREGISTERS_BUILD_APP=OFF >/dev/null
fi
build_type=$(sed -n 's/^CMAKE_BUILD_TYPE:[A-Z]*=//p' "$build/CMakeCache.txt")
case "$build_type" in
  Release|RelWithDebInfo) ;;
  *) echo "warning: $build is a '$build_type' build; its figures are not those of an optimized build" >&2 ;;
esac
cmake --build "$build" -j"$(nproc)" --target storage_bench
# The command line tool is measured when it builds; an old binary would give stale figures.
cli_args=(--cli "$build/bin/registers-cli")
if ! cmake --build "$build" -j"$(nproc)" --target registers-cli; then
  echo "warning: registers-cli does not build; its memory is not measured" >&2
  cli_args=(--no-cli)
fi

echo "build: $build ($build_type), $(nproc) cores, load average $(cut -d' ' -f1-3 /proc/loadavg)"
exec "$build/bin/storage_bench" "$file" "${cli_args[@]}" --python "$python" "${bench_args[@]}"
