#!/usr/bin/env bash
# Builds the programs, generates the registers and their text once (the same bytes every
# time), and runs the scale benchmark at 100 000 and 1 000 000 cards beside its peers.
#
# usage: bench/run_scale_bench.sh [--sizes 100000,1000000] [--rounds N] [--cpus 0,1] [--data DIR]
set -euo pipefail
root=$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)
data="$root/build/scale-data"
sizes=100000,1000000
args=()
while [ $# -gt 0 ]; do
  case "$1" in
    --data) data="$2"; shift 2 ;;
    --sizes) sizes="$2"; args+=("$1" "$2"); shift 2 ;;
    *) args+=("$1"); shift ;;
  esac
done
for tool in sqlite3 taskset grep sort; do
  command -v "$tool" >/dev/null || { echo "run_scale_bench: $tool is missing (scripts/setup.sh installs it)" >&2; exit 1; }
done
"$root/scripts/build.sh" >/dev/null
mkdir -p "$data"
IFS=, read -ra counts <<< "$sizes"
for n in "${counts[@]}"; do
  if [ ! -s "$data/reg-$n.register" ] || [ ! -s "$data/cards-$n.tsv" ]; then
    echo "generating $n cards in $data"
    python3 "$root/bench/generate_register.py" --cards "$n" --tsv "$data/cards-$n.tsv" "$data/reg-$n.register"
  fi
done
exec python3 "$root/bench/scale_bench.py" --bin "$root/build/bin" --data "$data" "${args[@]}"
