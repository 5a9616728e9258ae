#!/usr/bin/env bash
# Installs what the build and the tests need on Debian 12, skipping what is there.
set -euo pipefail
here=$(cd "$(dirname "$0")/.." && pwd)

packages=(
  g++ cmake make pkg-config libwebkit2gtk-4.1-dev libgtk-3-dev libboost-dev libsqlite3-dev
  libbrotli-dev nlohmann-json3-dev libgtest-dev
  xvfb xauth libgl1-mesa-dri webkit2gtk-driver openbox sqlite3 iproute2 binutils-mingw-w64-x86-64
  clang-format ccache
)
missing=()
for p in "${packages[@]}"; do
  dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "install ok installed" || missing+=("$p")
done
if ! command -v node >/dev/null || ! command -v npm >/dev/null; then
  missing+=(nodejs npm)
fi
if [ ${#missing[@]} -gt 0 ]; then
  echo "installing: ${missing[*]}"
  sudo_cmd=""
  [ "$(id -u)" -ne 0 ] && sudo_cmd="sudo"
  $sudo_cmd apt-get update -qq
  DEBIAN_FRONTEND=noninteractive $sudo_cmd apt-get install -y -qq "${missing[@]}"
fi

node_major=$(node -p 'process.versions.node.split(".")[0]')
if [ "$node_major" -lt 20 ]; then
  echo "Node.js 20 or later is needed for the UI build (found $(node -v))" >&2
  exit 1
fi

# npm ci only when the lock file or a package patch changed since the last install.
installed_from() { cat "$1/package-lock.json"; [ -d "$1/patches" ] && cat "$1"/patches/*.patch; true; }
for dir in ui e2e; do
  stamp="$here/$dir/node_modules/.installed-lock"
  if [ ! -f "$stamp" ] || ! installed_from "$here/$dir" | cmp -s - "$stamp"; then
    (cd "$here/$dir" && npm ci --no-audit --no-fund)
    installed_from "$here/$dir" > "$stamp"
  fi
done
