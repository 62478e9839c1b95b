#!/usr/bin/env bash
# Runs tests while something else takes every CPU: stress-ng keeps all cores busy beside them, as a
# sales point's machine is busy with other work. Each argument names a preset and a test,
# PRESET:TEST (the builds must exist). Prints each run's outcome and time and a summary line per
# test; exits 1 if any run failed.
#   scripts/contended.sh windows:wine_soak linux:e2e_linux linux:run_tests
#   TOLQUEN_CONTENDED_RUNS=20 scripts/contended.sh windows:wine_soak      (long runs, by hand)
# TOLQUEN_CONTENDED_LOAD: stress-ng workers (default: one per core).
set -euo pipefail
cd "$(dirname "$0")/.."
runs=${TOLQUEN_CONTENDED_RUNS:-1}
load=${TOLQUEN_CONTENDED_LOAD:-$(nproc)}
[ "$#" -gt 0 ] || { echo "usage: $0 PRESET:TEST..." >&2; exit 2; }
command -v stress-ng >/dev/null || { echo "stress-ng is missing (scripts/setup.sh installs it)" >&2; exit 2; }

# The hog is ended with this script, however it ends; --timeout is only a guard against its leaking.
stress-ng --cpu "$load" --cpu-method matrixprod --timeout 6h --quiet &
hog=$!
trap 'kill "$hog" 2>/dev/null; wait "$hog" 2>/dev/null || true' EXIT
echo "=== contended: stress-ng --cpu $load beside each test, $runs run(s) each ==="

status=0
for pair in "$@"; do
  preset=${pair%%:*}
  test=${pair#*:}
  passed=0
  times=()
  for ((run = 1; run <= runs; run++)); do
    start=$(date +%s%N)
    if ctest --preset "$preset" -R "^${test}\$" --output-on-failure >"/tmp/contended-$$.log" 2>&1 &&
       grep -q "100% tests passed" "/tmp/contended-$$.log"; then
      outcome=passed
      passed=$((passed + 1))
    else
      outcome=FAILED
      status=1
      cat "/tmp/contended-$$.log"
    fi
    tenths=$((($(date +%s%N) - start) / 100000000))
    seconds="$((tenths / 10)).$((tenths % 10))"
    times+=("$seconds")
    echo "$preset:$test run $run/$runs: $outcome in ${seconds}s"
  done
  sorted=$(printf '%s\n' "${times[@]}" | sort -n | tr '\n' ' ')
  echo "$preset:$test under contention: $passed/$runs passed; seconds (sorted): $sorted"
done
rm -f "/tmp/contended-$$.log"
exit "$status"
