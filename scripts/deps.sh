#!/usr/bin/env bash
# Installs what Morvello needs to build, run and test on Debian 12. Safe to run again: it skips apt when
# every package is already there.
set -euo pipefail
packages=(
    build-essential cmake ninja-build ccache pkg-config
    qt6-base-dev qt6-base-dev-tools qt6-webengine-dev libqt6webenginecore6-bin libgl-dev
    libssl-dev openssl libcpp-httplib-dev libbenchmark-dev
    clang libclang-rt-14-dev
    fonts-noto-cjk xvfb xauth curl python3
    dpkg-dev devscripts lintian file appstream desktop-file-utils x11-utils
    libqt6sql6-sqlite libqt6sql6-psql libsqlite3-dev qt6-charts-dev zlib1g-dev postgresql clang-format
    libjs-chart.js
)
if dpkg-query -W -f='${Status}\n' "${packages[@]}" 2>/dev/null | grep -qv 'install ok installed' \
   || [ "$(dpkg-query -W -f='${Status}\n' "${packages[@]}" 2>/dev/null | wc -l)" -ne "${#packages[@]}" ]; then
    export DEBIAN_FRONTEND=noninteractive
    apt-get update -q
    apt-get install -y -q --no-install-recommends "${packages[@]}"
fi
