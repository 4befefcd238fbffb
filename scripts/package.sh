#!/bin/sh
# Builds the Debian packages in build-deb (no tests or benches):
# driverdisk-tools (boardcfg and distpack, with their man pages and
# completions) and driverdisk (the installer and the demo disk), and checks
# them with lintian when that is installed. Prints the packages' paths last.
set -e
cd "$(dirname "$0")/.."
# Debian's hardening flags (stack protector, fortified calls, read-only
# relocations bound at start) and optimisation (-O2), as a Debian package is
# built with; build type None adds nothing to them.
export DEB_BUILD_MAINT_OPTIONS=hardening=+all
# Dates in the package (files, the demo disk's image, the man pages) are no
# later than the last commit's, as dpkg-buildpackage takes them from the
# changelog: two builds of one commit give the same bytes.
if [ -z "${SOURCE_DATE_EPOCH:-}" ]; then
  SOURCE_DATE_EPOCH=$(git log -1 --format=%ct 2>/dev/null) || SOURCE_DATE_EPOCH=$(date +%s)
  export SOURCE_DATE_EPOCH
fi
scripts/build.sh build-deb -DCMAKE_BUILD_TYPE=None -DBUILD_TESTS=OFF -DBUILD_BENCH=OFF \
      -DDISTPACK_STATIC=OFF \
      -DCMAKE_C_FLAGS="$(dpkg-buildflags --get CFLAGS) $(dpkg-buildflags --get CPPFLAGS)" \
      -DCMAKE_CXX_FLAGS="$(dpkg-buildflags --get CXXFLAGS) $(dpkg-buildflags --get CPPFLAGS)" \
      -DCMAKE_EXE_LINKER_FLAGS="$(dpkg-buildflags --get LDFLAGS)"
# packages of an earlier version would be taken for these
rm -f build-deb/driverdisk_*.deb build-deb/driverdisk-tools_*.deb
(cd build-deb && cpack -G DEB >/dev/null)
debs=$(ls build-deb/driverdisk-tools_*.deb build-deb/driverdisk_*.deb)
if command -v lintian >/dev/null; then
  # shellcheck disable=SC2086  # one argument per package
  lintian $debs || { echo "lintian found errors in $debs" >&2; exit 1; }
else
  echo "(lintian is not installed: the packages were not checked)" >&2
fi
echo "$debs"
