#!/usr/bin/env bash
# Installs what is needed, builds Morvello and starts it.
set -euo pipefail
cd "$(dirname "$0")/.."
if [ -z "${DISPLAY:-}" ] && [ -z "${WAYLAND_DISPLAY:-}" ]; then
    echo "Morvello is a desktop program and needs a graphical display, but none was found (DISPLAY is not set)." >&2
    echo "Run this from a desktop session, or under a virtual display: xvfb-run -a scripts/run.sh" >&2
    exit 2
fi
scripts/deps.sh
scripts/build.sh build -DCMAKE_BUILD_TYPE=RelWithDebInfo
exec build/src/morvello
