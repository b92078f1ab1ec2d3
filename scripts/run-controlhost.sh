#!/usr/bin/env bash
# Installs what is needed, builds the control host and the control modules,
# registers the modules in the user's registry and starts the host:
#   scripts/run-controlhost.sh [ProgID ...]
set -euo pipefail
cd "$(dirname "$0")/.."
bash scripts/setup-debian.sh
cmake -S . -B build -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo >/dev/null
cmake --build build -j "$(nproc)" --target controlhost comhost Tonalis VocalithSpeech qelsapi51 \
    qelsapi40
build/tools/comhost/comhost register build/controls/com/Tonalis.so
build/tools/comhost/comhost register build/platform/speech/sapi51/qelsapi51.so
build/tools/comhost/comhost register build/platform/speech/sapi40/qelsapi40.so
build/tools/comhost/comhost register build/speech/com/VocalithSpeech.so
exec build/tools/controlhost/controlhost "$@"
