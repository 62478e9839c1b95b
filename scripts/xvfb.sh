#!/usr/bin/env bash
# Runs a command on a virtual X display of its own. Xvfb picks the free display number itself and
# reports it once it accepts clients, so runs started side by side never share or lose a display.
# It never resets: by default an X server resets when its last client leaves and refuses whoever
# connects meanwhile, so a program started just as another ended could not open the display.
#   scripts/xvfb.sh WIDTHxHEIGHTxDEPTH command [args...]
set -euo pipefail
screen="$1"
shift
work=$(mktemp -d)
stop_xvfb() {
  kill "$xvfb" 2>/dev/null
  # It ends on SIGTERM; should it not within ten seconds, SIGKILL.
  { sleep 10; kill -9 "$xvfb"; } >/dev/null 2>&1 </dev/null &
  local killer=$!
  wait "$xvfb" 2>/dev/null
  kill "$killer" 2>/dev/null
  rm -rf "$work"
}
trap stop_xvfb EXIT
Xvfb -displayfd 3 -screen 0 "$screen" -nolisten tcp -noreset 3>"$work/display" 2>"$work/xvfb.log" &
xvfb=$!
for _ in $(seq 1 300); do
  [ -s "$work/display" ] && break
  kill -0 "$xvfb" 2>/dev/null || { cat "$work/xvfb.log" >&2; exit 1; }
  sleep 0.1
done
[ -s "$work/display" ] || { echo "Xvfb did not report its display within 30 s" >&2; exit 1; }
export DISPLAY=":$(head -n 1 "$work/display")"
unset XAUTHORITY
set +e
"$@"
status=$?
exit "$status"
