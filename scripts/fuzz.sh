#!/usr/bin/env bash
# Builds the libFuzzer targets and runs each for a bounded time, starting from its seed corpus in
# fuzz/corpus/<name>/ (the corpus it grows stays in build/fuzz/corpus/<name>/).
# Usage: scripts/fuzz.sh [seconds per target, default 60] [target names...]
# FUZZ_JOBS=n runs n targets at once; FUZZ_SEED=n fixes the random seed. Exits non-zero when a
# target finds a crash; the input that crashed is kept in build/fuzz/artifacts/<name>/.
set -euo pipefail
cd "$(dirname "$0")/.."
seconds=${1:-60}
shift || true

cmake --preset fuzz >/dev/null
cmake --build --preset fuzz --target fuzzers

if [ "$#" -gt 0 ]; then
  targets=("$@")
else
  targets=()
  for dir in fuzz/corpus/*/; do targets+=("$(basename "$dir")"); done
fi

work=build/fuzz
run_one() {
  local name=$1
  local binary=$work/fuzz/fuzz_$name
  [ -x "$binary" ] || { echo "$name: not built" >"$work/logs/$name.log"; return 0; }
  mkdir -p "$work/corpus/$name" "$work/artifacts/$name"
  local options=(-max_total_time="$seconds" -print_final_stats=1 -timeout=10 -rss_limit_mb=2048
                 -artifact_prefix="$work/artifacts/$name/")
  [ -n "${FUZZ_SEED:-}" ] && options+=(-seed="$FUZZ_SEED")
  [ -f "fuzz/dict/$name.dict" ] && options+=(-dict="fuzz/dict/$name.dict")
  [ -f "fuzz/$name.options" ] && read -r -a extra <"fuzz/$name.options" && options+=("${extra[@]}")
  "$binary" "${options[@]}" "$work/corpus/$name" "fuzz/corpus/$name" >"$work/logs/$name.log" 2>&1
}

mkdir -p "$work/logs"
jobs_at_once=${FUZZ_JOBS:-1}
pids=()
for name in "${targets[@]}"; do
  run_one "$name" &
  pids+=("$!:$name")
  while [ "$(jobs -rp | wc -l)" -ge "$jobs_at_once" ]; do wait -n || true; done
done
failed=0
for entry in "${pids[@]}"; do
  wait "${entry%%:*}" || { echo "FAILED: ${entry#*:}"; failed=1; }
done

printf '\n%-16s %12s %10s %8s %8s %s\n' target executions exec/s cov corpus crashes
for name in "${targets[@]}"; do
  log=$work/logs/$name.log
  execs=$(grep -o 'stat::number_of_executed_units: *[0-9]*' "$log" | awk '{print $2}' || true)
  speed=$(grep -o 'stat::average_exec_per_sec: *[0-9]*' "$log" | awk '{print $2}' || true)
  cov=$(grep -oE '(INITED|DONE|#[0-9]+).*cov: [0-9]+' "$log" | tail -n 1 | grep -oE 'cov: [0-9]+' | awk '{print $2}' || true)
  corpus=$(find "$work/corpus/$name" -type f 2>/dev/null | wc -l)
  crashes=$(find "$work/artifacts/$name" -type f 2>/dev/null | wc -l)
  printf '%-16s %12s %10s %8s %8s %s\n' "$name" "${execs:-?}" "${speed:-?}" "${cov:-?}" "$corpus" "$crashes"
  if grep -qE '^==[0-9]+==ERROR|runtime error|deadly signal|SUMMARY: ' "$log"; then
    failed=1
    echo "--- $name: crash; log $log" && grep -m 5 -E 'ERROR|runtime error|SUMMARY|Test unit written' "$log"
  fi
done
exit "$failed"
