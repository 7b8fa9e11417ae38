#!/usr/bin/env bash
# build.sh DIR [cmake options...]: configures and builds Morvello into DIR.
set -euo pipefail
cd "$(dirname "$0")/.."
dir=$1
shift
export CCACHE_BASEDIR="$PWD"
# Build folders of one configuration share the cache whatever their names (the README check builds in a scratch one).
export CCACHE_NOHASHDIR=1
cmake -S . -B "$dir" -G Ninja "$@" >/dev/null
cmake --build "$dir"
