#!/usr/bin/env bash
# Builds everything and runs every test: the core's unit tests, the test host's
# end-to-end tests, the desktop tests under Xvfb, bounded fuzzing and the page's tests.
set -euo pipefail
cd "$(dirname "$0")/.."
bash scripts/setup.sh

jobs=$(nproc)
cmake --preset default
cmake --build --preset default -j "$jobs"
ctest --preset default -j "$jobs"

for extra in scripts/test.d/*.sh; do
  [ -e "$extra" ] || continue
  echo "== $extra"
  bash "$extra"
done
