#!/usr/bin/env bash
# Checks the C++ layout against .clang-format and identifier names against .clang-tidy,
# over the sources the default build compiles (test.sh has configured it).
set -euo pipefail
cd "$(dirname "$0")/../.."

git ls-files '*.cpp' '*.hpp' | xargs clang-format --dry-run --Werror
echo "style: the C++ sources match .clang-format"

# clang reads Asio's coroutines only with these (the build adds them for clang too).
jq -r '.[].file' build/default/compile_commands.json | grep -v '/build/' | sort -u |
  xargs -P "$(nproc)" -n 8 clang-tidy -p build/default --quiet \
    --extra-arg=-DASIO_HAS_CO_AWAIT=1 --extra-arg=-DASIO_HAS_STD_COROUTINE=1
echo "style: identifier names match .clang-tidy"
