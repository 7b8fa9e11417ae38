#!/usr/bin/env bash
# check_start.sh: starts Morvello the way the README tells a new user to, `xvfb-run -a scripts/run.sh`, on a real
# virtual display (not the offscreen platform the tests use), in a scratch program folder. Passes when the main
# window appears within two minutes and the program is still running five seconds later; then ends it.
set -uo pipefail
cd "$(dirname "$0")/../.."

work=$(mktemp -d)
mkdir -p "$work/folder" "$work/run" "$work/tmp"
chmod 700 "$work/run"
# Ends the program, then lets xvfb-run end its server by itself (it does when its command ends).
cleanup() {
    if [ -s "$work/pid" ]; then
        kill -TERM "$(cat "$work/pid")" 2>/dev/null
    fi
    if [ -n "${xvfb:-}" ]; then
        for _ in $(seq 1 40); do
            kill -0 "$xvfb" 2>/dev/null || break
            sleep 0.25
        done
        kill -TERM "$xvfb" 2>/dev/null
        wait "$xvfb" 2>/dev/null
    fi
    rm -rf -- "$work"
}
trap cleanup EXIT
fail() {
    echo "FAIL: $*"
    sed 's/^/    /' "$work/run.log"
    exit 1
}

# The program's own environment: no platform choice of the test run, a runtime folder of its own (the single
# instance's name lives there), and the browser's flags for running as root.
env -u QT_QPA_PLATFORM -u DISPLAY -u WAYLAND_DISPLAY "XDG_RUNTIME_DIR=$work/run" "TMPDIR=$work/tmp" \
    "QTWEBENGINE_CHROMIUM_FLAGS=--no-sandbox --disable-gpu --disable-background-networking --disable-component-update" \
    QTWEBENGINE_DISABLE_SANDBOX=1 \
    xvfb-run -a -s "-screen 0 1280x1024x24" \
    sh -c 'echo "$DISPLAY $XAUTHORITY" >"$1/display"; echo $$ >"$1/pid"; shift; exec scripts/run.sh "$@"' \
    sh "$work" --dir "$work/folder" >"$work/run.log" 2>&1 &
xvfb=$!

# run.sh first installs and builds (nothing to do after the test command's build), then becomes the program.
shown=0
for _ in $(seq 1 240); do
    if [ -s "$work/display" ]; then
        read -r display xauthority <"$work/display"
        if DISPLAY=$display XAUTHORITY=$xauthority xwininfo -root -tree 2>/dev/null | grep -q '"Morvello v'; then
            shown=1
            break
        fi
    fi
    kill -0 "$xvfb" 2>/dev/null || fail "scripts/run.sh ended before the window appeared"
    sleep 0.5
done
[ "$shown" -eq 1 ] || fail "no Morvello window on the virtual display within two minutes"
program=$(cat build/morvello-program.txt)
[ "$(readlink -f "/proc/$(cat "$work/pid")/exe")" = "$(readlink -f "$program")" ] \
    || fail "the window's process is not the program the build made ($program)"
sleep 5
kill -0 "$(cat "$work/pid")" 2>/dev/null || fail "the program ended within five seconds of showing its window"
[ -f "$work/folder/接口.txt" ] || fail "the first start wrote no sample interface file into the --dir folder"
echo "PASS: scripts/run.sh started $program; its window showed and it kept running"
