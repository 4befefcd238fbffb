#!/bin/sh
# The installer as a user runs it: the real program, headless, with key
# scripts, on temporary drives.
# Usage: e2e_test.sh INSTALL DEMO_DISK EXPANDED PNG_SAME GOLDEN_DIR
set -u
bin=$(realpath "$1"); disk=$(realpath "$2"); expanded=$(realpath "$3"); png_same=$(realpath "$4"); golden=$(realpath "$5")
. "$(dirname "$(realpath "$0")")/../support/netns.sh"
tmp=$(mktemp -d); trap 'rm -rf "$tmp"' EXIT
failures=0
fail() { echo "FAIL [$case]: $*"; failures=$((failures + 1)); }

# run CASE "KEYS" [options...]: a fresh C: in $tmp/CASE/C; sets $status and $out.
run() {
  case="$1"; keys="$2"; shift 2
  dir="$tmp/$case"; mkdir -p "$dir/C"
  printf '%s\n' "$keys" > "$dir/keys"
  used_disk="${DISK:-$disk}"
  # shellcheck disable=SC2086
  out=$(cd "$dir" && timeout 60 ${WRAP:-} "$bin" $setup_net --disk "${DISK:-$disk}" --drive "C=$dir/C" --headless --keys keys "$@" 2>"$dir/stderr")
  status=$?
}
expect_status() { [ "$status" -eq "$1" ] || fail "exit status $status, expected $1 ($(cat "$dir/stderr"))"; }
# The installed tree equals the disk's files, compressed ones expanded.
expect_installed() {
  t="$dir/C/${1:-NORV}"
  for f in BIN/SETUP.EXE DRV/BOARD.SYS UTIL/BOARDCFG.EXE; do
    cmp -s "$expanded/$f" "$t/$f" || fail "$f differs from its source"
  done
  cmp -s "$expanded/DOC/README.TXT" "$t/DOC/EN/README.TXT" || fail "README.TXT differs"
  src="$used_disk"
  cmp -s "$src/DRV/BOARD.CFG" "$t/DRV/BOARD.CFG" || fail "BOARD.CFG differs"
  cmp -s "$src/DOC/LICENSE.TXT" "$t/DOC/EN/LICENSE.TXT" || fail "LICENSE.TXT differs"
  [ "$(find "$t" -type f | wc -l)" -eq 6 ] || fail "not 6 files: $(find "$t" -type f)"
  # Dates are kept (DOS stamps have 2-second steps).
  a=$(stat -c %Y "$src/DRV/BOARD.CFG"); b=$(stat -c %Y "$t/DRV/BOARD.CFG")
  [ $((a - b)) -le 2 ] && [ $((b - a)) -le 2 ] || fail "BOARD.CFG date not kept ($a vs $b)"
}
shot() { # compare a screenshot with its reviewed golden picture
  "$png_same" "$golden/$2.png" "$dir/$1.png" || fail "screen $1 differs from golden $2"
}

# A stand-in DOS emulator: records its arguments (one a line), the settings
# file it was given and the SDL drivers, in the folder it was started in, and
# ends with $EMU_STATUS. It needs no PATH of the run's.
mkdir -p "$tmp/fakebin" "$tmp/nobin"
cat > "$tmp/fakebin/dosbox" <<'EMU'
#!/bin/sh
PATH=/usr/bin:/bin
printf '%s\n' "$@" > emu-args
[ "$1" = -conf ] && cp "$2" emu-conf
echo "video=$SDL_VIDEODRIVER audio=$SDL_AUDIODRIVER" > emu-env
exit "${EMU_STATUS:-0}"
EMU
chmod +x "$tmp/fakebin/dosbox"
emu="$tmp/fakebin/dosbox"
# expect_emulated: the emulator was asked to run SETUP.EXE from C:\NORV\BIN of
# this case's drive C:, and its settings folder is gone.
expect_emulated() {
  [ -f "$dir/emu-args" ] || { fail "the emulator was not started"; return; }
  conf=$(sed -n 2p "$dir/emu-args")
  printf -- '-conf\n%s\n-c\nmount c "%s"\n-c\nconfig -securemode\n-c\nc:\n-c\ncd \\NORV\\BIN\n-c\nSETUP.EXE\n-c\nexit\n' "$conf" "$dir/C" > "$dir/emu-want"
  diff "$dir/emu-want" "$dir/emu-args" >/dev/null || fail "emulator arguments: $(cat "$dir/emu-args")"
  grep -qx '\[autoexec\]' "$dir/emu-conf" || fail "no settings file given: $(cat "$dir/emu-conf")"
  grep -q "^mapperfile=$(dirname "$conf")/" "$dir/emu-conf" || fail "the key map is not kept in the temporary folder"
  [ ! -e "$(dirname "$conf")" ] || fail "the settings folder $(dirname "$conf") was left"
}

