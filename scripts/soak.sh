#!/usr/bin/env bash
# A day at the counter, quickened, on both platforms: the Linux program under its soak page for
# MINUTES (default 10), then Tolquen.exe under Wine with 100,000 page requests and 20,000 calls.
# Writes bench/results/soak-<date>-<commit>.json: per platform the samples' peaks, the growth after
# the warm-up against its bound, and the slopes per hour.
# Usage: scripts/soak.sh [minutes]    (TOLQUEN_SOAK_WINDOWS=0 skips Windows, TOLQUEN_SOAK_LINUX=0 Linux)
set -euo pipefail
cd "$(dirname "$0")/.."
minutes="${1:-10}"

mkdir -p bench/results
commit=$(git rev-parse --short HEAD)
dirty=$(git diff --quiet HEAD -- . ':!bench/results' 2>/dev/null || echo "-dirty")
out="bench/results/soak-$(date -u +%Y%m%d-%H%M)-${commit}${dirty}.json"
raw=$(mktemp -d)
trap 'rm -rf "$raw"' EXIT
status=0

if [ "${TOLQUEN_SOAK_LINUX:-1}" != 0 ]; then
  cmake --preset linux >/dev/null
  cmake --build --preset linux --target tolquen_e2e_soak
  port=$(cat build/linux/tests/e2e_linux/port.txt)
  echo "=== Linux: ${minutes} minutes ==="
  scripts/xvfb.sh 1280x1024x24 /usr/bin/python3 tests/e2e_linux/soak.py --program build/linux/tolquen_e2e_soak \
    --port "$port" --minutes "$minutes" --out "$raw/linux.json" >/dev/null || status=1
fi

if [ "${TOLQUEN_SOAK_WINDOWS:-1}" != 0 ] && command -v x86_64-w64-mingw32-g++-posix >/dev/null; then
  echo "=== Windows (Wine): 100,000 requests, 20,000 calls ==="
  cmake --preset windows >/dev/null
  cmake --build --preset windows --target Tolquen fake_webview2 report_exit
  TOLQUEN_WINE_SOAK_REQUESTS=100000 TOLQUEN_WINE_SOAK_MESSAGES=20000 TOLQUEN_WINE_SOAK_OUT="$raw/windows.json" \
    scripts/xvfb.sh 1280x1024x24 /usr/bin/python3 tests/wine/test_soak.py \
    --programs build/windows/app build/windows/tests/fakewebview2 || status=1
fi

SOAK_MINUTES="$minutes" /usr/bin/python3 - "$out" "$commit$dirty" "$raw" <<'PY'
import json, os, sys
out, commit, raw = sys.argv[1:]
switches = "".join(f"{name}={os.environ[name]} " for name in ("TOLQUEN_SOAK_LINUX", "TOLQUEN_SOAK_WINDOWS")
                   if name in os.environ)
result = {"commit": commit, "command": switches + "scripts/soak.sh " + os.environ["SOAK_MINUTES"]}
for platform in ("linux", "windows"):
    path = os.path.join(raw, platform + ".json")
    if os.path.exists(path):
        with open(path) as file:
            result[platform] = json.load(file)
with open(out, "w") as file:
    json.dump(result, file, indent=2)
    file.write("\n")
PY
echo "results: $out"
exit "$status"
