#!/usr/bin/env bash
# Builds and runs the benchmarks; writes bench/results/<date>-<commit>.json with the figures, the
# size of Tolquen.exe (when the windows build has one) and each figure against its target.
# Usage: scripts/bench.sh [extra Google Benchmark flags, e.g. --benchmark_filter=Hook]
set -euo pipefail
cd "$(dirname "$0")/.."

cmake --preset bench >/dev/null
cmake --build --preset bench --target tolquen_bench

# The executable's size is read from the windows build; build it first when that build exists.
exe=""
if [ -f build/windows/build.ninja ]; then
  cmake --build --preset windows --target Tolquen >/dev/null 2>&1 || true
  exe=$(find build/windows -name Tolquen.exe -type f | head -n 1)
fi

mkdir -p bench/results
commit=$(git rev-parse --short HEAD)
dirty=$(git diff --quiet HEAD -- . ':!bench/results' 2>/dev/null || echo "-dirty")
out="bench/results/$(date -u +%Y%m%d-%H%M)-${commit}${dirty}.json"
raw=$(mktemp)
trap 'rm -f "$raw"' EXIT

# Medians over repetitions; the CPU time is the figure compared with the targets, since the wall
# time on a shared machine mostly measures the other users.
build/bench/bench/tolquen_bench --benchmark_repetitions=7 --benchmark_enable_random_interleaving=true \
  --benchmark_out="$raw" --benchmark_out_format=json "$@"

/usr/bin/python3 bench/report.py "$raw" "$out" "$commit$dirty" "${exe}"
echo "results: $out"
