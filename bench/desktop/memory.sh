#!/usr/bin/env bash
# Memory of the whole program (its process and the web view's processes: PSS from
# /proc/*/smaps_rollup) with the popover shown, against a bare WebKitGTK window with a
# blank page, measured one after the other in the same X server and session bus (so
# shared pages are not split between them). Run by hand:
#   bash bench/desktop/memory.sh [build/release/quorvel]
set -euo pipefail
here=$(cd "$(dirname "$0")" && pwd)
app=${1:-$here/../../build/release/quorvel}
fakes=${FAKES:-$here/../../build/default/tests/desktop/fake_desktop_services}

if [ -z "${QUORVEL_MEMORY_SESSION:-}" ]; then
  bare=$(mktemp -d)/bare_webview
  g++ -std=c++20 -O2 -o "$bare" "$here/bare_webview.cpp" $(pkg-config --cflags --libs gtk+-3.0 webkit2gtk-4.1)
  exec env QUORVEL_MEMORY_SESSION=1 BARE="$bare" xvfb-run -a -s "-screen 0 1280x800x24" \
    dbus-run-session -- bash "$0" "$app"
fi

export NO_AT_BRIDGE=1 XDG_CONFIG_HOME=$(mktemp -d)
tree_pids() {
  local pid=$1
  echo "$pid"
  for child in $(ps -o pid= --ppid "$pid"); do tree_pids "$child"; done
}
pss_kib() {
  local total=0
  for pid in $(tree_pids "$1"); do
    kib=$(awk '/^Pss:/ {print $2}' "/proc/$pid/smaps_rollup" 2>/dev/null || echo 0)
    total=$((total + ${kib:-0}))
  done
  echo "$total"
}
describe() {
  printf '%-34s %6d KiB  (%d processes)\n' "$1" "$(pss_kib "$2")" "$(tree_pids "$2" | wc -l)"
  for pid in $(tree_pids "$2"); do
    printf '    %-30s %6d KiB\n' "$(cat /proc/$pid/comm)" "$(awk '/^Pss:/ {print $2}' /proc/$pid/smaps_rollup)"
  done
}

"$fakes" >/tmp/quorvel-memory-services.log 2>&1 &
sleep 1
"$1" >/dev/null 2>&1 &
app_pid=$!
sleep 3
item=$(sed -n 's/^registered //p' /tmp/quorvel-memory-services.log | head -1)
gdbus call --session -d "$item" -o /StatusNotifierItem -m org.kde.StatusNotifierItem.Activate -- 1000 10 >/dev/null
sleep 5
describe "quorvel, popover shown" "$app_pid"
kill "$app_pid"
sleep 1

for mode in "" --tuned; do
  "$BARE" $mode >/dev/null 2>&1 &
  bare_pid=$!
  sleep 5
  describe "bare WebKitGTK, blank page ${mode}" "$bare_pid"
  kill "$bare_pid"
  sleep 1
done
