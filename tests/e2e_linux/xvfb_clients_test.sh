#!/usr/bin/env bash
# Run under scripts/xvfb.sh: clients that come while others leave are all let in. An X server that
# resets when its last client leaves refuses the ones that come during the reset, which tests saw
# as a program that could not open its display.
set -u
clients=${1:-100}
for side in 1 2 3; do
  (
    refused=0
    for _ in $(seq 1 "$clients"); do
      xdotool getdisplaygeometry >/dev/null 2>&1 || refused=$((refused + 1))
    done
    echo "$refused"
  ) &
done > "${TMPDIR:-/tmp}/xvfb-clients.$$"
wait
refused=$(awk '{ sum += $1 } END { print sum }' "${TMPDIR:-/tmp}/xvfb-clients.$$")
rm -f "${TMPDIR:-/tmp}/xvfb-clients.$$"
echo "$((3 * clients)) clients, $refused refused"
[ "$refused" -eq 0 ]
