#!/usr/bin/env bash
# Installs the Debian packages Kelvaro needs to build, play and test; skips what is there already.
set -euo pipefail
packages=(g++ cmake ninja-build pkg-config libsdl2-dev libsdl2-image-dev libsdl2-ttf-dev
          libsndfile1-dev libxxhash-dev libenet-dev libsodium-dev libmosquitto-dev
          fonts-dejavu-core libgtest-dev libbenchmark-dev
          mosquitto mosquitto-clients
          xvfb xdotool imagemagick x11-utils clang libclang-rt-14-dev python3
          dpkg-dev file desktop-file-utils appstream lintian)
missing=()
for package in "${packages[@]}"; do
  if ! dpkg-query -W -f='${Status}' "$package" 2>/dev/null | grep -q 'install ok installed'; then
    missing+=("$package")
  fi
done
if [ ${#missing[@]} -eq 0 ]; then
  exit 0
fi
echo "Installing: ${missing[*]}"
as_root=()
if [ "$(id -u)" -ne 0 ]; then
  as_root=(sudo)
fi
"${as_root[@]}" apt-get update
DEBIAN_FRONTEND=noninteractive "${as_root[@]}" apt-get install -y --no-install-recommends "${missing[@]}"
