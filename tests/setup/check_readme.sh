#!/usr/bin/env bash
# check_readme.sh: what the README tells a reader to run or open is there. Run from the test command after the
# plain build and the package build: every path the README names in the tree or in a build folder exists, the
# configured-build section's cipher line works as written (built in a scratch folder, run with a loopback address,
# it prints the hexadecimal form, which deciphers back), and both programs answer --help.
set -uo pipefail
cd "$(dirname "$0")/../.."

failures=0
fail() {
    echo "FAIL: $*"
    failures=$((failures + 1))
}

# 1. Every path the README names: tree files and folders, and what the builds make.
paths=$(grep -oE '(^|[ `(["/])((build|build-package|scripts|docs|packaging|bench|tests|src|fuzz|tools|cmake)/[A-Za-z0-9_.*/-]*|\.ci/run|\.clang-format)' \
    README.md | sed -E 's/^[ `(["/]//' | sort -u)
[ -n "$paths" ] || fail "found no path in the README (has its wording changed?)"
count=0
for path in $paths; do
    count=$((count + 1))
    [ -e "$path" ] || fail "the README names $path, which does not exist after the build"
done
echo "checked $count path(s) the README names"

# 2. The cipher tool's line, as the configured-build section writes it, in a scratch build folder.
line=$(grep -E '^ +build/[^ ]*morvello_encipher KEY ' README.md | head -n 1 | sed -E 's/^ +//; s/ +#.*$//')
if [ -z "$line" ]; then
    fail "the README has no line running build/.../morvello_encipher KEY ADDRESS"
else
    # Beside build/ and configured as the test command's plain build, so the compiler cache serves it.
    scratch=$(mktemp -d "$PWD/build-readme.XXXXXX")
    trap 'rm -rf -- "$scratch"' EXIT
    tool=${line%% *}
    tool=$scratch/${tool#build/}
    address=https://127.0.0.1:8443/config.ini
    if ! CCACHE_BASEDIR=$PWD CCACHE_NOHASHDIR=1 cmake -S . -B "$scratch" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo \
        -DMORVELLO_BUILD_TESTS=OFF -DMORVELLO_BUILD_BENCH=OFF >"$scratch.log" 2>&1 \
        || ! CCACHE_BASEDIR=$PWD CCACHE_NOHASHDIR=1 cmake --build "$scratch" --target morvello_encipher >>"$scratch.log" 2>&1; then
        fail "the scratch build of morvello_encipher failed"
        sed 's/^/    /' "$scratch.log"
    elif [ ! -x "$tool" ]; then
        fail "the README runs $(echo "$line" | cut -d' ' -f1), but the build puts the tool elsewhere"
    else
        hex=$("$tool" abc "$address")
        if ! [[ "$hex" =~ ^[0-9A-Fa-f]+$ ]]; then
            fail "morvello_encipher printed '$hex', not the hexadecimal form"
        elif [ "$("$tool" --decipher abc "$hex")" != "$address" ]; then
            fail "the hexadecimal form morvello_encipher printed does not decipher to $address"
        fi
    fi
    rm -f "$scratch.log"
fi

# 3. Both programs answer --help.
program=$(cat build/morvello-program.txt)
for command in "$program --headless --help" "$(dirname "$program")/morvello-headless --help"; do
    if ! out=$(env -u DISPLAY -u WAYLAND_DISPLAY -u QT_QPA_PLATFORM timeout 30 $command 2>&1) \
        || ! grep -q -- '--once' <<<"$out"; then
        fail "'$command' did not print the runner's usage: $out"
    fi
done

if [ "$failures" -ne 0 ]; then
    echo "FAIL: $failures problem(s) with what the README names"
    exit 1
fi
echo "PASS: every path the README names exists, its cipher line works, both programs answer --help"
