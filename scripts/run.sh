#!/usr/bin/env bash
# Builds and starts Tolquen. Without a display it runs under a virtual one and saves a screenshot.
#   scripts/run.sh [preset]    preset: linux (default) or linux-local-terminal
# linux-local-terminal frames a test terminal page that this script serves on 127.0.0.1:8478.
set -euo pipefail
cd "$(dirname "$0")/.."
bash scripts/setup.sh
preset="${1:-linux}"
cmake --preset "$preset" >/dev/null
cmake --build --preset "$preset" --target Tolquen
exe="build/$preset/Tolquen"

server_pid=""
if [ "$preset" = linux-local-terminal ]; then
  /usr/bin/python3 tests/e2e_linux/terminal_server.py --port 8478 &
  server_pid=$!
  trap 'kill "$server_pid" 2>/dev/null || true' EXIT
fi

if [ -n "${DISPLAY:-}" ]; then
  status=0
  "$exe" || status=$?
  exit "$status"
fi
shot="${TOLQUEN_SCREENSHOT:-build/$preset/screenshot.png}"
seconds="${TOLQUEN_RUN_SECONDS:-8}"
scripts/xvfb.sh 1280x1024x24 bash -c '
  "$1" & pid=$!
  sleep "$2"
  import -window root "$3" && echo "screenshot: $3"
  kill -INT "$pid"; wait "$pid"
' _ "$exe" "$seconds" "$shot"
