#!/usr/bin/env bash
# Desktop smoke test of the real program: it registers its tray item, opens the popover
# with the page at the click and never black, notifies a failing item, quits from the tray
# menu, says so when there is no tray to show its icon, fills the popover with the page's
# dark colour on a dark theme, opens at the click on a screen scaled by 2, and follows a
# theme changed and a compositor started and stopped while it runs; on an XEmbed tray at
# scale 2 it opens at its icon, whose glyph shows on the dark tray.
#   smoke.sh QUORVEL FAKE_DESKTOP_SERVICES OUT_DIR
# Starts its own X server (xvfb-run) and session bus (dbus-run-session); OUT_DIR keeps
# the logs and the screenshot.
set -euo pipefail

if [ -z "${QUORVEL_SMOKE_SESSION:-}" ]; then
  mkdir -p "$3"
  exec env QUORVEL_SMOKE_SESSION=1 xvfb-run -a -s "-screen 0 2560x1600x24" \
    dbus-run-session -- bash "$0" "$@"
fi

app_bin=$1 fakes_bin=$2 out=$3
work=$(mktemp -d)
app_pid=""
fakes_pid=""
xsettings_pid=""
compositor_pid=""
tray_pid=""
cleanup() {
  [ -n "$app_pid" ] && kill "$app_pid" 2>/dev/null || true
  [ -n "$fakes_pid" ] && kill "$fakes_pid" 2>/dev/null || true
  [ -n "$xsettings_pid" ] && kill "$xsettings_pid" 2>/dev/null || true
  [ -n "$compositor_pid" ] && kill "$compositor_pid" 2>/dev/null || true
  [ -n "$tray_pid" ] && kill "$tray_pid" 2>/dev/null || true
  rm -rf "$work"
}
trap cleanup EXIT

fail() {
  echo "FAIL: $*" >&2
  echo "--- program output" >&2; cat "$out/app.log" >&2 || true
  echo "--- desktop services" >&2; cat "$out/services.log" >&2 || true
  exit 1
}

# Waits for the command in the remaining arguments to succeed, giving up after $1 seconds:
# the bound only stops a hang, so it is far longer than a busy machine ever needs.
wait_for() {
  local end=$((SECONDS + $1)); shift
  while ((SECONDS < end)); do
    if "$@" >/dev/null 2>&1; then return 0; fi
    sleep 0.1
  done
  return 1
}

# A throw-away home with an unlocked keyring, and a configuration with one TCP item on
# loopback. It starts without its port (level unknown: items failing from the very first
# cycle are not notified), and gets a port where nothing listens once the window is up.
export HOME="$work/home" XDG_CONFIG_HOME="$work/config" XDG_DATA_HOME="$work/home/.local/share"
export XDG_CACHE_HOME="$work/cache" XDG_RUNTIME_DIR="$work/runtime"
mkdir -p "$HOME/.local/share/keyrings" "$XDG_CONFIG_HOME/fr.tramwik.quorvel" "$XDG_CACHE_HOME"
mkdir -m 700 "$XDG_RUNTIME_DIR"
printf 'smoke-test' | gnome-keyring-daemon --unlock --components=secrets >/dev/null

port=""
for candidate in $(seq 47000 47100); do
  if ! (exec 3<>"/dev/tcp/127.0.0.1/$candidate") 2>/dev/null; then port=$candidate; break; fi
done
[ -n "$port" ] || fail "no closed loopback port"
write_config() {
  cat >"$XDG_CONFIG_HOME/fr.tramwik.quorvel/services.toml" <<TOML
interval_secs = 1
notifications = true

[[project]]
id = "project-smoke"
name = "Smoke & <mirrors>"

[[service]]
name = "Closed port"
project = "project-smoke"
kind = "tcp"
host = "127.0.0.1"
$1
TOML
}
write_config ""

"$fakes_bin" >"$out/services.log" 2>&1 &
fakes_pid=$!
wait_for 60 grep -q '^ready$' "$out/services.log" || fail "the desktop services did not start"

"$app_bin" >"$out/app.log" 2>&1 &
app_pid=$!

