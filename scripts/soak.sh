#!/usr/bin/env bash
# A day at the counter, quickened: the Linux program under its soak page for MINUTES (default 10).
# Writes bench/results/soak-<date>-<commit>.json: the samples' peaks, the growth after the warm-up
# against its bound, and the slopes per hour.
# Usage: scripts/soak.sh [minutes]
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

cmake --preset linux >/dev/null
cmake --build --preset linux --target tolquen_e2e_soak
port=$(cat build/linux/tests/e2e_linux/port.txt)
echo "=== Linux: ${minutes} minutes ==="
scripts/xvfb.sh 1280x1024x24 /usr/bin/python3 tests/e2e_linux/soak.py --program build/linux/tolquen_e2e_soak \
  --port "$port" --minutes "$minutes" --out "$raw/linux.json" >/dev/null || status=1


SOAK_MINUTES="$minutes" /usr/bin/python3 - "$out" "$commit$dirty" "$raw" <<'PY'
import json, os, sys
out, commit, raw = sys.argv[1:]
result = {"commit": commit, "command": "scripts/soak.sh " + os.environ["SOAK_MINUTES"]}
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
