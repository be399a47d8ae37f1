#!/usr/bin/env bash
# Memory of the whole program (its process and the web view's) with the popover shown and
# 40 statuses drawn, against its anchor: a bare, tuned WebKitGTK window on a tiny page
# (bare_webview.cpp). Both run one after the other in one X server (xvfb-run picks a free
# display) and one private session bus, so neither splits shared pages with the other.
# Two figures for each process tree, once its memory has stopped growing:
#   PSS   the sum of Pss over the tree (/proc/PID/smaps_rollup); a page shared with
#         programs outside the tree counts only in part.
#   pages each resident page counted once: the distinct physical pages the tree maps
#         (frame numbers from /proc/PID/pagemap, which needs root), shared ones included.
# Run by hand, after a release build and the default preset's build (which provides the
# test desktop services):
#   bash bench/desktop/memory.sh [build/release/quorvel]
set -euo pipefail
here=$(cd "$(dirname "$0")" && pwd)
app=$(realpath "${1:-$here/../../build/release/quorvel}")
fakes=${FAKES:-$here/../../build/default/tests/desktop/fake_desktop_services}

if [ -z "${QUORVEL_MEMORY_SESSION:-}" ]; then
  [ "$(id -u)" -eq 0 ] || echo "not root: pagemap hides frame numbers, the page count will be 0" >&2
  work=$(mktemp -d)
  trap 'rm -rf "$work"' EXIT
  g++ -std=c++20 -O2 -o "$work/bare_webview" "$here/bare_webview.cpp" $(pkg-config --cflags --libs gtk+-3.0 webkit2gtk-4.1)
  QUORVEL_MEMORY_SESSION=$work xvfb-run -a -s "-screen 0 1280x800x24" dbus-run-session -- bash "$0" "$app"
  exit
fi

work=$QUORVEL_MEMORY_SESSION
pids=()
trap 'kill "${pids[@]}" 2>/dev/null || true' EXIT
export NO_AT_BRIDGE=1 XDG_CONFIG_HOME=$work/config XDG_CACHE_HOME=$work/cache

# 40 TCP items on loopback ports, checked once at start (the interval is long).
mkdir -p "$XDG_CONFIG_HOME/fr.tramwik.quorvel"
{
  printf 'interval_secs = 3600\nnotifications = false\n\n[[project]]\nid = "project-ports"\nname = "Ports"\n'
  for port in $(seq 47000 47039); do
    printf '\n[[service]]\nname = "Port %s"\nproject = "project-ports"\nkind = "tcp"\nhost = "127.0.0.1"\nport = "%s"\n' \
      "$port" "$port"
  done
} >"$XDG_CONFIG_HOME/fr.tramwik.quorvel/services.toml"

tree_pids() {
  echo "$1"
  for child in $(ps -o pid= --ppid "$1"); do tree_pids "$child"; done
}
# 0 for a process that has ended (or shows no Pss line) while the tree is read.
pss_kib() {
  local kib
  kib=$(awk '/^Pss:/ {print $2}' "/proc/$1/smaps_rollup" 2>/dev/null) || true
  echo "${kib:-0}"
}
tree_pss_kib() {
  local total=0
  for pid in $(tree_pids "$1"); do total=$((total + $(pss_kib "$pid"))); done
  echo "$total"
}
# Distinct resident physical pages of the given processes, in KiB.
unique_kib() {
  python3 - "$@" <<'PY'
import array, re, sys
frames = set()
for pid in sys.argv[1:]:
    try:
        smaps = open(f"/proc/{pid}/smaps").read()
        pagemap = open(f"/proc/{pid}/pagemap", "rb")
    except OSError:
        continue
    for start, end, rss in re.findall(r"^([0-9a-f]+)-([0-9a-f]+) .*?\nRss: +(\d+)", smaps, re.M | re.S):
        if rss == "0":
            continue
        first, last = int(start, 16) // 4096, int(end, 16) // 4096
        for chunk in range(first, last, 1 << 16):
            entries = array.array("Q")
            pagemap.seek(chunk * 8)
            entries.frombytes(pagemap.read(min(1 << 16, last - chunk) * 8))
            frames.update(e & ((1 << 55) - 1) for e in entries if e >> 63)
frames.discard(0)
print(len(frames) * 4)
PY
}
# Waits until the tree's PSS changes by less than 1% over two seconds (at most a minute).
settle() {
  local last=0 now
  for ((i = 0; i < 30; i++)); do
    sleep 2
    now=$(tree_pss_kib "$1")
    if ((now - last < now / 100 && last - now < now / 100)); then return 0; fi
    last=$now
  done
  echo "  (memory still changing after a minute)"
}
# Prints the tree's figures and each process's PSS; leaves them in $pss and $pages.
measure() {
  local tree
  tree=$(tree_pids "$2")
  pss=$(tree_pss_kib "$2")
  pages=$(unique_kib $tree)
  printf '%-24s PSS %7d KiB   pages %7d KiB   (%d processes)\n' "$1" "$pss" "$pages" "$(wc -l <<<"$tree")"
  for pid in $tree; do printf '    %-20s PSS %7d KiB\n' "$(cat "/proc/$pid/comm")" "$(pss_kib "$pid")"; done
}
wait_for() {
  for ((i = 0; i < 300; i++)); do "$@" >/dev/null 2>&1 && return 0; sleep 0.1; done
  echo "timed out: $*" >&2
  exit 1
}

"$fakes" >"$work/services.log" 2>&1 &
pids+=($!)
wait_for grep -q '^ready$' "$work/services.log"
"$app" >"$work/app.log" 2>&1 &
app_pid=$!
pids+=("$app_pid")
wait_for grep -q '^registered ' "$work/services.log"
item=$(sed -n 's/^registered //p' "$work/services.log" | head -1)
# The first cycle has ended when the tooltip counts the failing ports.
wait_for bash -c "gdbus call --session -d $item -o /StatusNotifierItem \
  -m org.freedesktop.DBus.Properties.Get org.kde.StatusNotifierItem ToolTip | grep -q '40 failing'"
gdbus call --session -d "$item" -o /StatusNotifierItem -m org.kde.StatusNotifierItem.Activate -- 1000 10 >/dev/null
wait_for bash -c 'xwininfo -root -tree | grep -q "\"quorvel\": (\"quorvel\""'
settle "$app_pid"
measure "quorvel, popover shown" "$app_pid"
app_pss=$pss app_pages=$pages
kill "$app_pid"
wait "$app_pid" 2>/dev/null || true

"$work/bare_webview" >"$work/bare.log" 2>&1 &
bare_pid=$!
pids+=("$bare_pid")
wait_for grep -q '^loaded$' "$work/bare.log"
settle "$bare_pid"
measure "bare WebKitGTK, tuned" "$bare_pid"
awk -v a="$app_pss" -v b="$pss" -v ap="$app_pages" -v bp="$pages" 'BEGIN {
  pages = bp > 0 ? sprintf("x%.3f", ap / bp) : "unknown (not root)"
  printf "quorvel / bare: PSS x%.3f, pages %s\n", a / b, pages
}'
