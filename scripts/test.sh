#!/usr/bin/env bash
# Installs what is needed, checks the sources' format against .clang-format, builds Morvello twice (plain, and
# with AddressSanitizer and UndefinedBehaviorSanitizer) and runs every test in both builds; starts the program as
# the README says (scripts/run.sh on a virtual display); builds the Debian package and checks it; and checks that
# what the README names is there.
set -euo pipefail
cd "$(dirname "$0")/.."
scripts/deps.sh
scripts/check-format.sh
export QT_QPA_PLATFORM=offscreen
jobs=$(nproc)

scripts/build.sh build -DCMAKE_BUILD_TYPE=RelWithDebInfo
(cd build && ctest --output-on-failure -j "$jobs")
# The README's start command as a new user meets it, on a real virtual display instead of the offscreen platform.
env -u QT_QPA_PLATFORM tests/setup/check_start.sh

scripts/build.sh build-asan -DCMAKE_BUILD_TYPE=Debug -DMORVELLO_SANITIZE=ON -DMORVELLO_BUILD_BENCH=OFF
(cd build-asan && ctest --output-on-failure -j "$jobs")

scripts/package.sh
(cd build-package && ctest --output-on-failure)
tests/setup/check_readme.sh