run esc-at-once "Esc"
expect_status 0
[ -z "$(ls "$dir/C")" ] || fail "something was written: $(ls "$dir/C")"

run fresh "shot:form F2 now:shot:copying shot:complete N" --screenshot end.png
expect_status 0
expect_installed
[ -z "$out" ] || fail "unexpected output: $out"
shot form install_form
shot copying install_progress
shot complete install_complete

mkdir -p "$tmp/exists-no/C/NORV"
run exists-no "F2 shot:question N Esc"
expect_status 0
[ -z "$(ls "$dir/C/NORV")" ] || fail "files written after N"
shot question install_overwrite

mkdir -p "$tmp/exists-yes/C/NORV"
run exists-yes "F2 Y N"
expect_status 0
expect_installed

# A source missing from the disk.
cp -r "$disk" "$tmp/disk-missing"; rm "$tmp/disk-missing/DRV/BOARD.CFG"
DISK="$tmp/disk-missing" run missing-yes "F2 Y N"
expect_status 0
[ -f "$dir/C/NORV/UTIL/BOARDCFG.EXE" ] || fail "copying did not go on after Y"
[ ! -e "$dir/C/NORV/DRV/BOARD.CFG" ] || fail "the missing file appeared"
DISK="$tmp/disk-missing" run missing-no "F2 N Esc"
expect_status 0
[ ! -e "$dir/C/NORV/UTIL/BOARDCFG.EXE" ] || fail "copying went on after N"

# Esc while the large driver is expanded: N goes on, Y stops after that file.
run abort-no "F2 now:Esc N N"
expect_status 0
expect_installed
run abort-yes "F2 now:Esc Y Esc"
expect_status 0
[ -f "$dir/C/NORV/BIN/SETUP.EXE" ] || fail "the file being copied was not finished"
[ ! -e "$dir/C/NORV/UTIL/BOARDCFG.EXE" ] || fail "copying went on after the abort"

# The typed target: upper-cased, blanks after it dropped; only the last level
# is created, with a DOS name. A word after a blank is refused, not dropped.
run typed-target 'Ctrl+End "c:\\abcdefgh.abc  " F2 N'
expect_status 0
expect_installed ABCDEFGH.ABC
run typed-target-extra 'Ctrl+End "c:\\abcdefgh.abc  extra" F2 Enter Esc'
expect_status 0
[ -z "$(ls "$dir/C")" ] || fail "created $(ls "$dir/C") for a target with a word after a blank"
for bad in 'C:\\ABCDEFGHI' 'C:\\NORV.ABCD' 'C:\\NEW\\SUB'; do
  run bad-target "Ctrl+End \"$bad\" F2 Enter Esc"
  expect_status 0
  [ -z "$(ls "$dir/C")" ] || fail "$bad: created $(ls "$dir/C")"
  rm -rf "$dir"
done
run root-target 'Ctrl+End "C:\\" F2 Y N'
expect_status 0
[ -f "$dir/C/DRV/BOARD.SYS" ] || fail "C:\\ root install missing"

# Help, scrolled and left.
run help "F1 Down PgDn End shot:help Esc Esc"
expect_status 0
shot help install_help

# Ctrl+Alt+Del in the form: Esc goes back, Enter restarts (status 3).
run reset-cancel "Ctrl+Alt+Del shot:reset Esc Esc"
expect_status 0
shot reset install_reset
run reset-enter "Ctrl+Alt+Del Enter"
expect_status 3

# Styles and adapters.
run mono-style "shot:title F2 N" h
expect_status 0
expect_installed
shot title install_title_mono_style
run ega "shot:title F2 N" --video ega
expect_status 0
expect_installed
shot title install_title_ega
run hercules "shot:title F2 N" --video mono
expect_status 0
expect_installed
shot title install_title_hercules

# A font missing from the disk: the message on stdout, status 0.
cp -r "$disk" "$tmp/disk-nofont"; rm "$tmp/disk-nofont/DOS/BIN/16X18.FNT"
DISK="$tmp/disk-nofont" run no-font "Esc"
expect_status 0
[ "$out" = "Can not open 16 X 18 font file(16X18.FNT)!" ] || fail "font message: '$out'"