# 1. The item registers with the watcher; its title is the product word and its tooltip
#    "quorvel" (or the first cycle's own when that already ended).
wait_for 60 grep -q '^registered ' "$out/services.log" || fail "no tray item registered"
item=$(sed -n 's/^registered //p' "$out/services.log" | head -1)
prop() {
  gdbus call --session -d "$item" -o /StatusNotifierItem -m org.freedesktop.DBus.Properties.Get \
    org.kde.StatusNotifierItem "$1"
}
[ "$(prop Title)" = "(<'quorvel'>,)" ] || fail "title: $(prop Title)"
tooltip=$(prop ToolTip)
[[ "$tooltip" =~ ^\(\<\(\'\',\ @a\(iiay\)\ \[\],\ \'quorvel(:\ [0-9]+\ failing,\ [0-9]+\ warning)?\',\ \'\'\)\>,\)$ ]] ||
  fail "tooltip: $tooltip"
[ "$(prop ItemIsMenu)" = "(<false>,)" ] || fail "the item must not be a menu only"

# The normal icon is a symbolic themed icon, which the host draws in the panel's colour,
# from a theme folder that holds it; hosts that draw only pixmaps get the images.
[ "$(prop IconName)" = "(<'fr.tramwik.quorvel-tray-symbolic'>,)" ] || fail "icon name: $(prop IconName)"
theme=$(prop IconThemePath | sed -n "s/^(<'\(.*\)'>,)$/\1/p")
[ -s "$theme/hicolor/scalable/apps/fr.tramwik.quorvel-tray-symbolic.svg" ] ||
  fail "no symbolic icon in the theme folder: $(prop IconThemePath)"
[[ "$(prop IconPixmap)" =~ ^\(\<\[\(32,\ 32,\ \[byte\ .*\(64,\ 64,\ \[ ]] || fail "icon pixmaps: $(prop IconPixmap | head -c 80)"

# A second start is an independent instance with its own tray item.
"$app_bin" >"$out/second.log" 2>&1 &
second_pid=$!
two_items() { [ "$(grep -c '^registered ' "$out/services.log")" -ge 2 ]; }
wait_for 60 two_items || fail "no second instance"
kill "$second_pid"
wait "$second_pid" 2>/dev/null || true

# 2. A left click at (1000, 10) maps the window beside the click, with the page drawn.
# The popover's position while it is mapped; its size is 360 × 480 times the scale.
popover_size=360x480
window_geometry() {
  local id
  for id in $(xwininfo -root -tree | sed -n "s/^ *\(0x[0-9a-f]*\) \"quorvel\": (\"quorvel\" \"Quorvel\")  $popover_size+.*/\1/p"); do
    xwininfo -id "$id" | grep -q 'Map State: IsViewable' &&
      xwininfo -id "$id" | sed -n 's/^ *Absolute upper-left X: *//p; s/^ *Absolute upper-left Y: *//p' | paste -sd ' '
  done
}
gdbus call --session -d "$item" -o /StatusNotifierItem -m org.kde.StatusNotifierItem.Activate -- 1000 10 >/dev/null
window_mapped() { [ -n "$(window_geometry)" ]; }
wait_for 60 window_mapped || fail "the popover did not open"
read -r wx wy <<<"$(window_geometry)"
[ $((wx + 180 - 1000)) -ge -5 ] && [ $((wx + 180 - 1000)) -le 5 ] && [ "$wy" -le 40 ] ||
  fail "popover at $wx,$wy, not centred below the click at 1000,10"
shot() { import -window root "$out/screen.png" && convert "$out/screen.png" -crop "$popover_size+$wx+$wy" +repage "$out/popover.png"; }
colours() { shot && convert "$out/popover.png" -format %k info:; }
black_pixels() { convert "$out/popover.png" -format %c histogram:info:- | awk '/ #000000/ { n += $1 } END { print n + 0 }'; }
# The colour of the popover's pixel $1 in from its top-left corner, outside the rounded panel.
corner() { convert "$out/popover.png" -format "%[hex:p{$1,$1}]" info: | head -c 6; }
# No compositor runs here: the window is opaque and never black, neither before the page's
# first draw (this screenshot comes right after the first start) nor in the corners around
# the page's rounded panel, which take the page's light background colour.
shot
[ "$(black_pixels)" -eq 0 ] || fail "$(black_pixels) black pixels in the popover before the page drew"
drawn() { [ "$(colours)" -gt 16 ]; }
wait_for 60 drawn || fail "the page was not drawn (colours: $(colours))"
[ "$(black_pixels)" -eq 0 ] || fail "$(black_pixels) black pixels in the drawn popover"
[ "$(corner 1)" = "F5F5F5" ] || fail "corner colour $(corner 1), not the page's background"

# 3. Given a closed port, the item fails in two cycles in a row: a desktop notification,
#    its body escaped for a server that reads markup.
write_config "port = \"$port\""
wait_for 120 grep -q '^notify Closed port is failing' "$out/services.log" || fail "no failure notification"
note=$(grep '^notify Closed port is failing' "$out/services.log" | head -1)
[[ "$note" == *$'\t'"Smoke &amp; &lt;mirrors&gt; · "*"127.0.0.1:$port"* ]] || fail "notification body: $note"

# 4. "Quit quorvel" through the menu ends the program with exit code 0.
layout=$(gdbus call --session -d "$item" -o /MenuBar -m com.canonical.dbusmenu.GetLayout -- 0 -1 '@as []')
quit_id=$(sed -n "s/.*<(\([0-9]*\), {[^}]*'label': <'Quit quorvel'>.*/\1/p" <<<"$layout")
[ -n "$quit_id" ] || fail "no \"Quit quorvel\" in the menu: $layout"
gdbus call --session -d "$item" -o /MenuBar -m com.canonical.dbusmenu.Event -- "$quit_id" clicked '<int32 0>' 0 >/dev/null
code=0
for ((i = 0; i < 100; i++)); do kill -0 "$app_pid" 2>/dev/null || break; sleep 0.1; done
wait "$app_pid" || code=$?
app_pid=""
[ "$code" -eq 0 ] || fail "exit code $code after Quit"

# 5. With no StatusNotifierWatcher and no XEmbed tray, the program says once, on standard
#    error and as a notification, that nothing shows its icon, and keeps running.
kill "$fakes_pid"
wait "$fakes_pid" 2>/dev/null || true
"$fakes_bin" --no-watcher >"$out/services.log" 2>&1 &
fakes_pid=$!
wait_for 60 grep -q '^ready$' "$out/services.log" || fail "the notification server did not start"
# This run has a dark GTK theme, for step 6: the dark variant that GTK_THEME names.
GTK_THEME=Adwaita:dark "$app_bin" >"$out/app.log" 2>&1 &
app_pid=$!
wait_for 60 grep -q '^notify quorvel cannot show its tray icon'$'\t''No system tray was found' "$out/services.log" ||
  fail "no notification that nothing shows the icon"
[ "$(grep -c '^quorvel: no system tray was found' "$out/app.log")" -eq 1 ] || fail "no single line on standard error"
kill -0 "$app_pid" 2>/dev/null || fail "the program did not keep running"

# 6. With the dark theme the popover, opened through the item (on the bus though no host
#    shows it), is filled with the page's dark background, corners included.
gdbus call --session -d "org.kde.StatusNotifierItem-$app_pid-1" -o /StatusNotifierItem \
  -m org.kde.StatusNotifierItem.Activate -- 1000 10 >/dev/null
wait_for 60 window_mapped || fail "the popover did not open on the dark theme"
read -r wx wy <<<"$(window_geometry)"
wait_for 60 drawn || fail "the page was not drawn on the dark theme (colours: $(colours))"
[ "$(black_pixels)" -eq 0 ] || fail "$(black_pixels) black pixels in the dark popover"
[ "$(corner 1)" = "060607" ] || fail "corner colour $(corner 1) on the dark theme, not the page's background"

# 7. On a 2560 × 1600 screen scaled by 2, the popover opens at the click whether the host
#    gives the root window's pixels (a host running unscaled) or logical ones (a host at the
#    same scale): the pointer, on the icon, tells them apart. The theme comes from a
#    settings daemon, light at start. The item has no port again, so the icon shows the
#    normal image, the one that follows the theme.
write_config ""
kill "$app_pid"
wait "$app_pid" 2>/dev/null || true
kill "$fakes_pid"
wait "$fakes_pid" 2>/dev/null || true
"$fakes_bin" >"$out/services.log" 2>&1 &
fakes_pid=$!
wait_for 60 grep -q '^ready$' "$out/services.log" || fail "the desktop services did not start again"
printf 'Net/ThemeName "Adwaita"\n' >"$work/xsettingsd.conf"
xsettingsd -c "$work/xsettingsd.conf" >"$out/xsettingsd.log" 2>&1 &
xsettings_pid=$!
wait_for 60 grep -q 'Created window' "$out/xsettingsd.log" || fail "the settings daemon did not start"
GDK_SCALE=2 "$app_bin" >"$out/app.log" 2>&1 &
app_pid=$!
wait_for 60 grep -q '^registered ' "$out/services.log" || fail "no tray item registered at scale 2"
item=$(sed -n 's/^registered //p' "$out/services.log" | head -1)
popover_size=720x960
activate() { gdbus call --session -d "$item" -o /StatusNotifierItem -m org.kde.StatusNotifierItem.Activate -- "$1" "$2" >/dev/null; }
window_hidden() { [ -z "$(window_geometry)" ]; }
# A bottom panel: the window opens above the click and so never under the pointer, which
# with no window manager would take the focus from it.
xdotool mousemove 2000 1596
for click in "2000 1596" "1000 798"; do
  activate $click
  wait_for 60 window_mapped || fail "the popover did not open at scale 2 for a click reported at $click"
  read -r wx wy <<<"$(window_geometry)"
  [ $((wx + 360 - 2000)) -ge -4 ] && [ $((wx + 360 - 2000)) -le 4 ] && [ $((wy + 960)) -eq 1596 ] ||
    fail "popover at $wx,$wy, not centred above the pointer at 2000,1596 for a click reported at $click"
  wait_for 60 drawn || fail "the page was not drawn at scale 2 (colours: $(colours))"
  [ "$(black_pixels)" -eq 0 ] || fail "$(black_pixels) black pixels in the popover at scale 2"
  [ "$(corner 2)" = "F5F5F5" ] || fail "corner colour $(corner 2) on the light theme at scale 2"
  activate $click
  wait_for 60 window_hidden || fail "a second click did not hide the popover"
done

# 8. The theme turns dark while the program runs and the popover is hidden: the tray image
#    follows, and the popover is dark from its first drawing on.
light_pixmap=$(prop IconPixmap)
printf 'Net/ThemeName "Adwaita-dark"\n' >"$work/xsettingsd.conf"
kill -HUP "$xsettings_pid"
pixmap_changed() { [ "$(prop IconPixmap)" != "$light_pixmap" ]; }
wait_for 60 pixmap_changed || fail "the tray image did not follow the dark theme"
activate 2000 1596
wait_for 60 window_mapped || fail "the popover did not open after the theme changed"
read -r wx wy <<<"$(window_geometry)"
shot
[ "$(black_pixels)" -eq 0 ] || fail "$(black_pixels) black pixels in the first drawing after the theme changed"
[ "$(corner 2)" = "060607" ] || fail "corner colour $(corner 2) in the first drawing after the theme turned dark"
wait_for 60 drawn || fail "the page was not drawn after the theme changed (colours: $(colours))"
[ "$(corner 2)" = "060607" ] || fail "corner colour $(corner 2) after the theme turned dark"

# 9. A compositor starts while the program runs, which started without one: the corners
#    around the page's panel show the desktop, which xcompmgr paints grey where it has no
#    picture. When it stops again, the first drawing is opaque, with no black corner.
activate 2000 1596
wait_for 60 window_hidden || fail "a second click did not hide the popover before the compositor started"
xcompmgr >"$out/compositor.log" 2>&1 &
compositor_pid=$!
corner_is() { shot && [ "$(corner 2)" = "$1" ]; }
activate 2000 1596
wait_for 60 window_mapped || fail "the popover did not open under the compositor"
read -r wx wy <<<"$(window_geometry)"
wait_for 60 corner_is 808080 ||
  fail "corner colour $(corner 2) under the compositor, not the desktop's"
wait_for 60 drawn || fail "the page was not drawn under the compositor (colours: $(colours))"
[ "$(black_pixels)" -eq 0 ] || fail "$(black_pixels) black pixels in the popover under the compositor"
activate 2000 1596
wait_for 60 window_hidden || fail "a second click did not hide the popover under the compositor"
kill "$compositor_pid"
wait "$compositor_pid" 2>/dev/null || true
compositor_pid=""
activate 2000 1596
wait_for 60 window_mapped || fail "the popover did not open after the compositor stopped"
read -r wx wy <<<"$(window_geometry)"
shot
[ "$(black_pixels)" -eq 0 ] || fail "$(black_pixels) black pixels in the first drawing after the compositor stopped"
[ "$(corner 2)" = "060607" ] || fail "corner colour $(corner 2) in the first drawing after the compositor stopped"

# 10. With no StatusNotifierWatcher, on a dark XEmbed tray at the top right of the screen
#     scaled by 2 and a light GTK theme: the icon's glyph has a light edge that shows on the
#     tray, and a click on the icon opens the popover below it.
kill "$app_pid"
wait "$app_pid" 2>/dev/null || true
kill "$fakes_pid"
wait "$fakes_pid" 2>/dev/null || true
"$fakes_bin" --no-watcher >"$out/services.log" 2>&1 &
fakes_pid=$!
wait_for 60 grep -q '^ready$' "$out/services.log" || fail "the notification server did not start for the tray"
printf 'Net/ThemeName "Adwaita"\n' >"$work/xsettingsd.conf"
kill -HUP "$xsettings_pid"
trayer --edge top --align right --widthtype request --height 32 --tint 0x1F2023 --transparent true --alpha 0 \
  >"$out/tray.log" 2>&1 &
tray_pid=$!
tray_shown() { xwininfo -root -tree | grep -q '"panel": ("panel" "trayer")'; }
wait_for 60 tray_shown || fail "the XEmbed tray did not start"
GDK_SCALE=2 "$app_bin" >"$out/app.log" 2>&1 &
app_pid=$!
# The icon: a small window of ours at the corner of the tray's socket, so elsewhere than
# its own position on the screen.
icon_geometry() {
  xwininfo -root -tree | sed -n 's/^ *0x[0-9a-f]* "quorvel": ("quorvel" "Quorvel")  \([0-9]\{1,2\}\)x\([0-9]\{1,2\}\)+0+0  +\([0-9]*\)+\([0-9]*\)$/\3 \4 \1 \2/p' |
    grep -v '^0 0 ' | head -1
}
icon_embedded() { [ -n "$(icon_geometry)" ]; }
wait_for 60 icon_embedded || fail "the icon was not embedded in the XEmbed tray"
read -r ix iy iw ih <<<"$(icon_geometry)"
light_edge() {
  import -window root "$out/screen.png" &&
    convert "$out/screen.png" -crop "${iw}x${ih}+$ix+$iy" +repage -colorspace Gray -threshold 60% \
      -format '%[fx:round(mean*w*h)]' info:
}
edge_shows() { [ "$(light_edge)" -gt 0 ]; }
wait_for 60 edge_shows || fail "no light pixel in the icon on the dark tray"
xdotool mousemove $((ix + iw / 2)) $((iy + ih / 2)) click 1
wait_for 60 window_mapped || fail "the popover did not open from the XEmbed tray"
read -r wx wy <<<"$(window_geometry)"
[ "$wx" -le $((ix + iw / 2)) ] && [ $((wx + 720)) -ge $((ix + iw / 2)) ] &&
  [ "$wy" -ge $((iy + ih - 2)) ] && [ "$wy" -le $((iy + ih + 40)) ] ||
  fail "popover at $wx,$wy, not below the icon at $ix,$iy (${iw}x$ih)"
echo "desktop smoke test passed"
