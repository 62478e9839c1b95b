#!/usr/bin/env bash
# Runs a Windows executable under Wine in the project's own prefix (made on first use).
set -euo pipefail
export WINEPREFIX="${TOLQUEN_WINEPREFIX:-${XDG_CACHE_HOME:-$HOME/.cache}/tolquen/wine-unit}"
export WINEDEBUG="${WINEDEBUG:--all}"
export WINEDLLOVERRIDES="${WINEDLLOVERRIDES:-mscoree,mshtml=}"
wine_bin=$(command -v wine64 || command -v wine)
if [ ! -f "$WINEPREFIX/system.reg" ]; then
  mkdir -p "$WINEPREFIX"
  "$wine_bin" wineboot --init >/dev/null 2>&1 || true
  command -v wineserver >/dev/null && wineserver -w || true
fi
exec "$wine_bin" "$@"