# A far heap too small for saved windows: they go to WTMP files, which are gone afterwards.
cp -r "$disk" "$tmp/disk-heap"
DISK="$tmp/disk-heap" run tiny-heap "F1 Esc F2 N" --heap 60000
expect_status 0
expect_installed
[ -z "$(find "$tmp/disk-heap" "$dir" -iname 'WTMP*' | head -1)" ] || fail "save files left: $(find "$tmp/disk-heap" "$dir" -iname 'WTMP*')"

# A damaged compressed source: the message, no half-written target, no
# completion box, nothing after it copied.
cp -r "$disk" "$tmp/disk-damaged"
printf '\377\377\377\377\377\377' | dd of="$tmp/disk-damaged/DRV/BOARD.SY~" bs=1 seek=2 conv=notrunc 2>/dev/null
DISK="$tmp/disk-damaged" run damaged "F2 shot:damaged Enter Esc"
expect_status 0
[ -f "$dir/C/NORV/BIN/SETUP.EXE" ] || fail "the file before the damaged one is missing"
[ ! -e "$dir/C/NORV/DRV/BOARD.SYS" ] || fail "the damaged file's half-written target was left"
[ ! -e "$dir/C/NORV/DRV/BOARD.CFG" ] || fail "copying went on after the damaged file"
shot damaged install_damaged

# The resident display system's screen.
run resident "F2 N" --resident
expect_status 0
expect_installed

# Y at the end with --run-with: the given program gets DOSBox's arguments,
# headless with SDL's dummy drivers, and its status is the installer's.
run run-with "F2 Y" --run-with "$emu"
expect_status 0
expect_emulated
grep -qx "video=dummy audio=dummy" "$dir/emu-env" || fail "not headless: $(cat "$dir/emu-env")"
EMU_STATUS=7 run run-with-status "F2 Y" --run-with "$emu"
expect_status 7
expect_emulated
# N at the end starts nothing.
run run-with-no "F2 N" --run-with "$emu"
expect_status 0
[ ! -e "$dir/emu-args" ] || fail "the emulator was started after N"

# A --run-with program that is not there, or cannot run, is refused before
# anything is installed.
touch "$tmp/not-executable"
for cmd in "$tmp/no-such-emulator" no-such-emulator-in-path "$tmp/not-executable" "$tmp"; do
  run run-with-missing "F2 Y" --run-with "$cmd"
  expect_status 2
  grep -q -- "--run-with $cmd: no such program" "$dir/stderr" ||
    fail "no message for the missing emulator: $(cat "$dir/stderr")"
  [ -z "$(ls "$dir/C")" ] || fail "$cmd: something was written: $(ls "$dir/C")"
  rm -rf "$dir"
done

# SETUP.EXE comes from the disk and never runs as a host program, whatever
# its bytes: a script there is handed to the emulator (dosbox from PATH by
# default) or, with none, only named.
cp -r "$disk" "$tmp/disk-script"
rm "$tmp/disk-script/BIN/SETUP.EX~"
printf '#!/bin/sh\n: > "%s"\n' "$tmp/host-code-ran" > "$tmp/disk-script/BIN/SETUP.EXE"
chmod +x "$tmp/disk-script/BIN/SETUP.EXE"
sed -i 's/^BIN\\SETUP.EX~/BIN\\SETUP.EXE/' "$tmp/disk-script/DOS/DOSINST.INF"
DISK="$tmp/disk-script" WRAP="env PATH=$tmp/nobin" run script-no-emulator "F2 Y"
expect_status 1
[ ! -e "$tmp/host-code-ran" ] || fail "SETUP.EXE ran as a host program"
echo "$out" | grep -q "SETUP.EXE is at $dir/C/NORV/BIN/SETUP.EXE; it is a DOS program and no DOS emulator" ||
  fail "SETUP.EXE's place not told: $out"
echo "$out" | grep -qF "dosbox -c 'mount c \"$dir/C\"' -c 'config -securemode' -c 'c:' -c 'cd \\NORV\\BIN' -c 'SETUP.EXE'" ||
  fail "no command line to run it: $out"
[ "$(cat "$dir/C/NORV/BIN/SETUP.EXE")" = "$(cat "$tmp/disk-script/BIN/SETUP.EXE")" ] || fail "SETUP.EXE not installed"
DISK="$tmp/disk-script" WRAP="env PATH=$tmp/fakebin" run script-default-emulator "F2 Y"
expect_status 0
[ ! -e "$tmp/host-code-ran" ] || fail "SETUP.EXE ran as a host program"
expect_emulated

