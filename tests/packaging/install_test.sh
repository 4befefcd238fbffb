#!/bin/sh
# The programs as installed: `cmake --install` into a prefix that is then
# moved (nothing may point back into the build or source tree), and the
# two Debian packages unpacked into one scratch root. From each, with PATH set to
# it: every --version, and a headless installation of the bundled demo disk,
# which the installer must find in the prefix's share folder on its own.
# Usage: install_test.sh BUILD_DIR VERSION
set -u
build=$1
version=$2
tmp=$(mktemp -d) || exit 1
trap 'chmod -R u+w "$tmp"; rm -rf "$tmp"' EXIT
failures=0
fail() { echo "FAIL ($where): $*"; failures=$((failures + 1)); }

# The files under DIR with their checksums.
sums() { (cd "$1" && find . -type f | LC_ALL=C sort | xargs md5sum); }

# The source and build trees, which no installed program may name: a
# program that holds a path of the folder it was built in comes out
# different from another folder (and may reach into it when run).
build_tree=$(realpath "$build")
source_tree=$(sed -n 's/^CMAKE_HOME_DIRECTORY:INTERNAL=//p' "$build/CMakeCache.txt")

# check PREFIX: runs the installed programs from PREFIX/bin (by their full
# names, so that a copy installed elsewhere on the machine cannot stand in).
check() {
  prefix=$1
  for p in driverdisk-install driverdisk-boardcfg driverdisk-distpack; do
    got=$("$prefix/bin/$p" --version 2>&1)
    [ "$got" = "$p $version" ] || fail "$p --version: '$got'"
    named=$(strings "$prefix/bin/$p" | grep -F -e "$build_tree" -e "${source_tree:-$build_tree}" | head -3)
    [ -z "$named" ] || fail "$p names the tree it was built in: $named"
  done
  for f in share/driverdisk/demo-disk/DOS/DOSINST.INF share/driverdisk/demo-boards.json \
           share/man/man1/driverdisk-install.1.gz share/bash-completion/completions/driverdisk-distpack \
           share/doc/driverdisk/copyright share/doc/driverdisk/FONTS.LIC; do
    [ -f "$prefix/$f" ] || fail "$f not installed"
  done
  run="$tmp/run-$where"
  mkdir -p "$run/C"
  echo "F2 N" > "$run/keys"
  # The shared demo disk is a system file: the run must not need to write
  # to it, and must not change it (root may write to it all the same).
  sums "$prefix/share/driverdisk" > "$tmp/share-before"
  chmod -R a-w "$prefix/share/driverdisk"
  (cd "$run" && HOME="$run" PATH="$prefix/bin:/usr/bin:/bin" timeout 60 \
     "$prefix/bin/driverdisk-install" --headless --keys keys --drive C=C >/dev/null 2>"$run/err")
  status=$?
  [ $status -eq 0 ] || fail "demo install: status $status: $(cat "$run/err")"
  [ -s "$run/C/NORV/BIN/SETUP.EXE" ] || fail "demo install: no SETUP.EXE installed: $(cat "$run/err")"
  chmod -R u+w "$prefix/share/driverdisk"
  sums "$prefix/share/driverdisk" | cmp -s - "$tmp/share-before" || fail "demo install changed the shared demo disk"
  # Without its disk in share, the installer names the one it looked for
  # there: it does not fall back on the build tree.
  mv "$prefix/share/driverdisk/demo-disk/DOS" "$prefix/share/driverdisk/demo-disk/DOS.away"
  err=$(cd "$run" && HOME="$run" PATH="$prefix/bin:/usr/bin:/bin" timeout 20 \
     "$prefix/bin/driverdisk-install" --headless --keys keys --drive C=C 2>&1 >/dev/null)
  echo "$err" | grep -q "^driverdisk-install: $prefix/share/driverdisk/demo-disk is not a distribution disk" ||
    fail "did not look in the prefix: $err"
  mv "$prefix/share/driverdisk/demo-disk/DOS.away" "$prefix/share/driverdisk/demo-disk/DOS"
  # nor when the whole disk is gone
  mv "$prefix/share/driverdisk/demo-disk" "$prefix/share/driverdisk/demo-disk.away"
  err=$(cd "$run" && HOME="$run" PATH="$prefix/bin:/usr/bin:/bin" timeout 20 \
     "$prefix/bin/driverdisk-install" --headless --keys keys --drive C=C 2>&1 >/dev/null)
  status=$?
  [ $status -eq 2 ] && echo "$err" | grep -q "no folder or disk image $prefix/share/driverdisk/demo-disk$" ||
    fail "without the shared disk: status $status: $err"
  mv "$prefix/share/driverdisk/demo-disk.away" "$prefix/share/driverdisk/demo-disk"
}

where=cmake-install
cmake --install "$build" --prefix "$tmp/staged" >/dev/null || fail "cmake --install failed"
mv "$tmp/staged" "$tmp/prefix"
check "$tmp/prefix"

where=deb
# Two packages from the one build: the console tools, and the installer
# with its demo disk, which needs them. Made twice with one
# SOURCE_DATE_EPOCH, some seconds apart, they come out byte for byte alike.
export SOURCE_DATE_EPOCH=1700000000
for pkg in pkg pkg-again; do
  [ "$pkg" = pkg-again ] && sleep 1
  (cd "$build" && cpack -G DEB -B "$tmp/$pkg" >/dev/null 2>"$tmp/cpack.err") || fail "cpack: $(cat "$tmp/cpack.err")"
