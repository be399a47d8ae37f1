#!/bin/sh
# Runs a program against a throw-away GNOME Keyring on a private session bus: a fresh HOME
# whose login keyring is created and unlocked with a fixed password, gone afterwards.
# With --no-login first, the keyring starts without any collection (so without a default
# one) and without a display, so that nothing can prompt for creating one. With --bus-only
# first, no keyring starts and the bus starts none on demand: the program serves the
# keyring's name itself.
set -eu
start='printf pw | gnome-keyring-daemon --unlock --components=secrets >/dev/null'
case "${1:-}" in
  --no-login)
    shift
    start='gnome-keyring-daemon --start --components=secrets >/dev/null 2>&1'
    unset DISPLAY WAYLAND_DISPLAY
    ;;
  --bus-only)
    shift
    start=true
    bus_only=yes
    ;;
esac
home=$(mktemp -d)
trap 'rm -rf "$home"' EXIT
mkdir -p "$home/.local/share/keyrings" "$home/run"
chmod 700 "$home/run"
# A session bus without service directories starts nothing on demand.
config=
if [ "${bus_only:-}" = yes ]; then
  config="$home/bus.conf"
  cat >"$config" <<EOF
<busconfig>
  <type>session</type>
  <listen>unix:dir=$home/run</listen>
  <auth>EXTERNAL</auth>
  <policy context="default">
    <allow send_destination="*" eavesdrop="true"/>
    <allow eavesdrop="true"/>
    <allow own="*"/>
  </policy>
</busconfig>
EOF
fi
status=0
HOME="$home" XDG_DATA_HOME="$home/.local/share" XDG_RUNTIME_DIR="$home/run" \
  dbus-run-session ${config:+--config-file="$config"} -- sh -c "$start"'; exec "$@"' keyring "$@" || status=$?
exit "$status"
