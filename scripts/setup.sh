#!/usr/bin/env bash
# Installs every build and test dependency from Debian's packages. Safe to run again.
set -euo pipefail

packages=(
  build-essential cmake ninja-build pkg-config git
  googletest libgtest-dev libgmock-dev libbenchmark-dev nlohmann-json3-dev
  clang clang-format clang-tidy clang-tidy-16 libclang-rt-14-dev clang-16 libclang-rt-16-dev
  g++-mingw-w64-x86-64-posix gcc-mingw-w64-x86-64-posix mingw-w64-tools binutils-mingw-w64-x86-64
  wine wine64 xvfb xauth xdotool x11-utils imagemagick stress-ng openbox xcompmgr tesseract-ocr tesseract-ocr-eng
  libgtk-3-dev libwebkit2gtk-4.1-dev libx11-dev libxext-dev libxdamage-dev
  python3 python3-html5lib python3-pil openssl osslsigncode
  cups cups-client printer-driver-cups-pdf poppler-utils
  msitools wixl lintian dpkg-dev fakeroot xz-utils
  nodejs
)

missing=()
for p in "${packages[@]}"; do
  dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "install ok installed" || missing+=("$p")
done

if [ "${#missing[@]}" -gt 0 ]; then
  sudo_cmd=()
  [ "$(id -u)" -eq 0 ] || sudo_cmd=(sudo)
  export DEBIAN_FRONTEND=noninteractive
  "${sudo_cmd[@]}" apt-get update
  "${sudo_cmd[@]}" apt-get install -y --no-install-recommends "${missing[@]}"
fi
