#!/usr/bin/env bash
# Builds the Release game and its Debian package: build-package/kelvaro_<version>_<arch>.deb.
set -euo pipefail
cd "$(dirname "$0")/.."
scripts/deps.sh
# Debian's hardening for an installed program that reads files and network packets from others:
# fortified library calls, stack protection, relocations read-only and bound at start. The flags
# take effect when build-package/ is first configured.
export DEB_BUILD_MAINT_OPTIONS=hardening=+all
CFLAGS="$(dpkg-buildflags --get CPPFLAGS) $(dpkg-buildflags --get CFLAGS)"
CXXFLAGS="$(dpkg-buildflags --get CPPFLAGS) $(dpkg-buildflags --get CXXFLAGS)"
LDFLAGS="$(dpkg-buildflags --get LDFLAGS)"
export CFLAGS CXXFLAGS LDFLAGS
cmake -S . -B build-package -G Ninja -DCMAKE_BUILD_TYPE=Release -DKELVARO_TESTS=OFF \
  -DKELVARO_BENCH=OFF
cmake --build build-package
version=$(sed -n 's/^CMAKE_PROJECT_VERSION:STATIC=//p' build-package/CMakeCache.txt)
arch=$(dpkg --print-architecture)
package="build-package/kelvaro_${version}_${arch}.deb"
# A package left by an earlier run must not pass for this one.
rm -f build-package/kelvaro_*.deb
(cd build-package && cpack -G DEB)
if [ ! -f "$package" ]; then
  echo "package.sh: cpack did not make $package" >&2
  exit 1
fi
echo "$package"
