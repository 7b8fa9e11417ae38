#!/usr/bin/env bash
# Installs what is needed, builds Morvello and starts it; the arguments go to the program
# (scripts/run.sh --headless --dir FOLDER runs the headless runner, which needs no display).
set -euo pipefail
cd "$(dirname "$0")/.."
headless=0
for argument in "$@"; do
    [ "$argument" = "--headless" ] && headless=1
done
if [ "$headless" -eq 0 ] && [ -z "${DISPLAY:-}" ] && [ -z "${WAYLAND_DISPLAY:-}" ]; then
    echo "Morvello is a desktop program and needs a graphical display, but none was found (DISPLAY is not set)." >&2
    echo "Run this from a desktop session, or under a virtual display: xvfb-run -a scripts/run.sh" >&2
    echo "Without a display, scripts/run.sh --headless --dir FOLDER runs the headless runner." >&2
    exit 2
fi
scripts/deps.sh
scripts/build.sh build -DCMAKE_BUILD_TYPE=RelWithDebInfo
# The build writes where it put the program.
program=$(cat build/morvello-program.txt)
exec "$program" "$@"
