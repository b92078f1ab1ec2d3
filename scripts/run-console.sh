#!/usr/bin/env bash
# Installs what is needed, builds the console and starts it.
set -euo pipefail
cd "$(dirname "$0")/.."
bash scripts/setup-debian.sh
cmake -S . -B build -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo >/dev/null
cmake --build build -j "$(nproc)" --target QELWireless
exec build/console/app/QELWireless "$@"
