#!/usr/bin/env bash
# The whole test suite: installs what it needs, then builds and tests every preset.
set -euo pipefail
cd "$(dirname "$0")/.."
bash scripts/setup.sh

presets=(${TOLQUEN_TEST_PRESETS:-linux asan linux-asan windows})
for preset in "${presets[@]}"; do
  echo "=== $preset ==="
  cmake --preset "$preset" >/dev/null
  cmake --build --preset "$preset"
  ctest --preset "$preset"
done

# The suites that wait on other threads and processes, once more with every core taken by a CPU hog:
# a busy machine must slow them down, never hang or fail them (TOLQUEN_CONTENDED=0 leaves it out).
if [ "${TOLQUEN_CONTENDED:-1}" != 0 ]; then
  contended=()
  for preset in "${presets[@]}"; do
    case "$preset" in
      linux) contended+=(linux:run_tests linux:e2e_linux linux:e2e_linux_recovery) ;;
      windows) contended+=(windows:wine_soak) ;;
    esac
  done
  if [ "${#contended[@]}" -gt 0 ]; then
    bash scripts/contended.sh "${contended[@]}"
  fi
fi

# Each fuzzer briefly, from its seed corpus and a fixed seed (scripts/fuzz.sh runs them longer).
fuzz_seconds=${TOLQUEN_FUZZ_SECONDS:-10}
if [ "$fuzz_seconds" -gt 0 ]; then
  echo "=== fuzz (${fuzz_seconds}s per target) ==="
  FUZZ_SEED=1 bash scripts/fuzz.sh "$fuzz_seconds"
fi

# clang-tidy over both builds' own files: any finding fails the suite (TOLQUEN_TIDY=0 leaves it out).
if [ "${TOLQUEN_TIDY:-1}" != 0 ]; then
  echo "=== clang-tidy ==="
  bash scripts/tidy.sh
fi
