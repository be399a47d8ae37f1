#!/usr/bin/env bash
# One token read through the credential store, with 10 and then 2,000 other items in the
# login keyring, against libsecret's own lookup of the same item (keyring_read_bench.cpp),
# in a throw-away HOME with a private session bus and an unlocked gnome-keyring. Run by hand
# after the bench preset's build with the desktop parts:
#   cmake --preset bench -DQUORVEL_GUI=ON && cmake --build --preset bench
#   bash bench/keyring_read.sh [REPETITIONS]     (default 200)
set -euo pipefail
here=$(cd "$(dirname "$0")" && pwd)
bin=${BENCH_BIN:-$here/../build/bench/bench}
exec sh "$here/../tests/keyring/run_with_keyring.sh" "$bin/keyring_read_bench" "$@"
