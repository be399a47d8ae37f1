#!/usr/bin/env bash
# The web view's memory across trips through the settings screens (settings_trips.cpp),
# against a bare web view window, each run in an X server and session bus of its own:
# as the program runs (the script interpreter alone, no accessibility bridge), then with
# the script compilers on, which the program turns off, then with the accessibility bridge
# a desktop may start. Run by hand after the bench preset's build with the desktop parts:
#   cmake --preset bench -DQUORVEL_GUI=ON && cmake --build --preset bench
#   bash bench/desktop/settings_trips.sh [TRIPS...]     (counts of trips; default 20 200)
set -euo pipefail
here=$(cd "$(dirname "$0")" && pwd)
bin=${BENCH_BIN:-$here/../../build/bench/bench}

run() {
  echo "== $1"
  shift
  env "$@" xvfb-run -a -s "-screen 0 1280x800x24" dbus-run-session -- \
    "$bin/settings_trips" "$bin/bare_webview" "${trips[@]}"
}
trips=("$@")
run "as the program runs" NO_AT_BRIDGE=1
run "script compilers on" NO_AT_BRIDGE=1 JSC_useJIT=true
run "accessibility bridge on" -u NO_AT_BRIDGE
