#!/usr/bin/env bash
# Builds and runs the benchmarks; writes bench/results/<date>-<commit>.json with the figures, the
# size of Tolquen.exe (when the windows build has one) and each figure against its target: the
# micro-benchmarks, the Linux program against the floor (a minimal WebKitGTK program) in interleaved
# rounds, and the Windows program's own parts under Wine against the fake runtime.
# Usage: scripts/bench.sh [extra Google Benchmark flags, e.g. --benchmark_min_time=0.1]
set -euo pipefail
cd "$(dirname "$0")/.."

cmake --preset bench >/dev/null
cmake --build --preset bench

# The executable's size is read from the windows build; build it first when that build exists.
exe=""
if [ -f build/windows/build.ninja ]; then
  cmake --build --preset windows --target Tolquen fake_webview2 >/dev/null 2>&1 || true
  exe=$(find build/windows -name Tolquen.exe -type f | head -n 1 || true)
fi

mkdir -p bench/results
commit=$(git rev-parse --short HEAD)
dirty=$(git diff --quiet HEAD -- . ':!bench/results' 2>/dev/null || echo "-dirty")
out="bench/results/$(date -u +%Y%m%d-%H%M)-${commit}${dirty}.json"
raw=$(mktemp -d)
trap 'rm -rf "$raw"' EXIT

# Medians over repetitions; the CPU time is the figure compared with the targets, since the wall
# time on a shared machine mostly measures the other users.
for binary in build/bench/bench/*/*_bench; do
  [ -x "$binary" ] || continue
  "$binary" --benchmark_repetitions=7 --benchmark_enable_random_interleaving=true \
    --benchmark_out="$raw/$(basename "$binary").json" --benchmark_out_format=json "$@"
done

# End to end on Linux, when the shell was built: the real program and the floor, interleaved, under
# Xvfb. E2E_ROUNDS sets the number of rounds (default 5).
if [ -x build/bench/tolquen_e2e_bench ] && [ -x build/bench/tolquen_floor ] && command -v Xvfb >/dev/null; then
  scripts/xvfb.sh 1280x1024x24 /usr/bin/python3 bench/e2e_linux/e2e_bench.py \
    --program build/bench/tolquen_e2e_bench --floor build/bench/tolquen_floor \
    --page build/bench/bench/e2e_linux/page/index.html --rounds "${E2E_ROUNDS:-5}" \
    --port "$(cat build/bench/e2e_bench_port.txt)" --out "$raw/e2e.json" ||
    echo "end-to-end run failed"
fi

# The Windows program's own parts under Wine against the fake runtime, when both were built.
fake=$(find build/windows -name EmbeddedBrowserWebView.dll -type f 2>/dev/null | head -n 1 || true)
if [ -n "$exe" ] && [ -n "$fake" ] && command -v wine >/dev/null; then
  scripts/xvfb.sh 1280x1024x24 /usr/bin/python3 bench/e2e_windows/wine_bench.py \
    --programs "$(dirname "$exe")" "$(dirname "$fake")" --out "$raw/windows.json" ||
    echo "Windows run failed"
fi

/usr/bin/python3 bench/report.py "$out" "$commit$dirty" "${exe}" "$raw"/*.json
echo "results: $out"