# A final screenshot that cannot be written (its rename, the run's last,
# fails: injected) does not cancel the SETUP.EXE the user said Y to, and the
# status says what failed; no half picture is left.
# (The leak check of a sanitized build cannot run under a tracer.)
untraced_leaks="env ASAN_OPTIONS=${ASAN_OPTIONS:+$ASAN_OPTIONS:}detect_leaks=0"
WRAP="strace -f -qq -o $tmp/renames -e trace=rename $untraced_leaks" run shot-renames "F2 Y" --screenshot end.png --run-with "$emu"
expect_status 0
last=$(grep -c 'rename(' "$tmp/renames")
WRAP="strace -f -qq -o /dev/null -e trace=rename -e inject=rename:error=ENOSPC:when=$last $untraced_leaks" \
  run shot-unwritten "F2 Y" --screenshot end.png --run-with "$emu"
expect_status 1
expect_emulated
grep -q "^driverdisk-install: screenshot: cannot write end.png: No space left on device" "$dir/stderr" || fail "no message: $(cat "$dir/stderr")"
[ -z "$(find "$dir" -maxdepth 1 -name 'end.png*')" ] || fail "a picture was left: $(ls "$dir")"
expect_installed

# What the user keeps when the target, the disk or the list is not what the
# installer hoped for.

# "C:" alone names C:'s current directory, not the disk's.
cp -r "$disk" "$tmp/disk-bare"
DISK="$tmp/disk-bare" run bare-drive 'Home Ctrl+End "C:" F2 Y N'
expect_status 0
expect_installed .
diff -r "$disk" "$tmp/disk-bare" >/dev/null || fail "the disk was changed"

# The disk itself as the target: a file that is its own source keeps its bytes.
cp -r "$disk" "$tmp/disk-self"
DISK="$tmp/disk-self" run disk-target 'Home Ctrl+End "A:\\" F2 Y N'
expect_status 0
cmp -s "$disk/DRV/BOARD.CFG" "$tmp/disk-self/DRV/BOARD.CFG" || fail "BOARD.CFG copied onto itself was harmed"
cmp -s "$expanded/BIN/SETUP.EXE" "$tmp/disk-self/BIN/SETUP.EXE" || fail "SETUP.EXE not expanded onto the disk"

# A full disk (a file size limit): the write message, no partial target, no
# completion box, and the older driver already in the target kept whole.
mkdir -p "$tmp/full-disk/C/NORV/DRV"; printf 'old driver' > "$tmp/full-disk/C/NORV/DRV/BOARD.SYS"
( trap '' XFSZ; ulimit -f 64; run full-disk "F2 Y Enter Esc"; echo "$status" > "$dir/status" )
case=full-disk; dir="$tmp/full-disk"; status=$(cat "$dir/status")
expect_status 0
t="$dir/C/NORV"
[ ! -e "$t/BIN/SETUP.EXE" ] || cmp -s "$expanded/BIN/SETUP.EXE" "$t/BIN/SETUP.EXE" || fail "SETUP.EXE cut short"
[ "$(cat "$t/DRV/BOARD.SYS")" = "old driver" ] || fail "the older BOARD.SYS was not kept whole"
[ -z "$(find "$dir/C" -name '*.$$$')" ] || fail "a temporary file was left"
[ ! -e "$t/UTIL/BOARDCFG.EXE" ] || fail "copying went on after the full disk"

# Ctrl+Alt+Del and Enter in the middle of a copy restarts the machine: the
# existing target keeps its old bytes or holds the whole new ones, and the
# copy under way leaves no temporary file.
mkdir -p "$tmp/restart-copy/C/NORV/BIN"; printf 'old setup' > "$tmp/restart-copy/C/NORV/BIN/SETUP.EXE"
run restart-copy "F2 Y now:Ctrl+Alt+Del Enter"
expect_status 3
t="$dir/C/NORV/BIN/SETUP.EXE"
[ "$(cat "$t")" = "old setup" ] || cmp -s "$expanded/BIN/SETUP.EXE" "$t" || fail "SETUP.EXE neither old nor new"
[ -z "$(find "$dir/C" -name '*.$$$')" ] || fail "a temporary file was left: $(find "$dir/C" -name '*.$$$')"

# A target marked read-only (no write permission) is not replaced: the
# copy's error box, the old file whole with its mode, no temporary file,
# nothing copied after it.
mkdir -p "$tmp/read-only/C/NORV/DRV"; printf 'old driver' > "$tmp/read-only/C/NORV/DRV/BOARD.SYS"
chmod 444 "$tmp/read-only/C/NORV/DRV/BOARD.SYS"
run read-only "F2 Y Enter Esc"
expect_status 0
t="$dir/C/NORV/DRV/BOARD.SYS"
[ "$(cat "$t")" = "old driver" ] || fail "the read-only BOARD.SYS was replaced"
[ "$(stat -c %a "$t")" = 444 ] || fail "its mode changed to $(stat -c %a "$t")"
[ -z "$(find "$dir/C" -name '*.$$$')" ] || fail "a temporary file was left: $(find "$dir/C" -name '*.$$$')"
[ ! -e "$dir/C/NORV/UTIL/BOARDCFG.EXE" ] || fail "copying went on after the refused file"

