#!/usr/bin/env bash
# Installs everything the build and the tests need on Debian 12. Safe to run again.
set -euo pipefail
cd "$(dirname "$0")/.."

packages=(
  build-essential cmake ninja-build pkg-config git clang libclang-rt-14-dev
  libasio-dev nlohmann-json3-dev libtomlplusplus-dev libcurl4-openssl-dev libssl-dev
  libfmt-dev libsodium-dev libbrotli-dev brotli libidn2-dev
  libgtk-3-dev libwebkit2gtk-4.1-dev libsecret-1-dev libnotify-dev libdbusmenu-glib-dev
  librsvg2-common  # the SVG loader GTK draws the symbolic tray icon with, in its test
  googletest libgtest-dev libgmock-dev libbenchmark-dev
  minisign openssl clang-format clang-tidy jq
  xvfb xauth dbus dbus-x11 gnome-keyring libsecret-tools imagemagick xdotool xsettingsd xcompmgr trayer
  libgcr-3-dev  # the secret exchange a stand-in password prompter answers the keyring with
  chromium
)
# The machine image may bring its own Node.js; take Debian's only where none is there.
command -v npm >/dev/null 2>&1 || packages+=(nodejs npm)

missing=()
for p in "${packages[@]}"; do
  dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "install ok installed" || missing+=("$p")
done
if [ "${#missing[@]}" -gt 0 ]; then
  export DEBIAN_FRONTEND=noninteractive
  apt-get update
  apt-get install -y --no-install-recommends "${missing[@]}"
fi

if [ -f ui/package-lock.json ]; then
  if [ ! -d ui/node_modules ] || [ ui/package-lock.json -nt ui/node_modules/.package-lock.json ]; then
    (cd ui && npm ci --no-audit --no-fund)
  fi
fi
