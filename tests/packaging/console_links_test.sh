#!/bin/sh
# Each program loads only what it needs: the console programs run on a server
# with no desktop, so neither they nor any library they load may need SDL,
# X11, Wayland or a sound system; only boardcfg reaches the host's PCI boards
# and loads libpci.
# Usage: console_links_test.sh PROGRAM PATTERN [PROGRAM PATTERN]...
# PATTERN is an extended regular expression on ldd's lines: the program must
# load a library it matches, or with a leading "!" none.
failures=0
while [ $# -ge 2 ]; do
  p=$1
  pattern=$2
  shift 2
  if ! libs=$(ldd "$p" 2>&1); then
    # a static program loads nothing
    if ! echo "$libs" | grep -q "not a dynamic executable"; then
      echo "FAIL: ldd $p: $libs"
      failures=$((failures + 1))
      continue
    fi
    libs=""
  fi
  case $pattern in
    !*)
      bad=$(echo "$libs" | grep -iE "${pattern#!}" | awk '{print $1}' | tr '\n' ' ')
      if [ -n "$bad" ]; then
        echo "FAIL: $p loads $bad"
        failures=$((failures + 1))
      fi
      ;;
    *)
      if ! echo "$libs" | grep -qiE "$pattern"; then
        echo "FAIL: $p loads nothing matching $pattern"
        failures=$((failures + 1))
      fi
      ;;
  esac
done
if [ $# -ne 0 ]; then
  echo "FAIL: a program without its pattern: $1"
  exit 1
fi
[ $failures -eq 0 ] || exit 1
echo "each program loads only what it needs"
