#!/usr/bin/env bash
# clang-tidy over our own code with the repository's .clang-tidy: the linux build's compile database
# for the core, the GTK backend, tests, benchmarks and fuzzers, the windows build's for the Windows
# backend. C++ sources only: the C of the tests (the screen watcher) is no C++ translation unit.
# Builds both presets first (generated sources must exist). Prints each finding once; exits 1 if any.
# scripts/test.sh runs it last.
set -euo pipefail
cd "$(dirname "$0")/.."
root=$(pwd)
jobs=${TIDY_JOBS:-$(nproc)}

cmake --preset linux >/dev/null && cmake --build --preset linux
cmake --preset windows >/dev/null && cmake --build --preset windows

# clang 16 knows C++23 only as c++2b, and libstdc++ 12 offers std::expected only when concepts
# read as C++20's.
common=(-quiet -extra-arg=-std=c++2b -extra-arg=-U__cpp_concepts -extra-arg=-D__cpp_concepts=202002L)
# The cross build's C++ library, which clang does not find beside the mingw-w64 headers by itself.
mingw_cxx=$(ls -d /usr/lib/gcc/x86_64-w64-mingw32/*-posix/include/c++ | head -n 1)

log=$(mktemp)
trap 'rm -f "$log"' EXIT
run-clang-tidy-16 -p build/linux -j "$jobs" "${common[@]}" "^$root/(app|shell|tests|bench|fuzz)/.*\.cpp$" >"$log" 2>&1 || true
run-clang-tidy-16 -p build/windows -j "$jobs" "${common[@]}" \
  -extra-arg="-isystem$mingw_cxx" -extra-arg="-isystem$mingw_cxx/x86_64-w64-mingw32" \
  "^$root/shell/win32/.*\.cpp$" >>"$log" 2>&1 || true

if grep -E "(warning|error):" "$log" | sort -u | grep .; then
  exit 1
fi
echo "clang-tidy: no findings"
