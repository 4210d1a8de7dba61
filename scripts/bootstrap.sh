#!/usr/bin/env bash
# Installs what building, running and testing Mirel needs, and only what is missing.
# Safe to run again: a machine that has everything is left untouched.
set -euo pipefail

packages=(
  build-essential cmake pkg-config
  libgtk-3-dev libwebkit2gtk-4.1-dev webkit2gtk-driver
  xvfb xauth xdotool
  nlohmann-json3-dev libsodium-dev libcurl4-openssl-dev libspdlog-dev libzstd-dev
  libgtest-dev
  chromium
  python3
  python3-cryptography # the independent implementation the encrypted-note tests check against
  minisign # signs the packages the updater tests verify
  ripgrep # the floor the to-do scanning benchmark is printed beside
  fonts-noto-color-emoji # the due-date 📅 and other emoji in notes, as desktops draw them
  clang libclang-rt-14-dev # libFuzzer and the sanitizers of the host's fuzz targets
)

missing=()
for p in "${packages[@]}"; do
  dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q 'install ok installed' || missing+=("$p")
done
command -v node >/dev/null 2>&1 || missing+=(nodejs npm)

if ((${#missing[@]})); then
  echo "[bootstrap] installing: ${missing[*]}"
  sudo=""
  [ "$(id -u)" -eq 0 ] || sudo="sudo"
  export DEBIAN_FRONTEND=noninteractive
  $sudo apt-get update -qq
  $sudo apt-get install -y -qq --no-install-recommends "${missing[@]}" >/dev/null
fi

root=$(cd "$(dirname "$0")/.." && pwd)
stamp="$root/node_modules/.mirel-lock"
if [ ! -f "$stamp" ] || ! cmp -s "$root/package-lock.json" "$stamp"; then
  echo "[bootstrap] npm ci"
  (cd "$root" && npm ci --no-audit --no-fund --loglevel=error)
  cp "$root/package-lock.json" "$stamp"
fi
