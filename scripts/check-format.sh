#!/usr/bin/env bash
# Checks that every C++ source in the repository is formatted as .clang-format says; lists each difference and
# exits non-zero when there is one. `clang-format -i FILE` formats a file in place.
set -euo pipefail
cd "$(dirname "$0")/.."
mapfile -t sources < <(git ls-files '*.cpp' '*.h' '*.h.in' '*.cpp.in')
if ! clang-format --dry-run --Werror "${sources[@]}"; then
    echo "check-format.sh: these sources differ from .clang-format (clang-format -i FILE formats one)" >&2
    exit 1
fi
