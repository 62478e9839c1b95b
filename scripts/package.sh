#!/usr/bin/env bash
# Builds a package of Tolquen, after installing what it needs (scripts/setup.sh).
#
#   bash scripts/package.sh msi   # build/windows/Tolquen-<version>-x64.msi
#   bash scripts/package.sh deb   # build/linux/packages/tolquen_<version>_amd64.deb
#
# The version is the build's (cmake/Version.cmake): TOLQUEN_VERSION=1.2.0 bash scripts/package.sh msi.
# Signing the MSI and the program in it: TOLQUEN_SIGN_PFX=/path/to/cert.pfx, the certificate's password
# in TOLQUEN_SIGN_PASSWORD, optionally TOLQUEN_SIGN_TIMESTAMP_URL=<RFC 3161 server>.
set -euo pipefail
cd "$(dirname "$0")/.."
kind=${1:-}
case "$kind" in
  msi) preset=windows ;;
  deb) preset=linux ;;
  *) echo "usage: bash scripts/package.sh msi|deb" >&2; exit 2 ;;
esac
bash scripts/setup.sh

settings=()
[ -z "${TOLQUEN_VERSION:-}" ] || settings+=("-DTOLQUEN_VERSION=$TOLQUEN_VERSION")
if [ "$kind" = msi ]; then
  # The signing settings are the build's own each time: a certificate given once is not kept for later.
  settings+=("-DTOLQUEN_SIGN_PFX=${TOLQUEN_SIGN_PFX:-}" "-DTOLQUEN_SIGN_TIMESTAMP_URL=${TOLQUEN_SIGN_TIMESTAMP_URL:-}")
fi
cmake --preset "$preset" "${settings[@]}" >/dev/null

version=$(sed -n 's/^TOLQUEN_VERSION:STRING=//p' "build/$preset/CMakeCache.txt")
if [ "$kind" = msi ]; then
  cmake --build --preset windows --target msi
  echo "Package: build/windows/Tolquen-$version-x64.msi"
else
  cmake --build --preset linux --target Tolquen tolquen-web-extension tolquen_package_files
  cpack --config build/linux/CPackConfig.cmake -B build/linux/packages
  echo "Package: build/linux/packages/tolquen_${version}_amd64.deb"
fi
