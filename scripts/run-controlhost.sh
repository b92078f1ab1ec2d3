#!/usr/bin/env bash
# Installs what is needed, builds the control host and the control modules,
# registers the modules in the user's registry and starts the host:
#   scripts/run-controlhost.sh [ProgID ...]
set -euo pipefail
cd "$(dirname "$0")/.."
bash scripts/setup-debian.sh
cmake -S . -B build -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo >/dev/null
cmake --build build -j "$(nproc)" --target controlhost comhost Tonalis
build/tools/comhost/comhost register build/controls/com/Tonalis.so
exec build/tools/controlhost/controlhost "$@"
