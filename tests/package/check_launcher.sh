#!/bin/sh
# The launcher makes the program folder its owner's only when it creates it, and leaves a folder that exists as it
# is. Runs the launcher of the source tree with a stand-in program beside it; needs no package.
set -eu
launcher=$1
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
mkdir -p "$work/bin" "$work/lib/morvello"
cp "$launcher" "$work/bin/morvello"
chmod 755 "$work/bin/morvello"
printf '#!/bin/sh\nexit 0\n' > "$work/lib/morvello/morvello"
chmod 755 "$work/lib/morvello/morvello"

fail() {
    echo "check_launcher: $*" >&2
    exit 1
}

umask 022
MORVELLO_DIR="$work/home/new/Morvello" "$work/bin/morvello" || fail "the launcher failed for a new folder"
mode=$(stat -c %a "$work/home/new/Morvello")
[ "$mode" = 700 ] || fail "a new program folder has mode $mode, not 700"

HOME="$work/home2" "$work/bin/morvello" || fail "the launcher failed for ~/Morvello"
mode=$(stat -c %a "$work/home2/Morvello")
[ "$mode" = 700 ] || fail "a new ~/Morvello has mode $mode, not 700"

mkdir -p "$work/kept"
chmod 750 "$work/kept"
MORVELLO_DIR="$work/kept" "$work/bin/morvello" || fail "the launcher failed for a folder that exists"
mode=$(stat -c %a "$work/kept")
[ "$mode" = 750 ] || fail "a folder that exists changed its mode to $mode"
echo "check_launcher: ok"
