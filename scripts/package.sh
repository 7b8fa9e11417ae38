#!/usr/bin/env bash
# Builds the Debian package of Morvello into build-package/ (morvello_VERSION_ARCH.deb); its dependencies come
# from dpkg-shlibdeps. `cd build-package && ctest` then checks the package as a user meets it (scripts/test.sh
# does both).
set -euo pipefail
cd "$(dirname "$0")/.."
scripts/deps.sh
# Compiled and linked with every hardening flag of dpkg-buildflags: the stack protector, FORTIFY, format checks,
# read-only relocations and immediate binding. FORTIFY at level 3 also checks the sizes known only at run time
# (level 2 finds none to check in the headless runner), and stack clash protection is added. (The compiler cache
# serves this build apart from the plain one, whose flags differ; without the checkout's absolute path in the
# flags, which reproducible=-fixfilepath,-fixdebugpath leave out, it serves every checkout.)
export DEB_BUILD_MAINT_OPTIONS="hardening=+all reproducible=-fixfilepath,-fixdebugpath"
export DEB_CPPFLAGS_MAINT_STRIP=-D_FORTIFY_SOURCE=2 DEB_CPPFLAGS_MAINT_APPEND=-D_FORTIFY_SOURCE=3
export DEB_CXXFLAGS_MAINT_APPEND=-fstack-clash-protection
cppflags=$(dpkg-buildflags --get CPPFLAGS)
cxxflags=$(dpkg-buildflags --get CXXFLAGS)
ldflags=$(dpkg-buildflags --get LDFLAGS)
scripts/build.sh build-package -DCMAKE_BUILD_TYPE=RelWithDebInfo -DMORVELLO_PACKAGE=ON \
    -DMORVELLO_BUILD_TESTS=OFF -DMORVELLO_BUILD_BENCH=OFF "-DCMAKE_CXX_FLAGS=$cppflags $cxxflags" \
    "-DCMAKE_EXE_LINKER_FLAGS=$ldflags"
(cd build-package && cpack -G DEB >/dev/null)
ls build-package/morvello_*.deb
