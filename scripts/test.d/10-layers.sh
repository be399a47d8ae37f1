#!/usr/bin/env bash
# Checks that includes in src/ run one way only, from each folder to the folders below it:
#
#   common <- platform interfaces <- net, tray <- config, updates <- secrets <- providers
#          <- poller <- commands <- platform/linux <- main.cpp
#
# The platform interfaces are the headers directly in src/platform/ (no GUI headers);
# their implementations in src/platform/linux/ sit on top, under main.cpp. Folders that
# share a level (net and tray, config and updates) may not include each other. A file may
# always include its own folder. Prints each file and include that reaches up or sideways,
# and fails; a folder of src/ missing from the list above fails too.
set -euo pipefail
cd "$(dirname "$0")/../.."

find src -type f \( -name '*.cpp' -o -name '*.hpp' -o -name '*.h' \) -print0 | sort -z | xargs -0 awk '
BEGIN {
  split("common:0 platform:1 net:2 tray:2 config:3 updates:3 secrets:4 providers:5 poller:6 commands:7", pairs, " ")
  for (i in pairs) {
    split(pairs[i], pair, ":")
    level[pair[1]] = pair[2]
  }
  implementation = 8
  application = 9
  failed = 0
}
# The folder a path under src/ belongs to: "platform" for the interfaces, "platform/linux"
# for an implementation, "" for a file directly in src/.
function folder(path,   parts, n) {
  n = split(path, parts, "/")
  if (n == 1) return ""
  if (parts[1] == "platform" && n > 2) return parts[1] "/" parts[2]
  return parts[1]
}
function label(name) {
  if (name == "") return "main.cpp"
  return name == "platform" ? "the platform interfaces" : name
}
function rank(name) {
  if (name == "") return application
  if (name ~ /^platform\//) return implementation
  return (name in level) ? level[name] : -1
}
FNR == 1 {
  own = folder(substr(FILENAME, 5))
  own_rank = rank(own)
  if (own_rank < 0) {
    printf "%s: the folder src/%s has no place in the layering (scripts/test.d/10-layers.sh)\n", FILENAME, own
    failed = 1
  }
}
/^[ \t]*#[ \t]*include[ \t]*"/ {
  target = $0
  sub(/^[^"]*"/, "", target)
  sub(/".*$/, "", target)
  if (target !~ /\//) next
  name = folder(target)
  target_rank = rank(name)
  # Quoted includes outside src/ (generated or third-party headers) are not ours to order.
  if (own_rank < 0 || target_rank < 0 || name == own) next
  if (target_rank >= own_rank) {
    printf "%s:%d: includes \"%s\": %s may not include %s\n", FILENAME, FNR, target, label(own), label(name)
    failed = 1
  }
}
END { exit failed }
' || {
  echo "layering: an include in src/ runs against the order above" >&2
  exit 1
}
echo "layering: every include in src/ runs downwards"
