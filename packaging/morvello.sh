#!/bin/sh
# Starts Morvello with its files in ~/Morvello, or in the folder MORVELLO_DIR names; every argument is passed on
# (a --dir given here comes last and wins). The program is found next to this script, so an unpacked copy of the
# package runs as well as an installed one.
set -e
if [ -n "${MORVELLO_DIR:-}" ]; then
    dir=$MORVELLO_DIR
elif [ -n "${HOME:-}" ]; then
    dir=$HOME/Morvello
else
    echo "morvello: neither MORVELLO_DIR nor HOME is set" >&2
    exit 2
fi
# The folder holds the push tokens and the history: a new one is its owner's only (one that exists keeps its mode).
[ -d "$dir" ] || (umask 077 && mkdir -p -- "$dir")
here=$(dirname -- "$(readlink -f -- "$0")")
exec "$here/../lib/morvello/morvello" --dir "$dir" "$@"
