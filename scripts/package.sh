#!/usr/bin/env bash
# Builds the Debian package of Morvello into build-package/ (morvello_VERSION_ARCH.deb); its dependencies come
# from dpkg-shlibdeps. `cd build-package && ctest` then checks the package as a user meets it (scripts/test.sh
# does both).
set -euo pipefail
cd "$(dirname "$0")/.."
scripts/deps.sh
# Compiled as the plain build is (so ccache serves both), linked with Debian's hardening flags.
scripts/build.sh build-package -DCMAKE_BUILD_TYPE=RelWithDebInfo -DMORVELLO_PACKAGE=ON \
    -DMORVELLO_BUILD_TESTS=OFF -DMORVELLO_BUILD_BENCH=OFF "-DCMAKE_EXE_LINKER_FLAGS=$(dpkg-buildflags --get LDFLAGS) -Wl,-z,now"
(cd build-package && cpack -G DEB >/dev/null)
ls build-package/morvello_*.deb
