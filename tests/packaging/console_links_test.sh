#!/bin/sh
# The console programs run on a server with no desktop: neither they nor any
# library they load may need SDL, X11, Wayland or a sound system.
# Usage: console_links_test.sh PROGRAM...
failures=0
for p in "$@"; do
  if ! libs=$(ldd "$p" 2>&1); then
    # a static program loads nothing
    echo "$libs" | grep -q "not a dynamic executable" && continue
    echo "FAIL: ldd $p: $libs"
    failures=$((failures + 1))
    continue
  fi
  bad=$(echo "$libs" | grep -iE "libSDL|libX|libxcb|wayland|libasound|libpulse|libdbus|libdecor" | awk '{print $1}' | tr '\n' ' ')
  if [ -n "$bad" ]; then
    echo "FAIL: $p loads $bad"
    failures=$((failures + 1))
  fi
done
[ $failures -eq 0 ] || exit 1
echo "console programs load no desktop libraries"
