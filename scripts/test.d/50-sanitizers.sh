#!/usr/bin/env bash
# Builds the unit tests (and the test host they drive) with AddressSanitizer and
# UndefinedBehaviorSanitizer at -O1, without the desktop layer, and runs them: any report,
# a leak included, ends its test process with a failure.
set -euo pipefail
cd "$(dirname "$0")/../.."

export ASAN_OPTIONS="halt_on_error=1:detect_leaks=1:strict_init_order=1:check_initialization_order=1"
export UBSAN_OPTIONS="halt_on_error=1:print_stacktrace=1"

jobs=$(nproc)
start=$SECONDS
cmake --preset asan
cmake --build --preset asan -j "$jobs"
echo "== sanitizer build: $((SECONDS - start))s"
start=$SECONDS
ctest --preset asan -j "$jobs"
echo "== sanitizer tests: $((SECONDS - start))s"