# A stray byte after a compressed file's last record ends it normally.
cp -r "$disk" "$tmp/disk-stray"; printf 'x' >> "$tmp/disk-stray/DRV/BOARD.SY~"
DISK="$tmp/disk-stray" run stray-byte "F2 N"
expect_status 0
cmp -s "$expanded/DRV/BOARD.SYS" "$dir/C/NORV/DRV/BOARD.SYS" || fail "BOARD.SYS not expanded whole"

# A FIFO as the list does not block: it is not found.
cp -r "$disk" "$tmp/disk-fifo"; rm "$tmp/disk-fifo/DOS/DOSINST.INF"; mkfifo "$tmp/disk-fifo/DOS/DOSINST.INF"
DISK="$tmp/disk-fifo" run fifo-list "F2 Enter Esc"
expect_status 0
[ -z "$(find "$dir/C" -type f)" ] || fail "files copied without a list"

# A list saved with bare LF line ends installs every entry.
cp -r "$disk" "$tmp/disk-lf"; tr -d '\r' < "$disk/DOS/DOSINST.INF" > "$tmp/disk-lf/DOS/DOSINST.INF"
DISK="$tmp/disk-lf" run lf-list "F2 N"
expect_status 0
expect_installed

# New target names follow the DOS rules: a final dot is no extension; a
# second dot or a forbidden character is a directory error.
run dos-name-dot 'Home Ctrl+End "C:\\NORV." F2 N'
expect_status 0
expect_installed
for bad in 'C:\\A.B.C' 'C:\\A+B'; do
  run bad-dos-name "Home Ctrl+End \"$bad\" F2 Enter Esc"
  expect_status 0
  [ -z "$(ls "$dir/C")" ] || fail "$bad: created $(ls "$dir/C")"
  rm -rf "$dir"
done

# A FIFO as a source is a missing source: asked about, skipped on Y, no hang.
cp -r "$disk" "$tmp/disk-fifo-src"; rm "$tmp/disk-fifo-src/DRV/BOARD.CFG"; mkfifo "$tmp/disk-fifo-src/DRV/BOARD.CFG"
DISK="$tmp/disk-fifo-src" run fifo-source "F2 Y N"
expect_status 0
[ -f "$dir/C/NORV/UTIL/BOARDCFG.EXE" ] || fail "copying did not go on after the FIFO"
[ ! -e "$dir/C/NORV/DRV/BOARD.CFG" ] || fail "something was made of the FIFO"

# What stands at a target's place in the target folder decides nothing
# outside it: a link leading nowhere, a link to a file outside, a folder.
mkdir -p "$tmp/outside"; printf 'mine' > "$tmp/outside/KEEP.CFG"
for kind in dangling outside folder; do
  d="$tmp/target-$kind/C/NORV/DRV"; mkdir -p "$d"
  case $kind in
    dangling) ln -s "$tmp/outside/NEW.CFG" "$d/BOARD.CFG" ;;
    outside) ln -s "$tmp/outside/KEEP.CFG" "$d/BOARD.CFG" ;;
    folder) mkdir "$d/BOARD.CFG"; printf 'inner' > "$d/BOARD.CFG/FILE" ;;
  esac
  run "target-$kind" "F2 Y Enter Esc"
  expect_status 0
  [ ! -e "$tmp/outside/NEW.CFG" ] || fail "a file was made outside C:"
  [ "$(cat "$tmp/outside/KEEP.CFG")" = "mine" ] || fail "the file outside C: was changed"
  [ "$kind" != folder ] || [ "$(cat "$d/BOARD.CFG/FILE")" = "inner" ] || fail "the folder's file was changed"
  [ ! -e "$dir/C/NORV/UTIL/BOARDCFG.EXE" ] || fail "copying went on after the refused target"
  [ -z "$(find "$dir/C" -name '*.$$$')" ] || fail "a temporary file was left"
done

# A fault option that cannot be read is refused before anything starts.
run bad-fault-option "Esc" --fail-dos write:x:disk_full
expect_status 2
[ -z "$(ls "$dir/C")" ] || fail "something was written"

[ "$failures" -eq 0 ] && echo "all installer runs as expected"
exit $((failures > 0))