done
unset SOURCE_DATE_EPOCH
tools=$(ls "$tmp"/pkg/driverdisk-tools_*.deb 2>/dev/null)
installer=$(ls "$tmp"/pkg/driverdisk_*.deb 2>/dev/null)
if [ -n "$tools" ] && [ -n "$installer" ]; then
  for deb in "$tools" "$installer"; do
    [ "$(dpkg-deb -f "$deb" Version)" = "$version" ] || fail "$deb: version $(dpkg-deb -f "$deb" Version)"
    dpkg-deb -f "$deb" Depends | grep -q -- "-dev" && fail "$deb depends on a -dev package: $(dpkg-deb -f "$deb" Depends)"
    cmp -s "$deb" "$tmp/pkg-again/$(basename "$deb")" || fail "$(basename "$deb") differs when made again"
    dpkg-deb -x "$deb" "$tmp/root"
  done
  depends=$(dpkg-deb -f "$tools" Depends)
  echo "$depends" | grep -q libpci3 || fail "driverdisk-tools: no dependency on libpci3: $depends"
  echo "$depends" | grep -qi -e sdl -e libx -e wayland -e asound -e pulse &&
    fail "driverdisk-tools depends on a desktop library: $depends"
  depends=$(dpkg-deb -f "$installer" Depends)
  for lib in "driverdisk-tools (= $version)" libsdl2-2.0-0 libpng16-16; do
    echo "$depends" | grep -qF "$lib" || fail "driverdisk: no dependency on $lib: $depends"
  done
  # each program, page and completion in one package only
  files_of() { dpkg-deb -c "$1" | awk '{print $6}' | grep -v '/$'; }
  files_of "$tools" | grep -q -e driverdisk-install -e demo-disk && fail "driverdisk-tools holds the installer's files"
  files_of "$installer" | grep -q -e driverdisk-boardcfg -e driverdisk-distpack && fail "driverdisk holds the tools' files"
  files_of "$tools" | grep -q usr/share/doc/driverdisk-tools/copyright || fail "driverdisk-tools has no copyright file"
  # The udev rule gives the group driverdisk the boards' config and
  # resource files, of the boards' vendor only; the package makes the
  # group on installation and removes it on purge.
  rule="$tmp/root/usr/lib/udev/rules.d/60-driverdisk-boardcfg.rules"
  [ -f "$rule" ] || fail "driverdisk-tools has no udev rule"
  [ "$(grep -c '^ACTION' "$rule")" -eq 1 ] || fail "not one rule: $(cat "$rule")"
  grep -q '^ACTION=="add", SUBSYSTEM=="pci", ATTR{vendor}=="0x1f2e", RUN+=.*chgrp driverdisk config resource\[0-9\]\*' "$rule" ||
    fail "the rule does not give the boards' files to driverdisk: $(cat "$rule")"
  dpkg-deb -e "$tools" "$tmp/control"
  grep -q '^ *addgroup --system driverdisk$' "$tmp/control/postinst" || fail "postinst makes no group"
  grep -q '"$1" = purge' "$tmp/control/postrm" && grep -q 'delgroup --system driverdisk' "$tmp/control/postrm" ||
    fail "postrm does not remove the group on purge"
  sh -n "$tmp/control/postinst" && sh -n "$tmp/control/postrm" || fail "a maintainer script does not parse"
  dpkg-deb -f "$tools" Depends | grep -q adduser || fail "driverdisk-tools does not depend on adduser"
  # The scripts run for real in a mount namespace of their own, over a copy
  # of /etc: the group is made on configure, kept on remove, gone on purge.
  if [ "$(id -u)" -eq 0 ] && unshare -m true 2>/dev/null; then
    cp -a /etc "$tmp/etc"
    # The rule's command, on a board's files in a folder of ours: the group
    # gets config and resourceN, and nothing else.
    mkdir "$tmp/board"
    for f in config resource resource0 resource1 vendor; do : >"$tmp/board/$f"; chmod 644 "$tmp/board/$f"; done
    run_cmd=$(sed -n "s|.*RUN+=\"/bin/sh -c '\(.*\)'\"\$|\1|p" "$rule" | sed "s|/sys%p|$tmp/board|")
    [ -n "$run_cmd" ] || fail "no command in the rule: $(cat "$rule")"
    # shellcheck disable=SC2016  # expanded in the namespace's shell
    got=$(unshare -m sh -c 'mount --make-rprivate / && mount --bind "$1/etc" /etc || exit 1
      sh "$1/control/postinst" configure >/dev/null && getent group driverdisk >/dev/null && echo made
      sh -c "$2" && (cd "$1/board" && stat -c "%n:%G:%A" config resource resource0 resource1 vendor)
      sh "$1/control/postrm" remove && getent group driverdisk >/dev/null && echo kept
      sh "$1/control/postrm" purge >/dev/null && ! getent group driverdisk >/dev/null && echo gone' sh "$tmp" "$run_cmd" |
      tr '\n' ' ')
    want="made config:driverdisk:-rw-rw-r-- resource:root:-rw-r--r-- resource0:driverdisk:-rw-rw-r--"
    want="$want resource1:driverdisk:-rw-rw-r-- vendor:root:-rw-r--r-- kept gone "
    [ "$got" = "$want" ] || fail "the group is not made, given the files, kept and purged: '$got'"
  else
    echo "(not root, or no mount namespace: the maintainer scripts were not run)"
  fi
  check "$tmp/root/usr"
else
  fail "cpack made no driverdisk-tools_*.deb and driverdisk_*.deb: $(ls "$tmp/pkg")"
fi

[ $failures -eq 0 ] || exit 1
echo "installed programs passed"
