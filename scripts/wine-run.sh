#!/usr/bin/env bash
# Runs a Windows executable under Wine in the project's own prefix (made on first use).
set -euo pipefail
export WINEPREFIX="${TOLQUEN_WINEPREFIX:-${XDG_CACHE_HOME:-$HOME/.cache}/tolquen/wine-unit}"
export WINEDEBUG="${WINEDEBUG:--all}"
export WINEDLLOVERRIDES="${WINEDLLOVERRIDES:-mscoree,mshtml=}"
wine_bin=$(command -v wine64 || command -v wine)
if [ ! -f "$WINEPREFIX/system.reg" ]; then
  mkdir -p "$WINEPREFIX"
  status=0
  timeout 240 "$wine_bin" wineboot --init >/dev/null 2>&1 || status=$?
  if [ "$status" -eq 124 ]; then
    echo "wine-run.sh: wineboot --init of $WINEPREFIX still running after 240 s" >&2
    exit 1
  fi
  if command -v wineserver >/dev/null; then
    status=0
    timeout 60 wineserver -w || status=$?
    if [ "$status" -eq 124 ]; then
      echo "wine-run.sh: the wineserver of $WINEPREFIX still running 60 s after wineboot --init" >&2
      exit 1
    fi
  fi
fi
exec "$wine_bin" "$@"
