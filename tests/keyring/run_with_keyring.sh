#!/bin/sh
# Runs a program against a throw-away GNOME Keyring on a private session bus: a fresh HOME
# whose login keyring is created and unlocked with a fixed password, gone afterwards.
set -eu
home=$(mktemp -d)
trap 'rm -rf "$home"' EXIT
mkdir -p "$home/.local/share/keyrings" "$home/run"
chmod 700 "$home/run"
status=0
HOME="$home" XDG_DATA_HOME="$home/.local/share" XDG_RUNTIME_DIR="$home/run" \
  dbus-run-session -- sh -c 'printf pw | gnome-keyring-daemon --unlock --components=secrets >/dev/null; exec "$@"' \
  keyring "$@" || status=$?
exit "$status"
