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
disk-twice|2|^driverdisk-install: --disk: given more than once$|--headless --disk $disk --disk $tmp/nodos
log-thrice|2|^driverdisk-install: --log: given more than once$|--headless --log a --log b --log c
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
setup-timeout-zero|2|^driverdisk-install: --setup-timeout 0: a number of seconds from 1 to 86400$|--headless --setup-timeout 0
setup-timeout-word|2|--setup-timeout soon: a number of seconds|--headless --setup-timeout soon
setup-timeout-sign|2|--setup-timeout -5: a number of seconds|--headless --setup-timeout=-5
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

# A screenshot or log that would land on a file the run uses is refused
# before the run (status 2, the reason, nothing written): a drive image, also
# read-only, a file in the distribution disk's folder or in a drive folder
# (a write into the DOS machine's disk behind its back), the key script, the
# other output. Files are compared by what they are, not by how they are
# spelt: a link, "..", a linked folder and a hard link do not get round it.
# Each case runs unattended in its own folder S, which holds: disk/ (the
# demo disk), d.img (it as a floppy image), c.img and x.img (empty floppy
# images), C/ (a drive folder with NOTE.TXT), keys, run.log, xdg/ (drive C:'s
# default folder, xdg/driverdisk/C, when no --drive C= is given), sub/, and
# links: link.png -> c.img, hard.png = c.img (a hard link), dirlink -> S,
# clink -> C, dangle.log -> C/NEW.TXT (which does not exist).
mkfs.fat -C "$tmp/d.img" 1440 >/dev/null && mcopy -s -i "$tmp/d.img" "$disk"/* ::/ || { echo "cannot make a floppy image"; exit 1; }
mkfs.fat -C "$tmp/c.img" 1440 >/dev/null || { echo "cannot make a floppy image"; exit 1; }
# name|message (grep -E, @S the case's folder)|file that must keep its bytes (or stay absent), in S|arguments
while IFS='|' read -r name pattern kept args; do
  [ -z "$name" ] && continue
  S="$tmp/shots/$name"; mkdir -p "$S/C" "$S/sub" "$S/xdg/driverdisk/C"
  cp -r "$disk" "$S/disk"; cp "$tmp/d.img" "$S/d.img"; cp "$tmp/c.img" "$S/c.img"; cp "$tmp/c.img" "$S/x.img"
  echo "the user's note" > "$S/C/NOTE.TXT"; echo Esc > "$S/keys"; echo "an older log" > "$S/run.log"
  ln -s c.img "$S/link.png"; ln "$S/c.img" "$S/hard.png"; ln -s "$S" "$S/dirlink"; ln -s C "$S/clink"; ln -s C/NEW.TXT "$S/dangle.log"
  if [ -e "$S/$kept" ]; then cp "$S/$kept" "$S/kept.orig"; fi
  # shellcheck disable=SC2086
  (cd "$S" && env XDG_DATA_HOME="$S/xdg" timeout 60 "$bin" --headless --target 'C:\DEMO' $(echo "$args" | sed "s|@S|$S|g") \
     >"$S/out" 2>"$S/err" </dev/null)
  status=$?
  pattern=$(echo "$pattern" | sed "s|@S|$S|g")
  [ "$status" -eq 2 ] || fail "status $status, expected 2: $(head -3 "$S/err")"
  grep -qE -- "$pattern" "$S/err" || fail "no /$pattern/ on stderr: $(head -3 "$S/err")"
  if [ -e "$S/kept.orig" ]; then
    cmp -s "$S/kept.orig" "$S/$kept" || fail "$kept was changed"
  else
    [ ! -e "$S/$kept" ] || fail "$kept was written"
  fi
  [ ! -e "$S/C/DEMO" ] && [ ! -e "$S/xdg/driverdisk/C/DEMO" ] || fail "the run installed"
done <<EOF
disk-image|^driverdisk-install: --screenshot @S/d.img is drive A:'s disk image @S/d.img; name another file$|d.img|--disk @S/d.img --drive C=@S/C --screenshot @S/d.img
disk-image-ro|--screenshot d.img is drive A:'s disk image @S/d.img|d.img|--disk @S/d.img:ro --drive C=@S/C --screenshot d.img
drive-image|is drive C:'s disk image|c.img|--disk @S/disk --drive C=@S/c.img --screenshot @S/c.img
drive-image-ro|is drive D:'s disk image|x.img|--disk @S/disk --drive C=@S/C --drive D=@S/x.img:ro --screenshot @S/x.img
image-by-link|--screenshot link.png is drive C:'s disk image|c.img|--disk @S/disk --drive C=@S/c.img --screenshot link.png
image-by-dotdot|is drive C:'s disk image|c.img|--disk @S/disk --drive C=c.img --screenshot @S/sub/../c.img
image-by-linked-folder|is drive C:'s disk image|c.img|--disk @S/disk --drive C=@S/c.img --screenshot @S/dirlink/c.img
image-by-hard-link|is drive C:'s disk image|c.img|--disk @S/disk --drive C=@S/c.img --screenshot hard.png
disk-folder-file|^driverdisk-install: --screenshot @S/disk/DOS/DOSINST.INF lies in drive A:'s folder @S/disk; name a file outside it$|disk/DOS/DOSINST.INF|--disk @S/disk --drive C=@S/C --screenshot @S/disk/DOS/DOSINST.INF
disk-folder-new|lies in drive A:'s folder|disk/NEW.PNG|--disk @S/disk --drive C=@S/C --screenshot @S/disk/NEW.PNG
disk-folder-spelt-otherwise|lies in drive A:'s folder|disk/DOS/DOSINST.INF|--disk @S/disk/DOS/.. --drive C=@S/C --screenshot disk/DOS/DOSINST.INF
drive-folder-new|lies in drive C:'s folder|C/SHOT.PNG|--disk @S/disk --drive C=@S/C --screenshot C/SHOT.PNG
drive-folder-by-link|lies in drive C:'s folder|C/SHOT.PNG|--disk @S/disk --drive C=@S/C --screenshot @S/clink/SHOT.PNG
drive-folder-by-dotdot|lies in drive C:'s folder|C/SHOT.PNG|--disk @S/disk --drive C=@S/C --screenshot @S/sub/../C/SHOT.PNG
default-c-folder|lies in drive C:'s folder @S/xdg/driverdisk/C|xdg/driverdisk/C/SHOT.PNG|--disk @S/disk --screenshot @S/xdg/driverdisk/C/SHOT.PNG
key-script|--screenshot keys is the key script @S/keys; name another file|keys|--disk @S/disk --drive C=@S/C --keys keys --screenshot keys
key-script-by-link|is the key script|keys|--disk @S/disk --drive C=@S/C --keys @S/dirlink/keys --screenshot keys
log|--screenshot run.log is the --log file @S/run.log; name another file|run.log|--disk @S/disk --drive C=@S/C --log run.log --screenshot run.log
log-new|is the --log file|new.log|--disk @S/disk --drive C=@S/C --log new.log --screenshot @S/sub/../new.log
log-on-image|^driverdisk-install: --log c.img is drive C:'s disk image @S/c.img; name another file$|c.img|--disk @S/disk --drive C=c.img --log c.img
log-on-disk-image-ro|--log d.img is drive A:'s disk image|d.img|--disk @S/d.img:ro --drive C=@S/C --log d.img
log-in-drive-folder|--log C/NOTE.TXT lies in drive C:'s folder|C/NOTE.TXT|--disk @S/disk --drive C=@S/C --log C/NOTE.TXT
log-by-dangling-link|--log dangle.log lies in drive C:'s folder|C/NEW.TXT|--disk @S/disk --drive C=@S/C --log dangle.log
log-by-hard-link|is drive C:'s disk image|c.img|--disk @S/disk --drive C=@S/c.img --log hard.png
log-on-key-script|--log keys is the key script|keys|--disk @S/disk --drive C=@S/C --keys keys --log keys
EOF

[ "$failures" -eq 0 ] || exit 1
echo "all install option cases passed"
