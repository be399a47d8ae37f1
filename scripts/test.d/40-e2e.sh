#!/usr/bin/env bash
# Runs the page end to end in Debian's Chromium against the headless test host, which runs
# the real core behind the commands. Skipped only while there is no test host binary.
set -euo pipefail
cd "$(dirname "$0")/../.."
host="${QUORVEL_TEST_HOST:-$PWD/build/default/tests/host/quorvel_test_host}"
if [ ! -x "$host" ]; then
  echo "skipped: no test host at $host"
  exit 0
fi
cd ui
[ -f dist/index.html ] || npm run build
QUORVEL_TEST_HOST="$host" npm run e2e
