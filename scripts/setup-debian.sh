#!/usr/bin/env bash
# Installs every Debian 12 package that the console, its tests and its
# benchmarks need. Safe to run again; runs apt-get only when something is missing.
set -euo pipefail

PACKAGES=(
  build-essential cmake ninja-build pkg-config git
  clang libclang-rt-14-dev
  qt6-base-dev qt6-base-dev-tools qt6-qpa-plugins
  qt6-serialport-dev libqt6serialport6
  qt6-webengine-dev libqt6webenginecore6-bin
  qt6-multimedia-dev libqt6multimedia6
  gstreamer1.0-plugins-base gstreamer1.0-plugins-good gstreamer1.0-plugins-ugly gstreamer1.0-libav
  libgl-dev libxkbcommon-dev
  fonts-dejavu-core
  libbenchmark-dev
  libcurl4-openssl-dev libxml2-dev libpcre2-dev
  espeak-ng libespeak-ng-dev libsoxr-dev libasound2-dev
  libpocketsphinx-dev libsphinxbase-dev pocketsphinx-en-us pocketsphinx-testdata
  pocketsphinx
  iproute2 util-linux procps
)

missing=()
for p in "${PACKAGES[@]}"; do
  if ! dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "install ok installed"; then
    missing+=("$p")
  fi
done

if ((${#missing[@]})); then
  SUDO=""
  if [ "$(id -u)" -ne 0 ]; then SUDO="sudo"; fi
  export DEBIAN_FRONTEND=noninteractive
  $SUDO apt-get update -q
  $SUDO apt-get install -y -q --no-install-recommends "${missing[@]}"
fi
