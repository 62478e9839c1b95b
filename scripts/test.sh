#!/usr/bin/env bash
# The whole test suite: installs what it needs, then builds and tests every preset.
set -euo pipefail
cd "$(dirname "$0")/.."
bash scripts/setup.sh

presets=(${TOLQUEN_TEST_PRESETS:-linux asan windows})
for preset in "${presets[@]}"; do
  echo "=== $preset ==="
  cmake --preset "$preset" >/dev/null
  cmake --build --preset "$preset"
  ctest --preset "$preset"
done
