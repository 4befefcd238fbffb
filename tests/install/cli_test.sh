#!/bin/sh
# The installer's host side as a shell user meets it: options, exit statuses,
# the refusals that come before any window or drive is touched, and the line
# that says where the files went.
# Usage: cli_test.sh INSTALL DEMO_DISK
set -u
bin=$(realpath "$1"); disk=$(realpath "$2")
tmp=$(mktemp -d); trap 'rm -rf "$tmp"' EXIT
failures=0
fail() { echo "FAIL [$name]: $*"; failures=$((failures + 1)); }

# No display at all, and the default drive C: kept inside the scratch folder
# so that a refusal can be seen to create nothing.
nodisplay() { env -u DISPLAY -u WAYLAND_DISPLAY -u SDL_VIDEODRIVER XDG_DATA_HOME="$tmp/xdg" "$@"; }

mkdir -p "$tmp/nodos" "$tmp/emptydos/DOS" "$tmp/listonly/DOS"
cp "$disk/DOS/DOSINST.INF" "$tmp/listonly/DOS/"
mkdir -p "$tmp/shot-is-dir.png"

# name|expected status|stdout or stderr pattern (grep -E)|arguments...
# Every case runs without a display, so none of them may wait for a window.
while IFS='|' read -r name want pattern args; do
  [ -z "$name" ] && continue
  rm -rf "$tmp/xdg"
  # shellcheck disable=SC2086
  (cd "$tmp" && nodisplay timeout 20 "$bin" $args >"$tmp/out" 2>"$tmp/err" </dev/null)
  status=$?
  [ "$status" -eq "$want" ] || fail "status $status, expected $want: $(head -3 "$tmp/err")"
  cat "$tmp/out" "$tmp/err" | grep -qE -- "$pattern" || fail "no /$pattern/ in: $(cat "$tmp/out" "$tmp/err" | head -5)"
  if [ "$want" -ne 0 ] && [ -e "$tmp/xdg" ]; then fail "a refused run made drive C: ($tmp/xdg)"; fi
done <<EOF
help|0|^usage: driverdisk-install .*--disk DIR|--help
help-short|0|Exit status: 0 done|-h
help-wins|0|--keys FILE|--bogus --help
version|0|^driverdisk-install [0-9]+\.[0-9]+\.[0-9]+$|--version
unknown|2|^driverdisk-install: unknown option --bogus$|--bogus
unknown-after-good|2|unknown option --dsik|--headless --dsik $disk
unknown-short|2|^driverdisk-install: unknown option -x$|--headless -x
disk-twice|2|--disk: At Most 1|--headless --disk $disk --disk $tmp/nodos
no-value|2|--disk needs a value|--disk
bad-scale|2|--scale 0: a whole factor|--scale 0
bad-heap|2|--heap lots|--heap lots
bad-video|2|--video cga: use vga|--video cga
keys-need-headless|2|--keys needs --headless|--keys k
no-display|1|^driverdisk-install: no display: use --headless$|
no-display-with-options|1|^driverdisk-install: no display: use --headless$|--disk $disk h
drive-then-style|1|^driverdisk-install: no display: use --headless$|--drive D=$tmp/nodos h
drives-then-style|1|^driverdisk-install: no display: use --headless$|--drive D=$tmp/nodos --drive E=$tmp/nodos h
fail-dos-then-style|1|^driverdisk-install: no display: use --headless$|--fail-dos write:3:disk_full h
not-a-disk|2|has no DOS folder|--headless --disk $tmp/nodos
empty-dos-folder|2|neither DOSINST.INF nor the fonts|--headless --disk $tmp/emptydos
missing-disk|2|--disk: |--headless --disk $tmp/none
shot-no-folder|2|--screenshot $tmp/none/x.png: no folder|--headless --screenshot $tmp/none/x.png
shot-is-folder|2|not a regular file|--headless --screenshot $tmp/shot-is-dir.png
run-with-missing|2|^driverdisk-install: --run-with /nonexistent: no such program|--headless --run-with /nonexistent
run-with-folder|2|--run-with $tmp: no such program|--headless --run-with $tmp
setup-both|2|--run-setup and --no-setup: give one|--headless --run-setup --no-setup
target-no-value|2|--target needs a value|--headless --target
target-too-long|2|--target C:.ABCDEFGH.ABCDEFGH.ABCDEFGH.A: a path of 1 to 28 characters|--headless --target C:\\ABCDEFGH\\ABCDEFGH\\ABCDEFGH\\A
log-no-folder|2|--log $tmp/none/run.log: No such file or directory|--headless --log $tmp/none/run.log
EOF

# An empty --disk (an unset variable, say) must not fall back on the demo disk.
name=empty-disk
rm -rf "$tmp/xdg"
(cd "$tmp" && nodisplay timeout 20 "$bin" --headless --disk "" >"$tmp/out" 2>"$tmp/err" </dev/null)
status=$?
[ "$status" -eq 2 ] || fail "status $status, expected 2: $(cat "$tmp/err")"
grep -q -- "--disk: " "$tmp/err" || fail "no message: $(cat "$tmp/err")"
[ -e "$tmp/xdg" ] && fail "a refused run made drive C:"

echo Esc > "$tmp/esc"
# A disk with the list but no fonts is the installer's own business: its
# message on standard output, as under DOS.
name=fonts-missing
out=$(cd "$tmp" && nodisplay timeout 20 "$bin" --headless --keys "$tmp/esc" --disk "$tmp/listonly" --drive "C=$tmp" 2>/dev/null); status=$?
[ "$status" -eq 0 ] || fail "status $status"
echo "$out" | grep -q "8X16.FNT" || fail "no font message: $out"

# After "--" everything goes to the DOS program, "--" options too.
name=after-dashes
mkdir -p "$tmp/C1"; echo Esc > "$tmp/esc"
(cd "$tmp" && timeout 20 "$bin" --disk "$disk" --drive "C=$tmp/C1" --headless --keys esc -- --not-mine >/dev/null 2>"$tmp/err")
status=$?
[ "$status" -eq 0 ] || fail "status $status: $(cat "$tmp/err")"
grep -q "installed into" "$tmp/err" && fail "claims an installation after Esc"

# A completed installation names its host folder, and the screenshot taken
# at the end is the last graphics screen, not the black text screen after it.
name=installed-into
mkdir -p "$tmp/C2"; echo "F2 N" > "$tmp/install"
(cd "$tmp" && timeout 60 "$bin" --disk "$disk" --drive "C=$tmp/C2" --headless --keys install --screenshot end.png >/dev/null 2>"$tmp/err")
status=$?
[ "$status" -eq 0 ] || fail "status $status: $(cat "$tmp/err")"
grep -qx "driverdisk-install: installed into $tmp/C2/NORV" "$tmp/err" || fail "no host folder named: $(cat "$tmp/err")"
[ -s "$tmp/end.png" ] || fail "no screenshot"

[ "$failures" -eq 0 ] || exit 1
echo "all install option cases passed"
