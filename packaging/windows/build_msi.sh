#!/usr/bin/env bash
# Builds the Windows Installer package of Tolquen from a built Tolquen.exe.
#
#   build_msi.sh --exe PATH --icon PATH --version X.Y.Z --output PATH.msi [--pfx PATH] [--timestamp URL]
#
# With --pfx, the program is signed before it goes into the package and the package after, with
# osslsigncode; the certificate's password is read from TOLQUEN_SIGN_PASSWORD (set it, empty if the
# file has none) and handed over through a pipe, never through a file or a command line. --timestamp
# names an RFC 3161 time-stamping server for both signatures. Without --pfx nothing is signed.
set -euo pipefail

here=$(cd "$(dirname "$0")" && pwd)
exe="" icon="" version="" output="" pfx="" timestamp=""
while [ $# -gt 0 ]; do
  case "$1" in
    --exe) exe=$2 ;;
    --icon) icon=$2 ;;
    --version) version=$2 ;;
    --output) output=$2 ;;
    --pfx) pfx=$2 ;;
    --timestamp) timestamp=$2 ;;
    *) echo "build_msi.sh: unknown argument $1" >&2; exit 2 ;;
  esac
  shift 2
done
for name in exe icon version output; do
  [ -n "${!name}" ] || { echo "build_msi.sh: --$name is required" >&2; exit 2; }
done
if [ -n "$pfx" ]; then
  [ -f "$pfx" ] || { echo "build_msi.sh: no certificate file at $pfx" >&2; exit 1; }
  [ -n "${TOLQUEN_SIGN_PASSWORD+set}" ] || {
    echo "build_msi.sh: signing with $pfx needs its password in TOLQUEN_SIGN_PASSWORD" >&2
    exit 1
  }
fi

stage=$(mktemp -d)
trap 'rm -rf "$stage"' EXIT

# sign FILE DESCRIPTION: signs FILE in place.
sign() {
  local options=(-h sha256 -n "$2")
  [ -z "$timestamp" ] || options+=(-ts "$timestamp")
  osslsigncode sign -pkcs12 "$pfx" -readpass <(printf '%s' "$TOLQUEN_SIGN_PASSWORD") "${options[@]}" \
    -in "$1" -out "$1.signed" >"$stage/sign.log" 2>&1 || {
    cat "$stage/sign.log" >&2
    echo "build_msi.sh: signing $(basename "$1") failed" >&2
    return 1
  }
  mv "$1.signed" "$1"
}

cp "$exe" "$stage/Tolquen.exe"
cp "$icon" "$stage/tolquen.ico"
cp "$here/Tolquen.wxs" "$stage/Tolquen.wxs"
if [ -n "$pfx" ]; then
  sign "$stage/Tolquen.exe" "Tolquen"
else
  echo "Not signing Tolquen.exe nor the package: no certificate given (TOLQUEN_SIGN_PFX)"
fi
# wixl finds the files relative to the source.
(cd "$stage" && wixl --arch x64 -D "Version=$version" -D Exe=Tolquen.exe -D Icon=tolquen.ico \
  -o Tolquen.msi Tolquen.wxs)
# wixl cannot write an immediate property-setting action (see Tolquen.wxs).
msibuild "$stage/Tolquen.msi" -q "UPDATE \`CustomAction\` SET \`Type\` = 51 WHERE \`Action\` = 'SetInstallLocation'"
# Nor an expandable string, nor a key that goes on removal (see Tolquen.wxs): "#%" marks the one, a row
# named "*" the other.
event_source='SYSTEM\CurrentControlSet\Services\EventLog\Application\Tolquen'
msibuild "$stage/Tolquen.msi" \
  -q "UPDATE \`Registry\` SET \`Value\` = '#%[#Tolquen.exe]' WHERE \`Name\` = 'EventMessageFile'" \
  -q "INSERT INTO \`Registry\` (\`Registry\`, \`Root\`, \`Key\`, \`Name\`, \`Component_\`)
      VALUES ('EventSourceKey', 2, '$event_source', '*', 'EventSource')"
[ -z "$pfx" ] || sign "$stage/Tolquen.msi" "Tolquen $version"
mkdir -p "$(dirname "$output")"
mv "$stage/Tolquen.msi" "$output.part"
mv "$output.part" "$output"
echo "Built $output"
