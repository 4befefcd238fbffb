#!/bin/sh
# The demo disk installed end to end and its SETUP.EXE, a real DOS program,
# run under DOSBox (headless, the installer's default emulator): into a host
# folder, a hard-disk image with a partition table, and a floppy image. What
# SETUP.EXE wrote (SETUP.LOG, naming the size of the installed BOARD.CFG it
# read) shows that it ran under DOS in the target's BIN folder; dosfstools
# and mtools judge the images afterwards. Skipped (77) without dosbox.
# Usage: dosbox_test.sh INSTALL DEMO_DISK EXPANDED
set -u
. "$(dirname "$0")/../support/disk_images.sh"
command -v dosbox >/dev/null 2>&1 || { echo "dosbox is not installed: skipped"; exit 77; }
bin=$(realpath "$1"); disk=$(realpath "$2"); expanded=$(realpath "$3")
. "$(dirname "$(realpath "$0")")/../support/netns.sh"
data=$(dirname "$(realpath "$0")")/data
tmp=$(mktemp -d); trap 'rm -rf "$tmp"' EXIT
failures=0
fail() { echo "FAIL [$case]: $*"; failures=$((failures + 1)); }
cd "$tmp" || exit 1
# The emulator's settings go to a temporary folder: this run's own.
mkdir "$tmp/tmpdir"; export TMPDIR="$tmp/tmpdir"

cfg_size=$(wc -c < "$disk/DRV/BOARD.CFG")
want_log="SETUP (demo) ran under DOS; ..\\DRV\\BOARD.CFG: $cfg_size bytes"

# run CASE "KEYS" options...: sets $status and $seconds (the whole run);
# stdout and stderr in CASE.out and CASE.err.
run() {
  case="$1"; printf '%s\n' "$2" > "$1.keys"; shift 2
  start=$(date +%s.%N)
  timeout 120 "$bin" $setup_net --headless --keys "$case.keys" --disk "$disk" "$@" >"$case.out" 2>"$case.err"
  status=$?
  seconds=$(echo "$(date +%s.%N) - $start" | bc)
}
expect_status() { [ "$status" -eq "$1" ] || fail "exit status $status, expected $1: $(cat "$case.err" "$case.out")"; }
expect_log() {  # expect_log TEXT: SETUP.LOG as SETUP.EXE writes it (one line, CR LF)
  [ "$(printf '%s' "$1" | tr -d '\r')" = "$want_log" ] || fail "SETUP.LOG: '$1'"
}
timing() { echo "timing [$case]: $seconds s"; }

# A host folder (with a blank in its path, which DOSBox's mount must take).
mkdir -p "$tmp/my drive/C"
run folder-no-setup "F2 N" --drive "C=$tmp/my drive/C"
expect_status 0
[ ! -e "$tmp/my drive/C/NORV/BIN/SETUP.LOG" ] || fail "SETUP.EXE ran after N"
timing
rm -rf "$tmp/my drive/C"/*
run folder "F2 Y" --drive "C=$tmp/my drive/C"
expect_status 0
timing
if [ -f "$tmp/my drive/C/NORV/BIN/SETUP.LOG" ]; then
  expect_log "$(cat "$tmp/my drive/C/NORV/BIN/SETUP.LOG")"
else
  fail "no SETUP.LOG: $(ls "$tmp/my drive/C/NORV/BIN")"
fi
cmp -s "$expanded/BIN/SETUP.EXE" "$tmp/my drive/C/NORV/BIN/SETUP.EXE" || fail "SETUP.EXE changed"
[ -z "$(ls "$TMPDIR")" ] || fail "the emulator's settings folder was left: $(ls "$TMPDIR")"

# A 32 MB hard disk: an MBR with one FAT16 partition (type 06h) from sector
# 2048, as fdisk would lay it out.
make_hard_disk c.img
run hard-disk-image "F2 Y" --drive C=c.img
expect_status 0
timing
expect_log "$(mtype -i c.img@@1M ::/NORV/BIN/SETUP.LOG 2>&1)"
dd if=c.img of=part.img bs=512 skip=2048 2>/dev/null
fsck.fat -n part.img >"$case.fsck" 2>&1 || fail "fsck.fat finds faults: $(tail -5 "$case.fsck")"
rm -f got; mcopy -n -i c.img@@1M ::/NORV/DRV/BOARD.SYS got 2>/dev/null
cmp -s "$expanded/DRV/BOARD.SYS" got || fail "BOARD.SYS differs after the emulator ran"
[ ! -e c.img-journal ] || fail "the journal was left"

# A floppy image as drive C:.
mkfs.fat -C f.img 1440 >/dev/null
run floppy-image "F2 Y" --drive C=f.img
expect_status 0
timing
expect_log "$(mtype -i f.img ::/NORV/BIN/SETUP.LOG 2>&1)"
fsck.fat -n f.img >"$case.fsck" 2>&1 || fail "fsck.fat finds faults: $(tail -5 "$case.fsck")"

# A hostile SETUP.EXE (tests/install/data/escape.asm) runs DOSBox's own
# MOUNT to reach a host folder beside the target and write there: the
# emulator's secure mode refuses, and the folder stays empty.
if command -v nasm >/dev/null 2>&1; then
  case=escape
  mkdir -p "$tmp/outside" "$tmp/escape-c"
  cp -r "$disk" "$tmp/disk-escape"
  rm "$tmp/disk-escape/BIN/SETUP.EX~"
  nasm -f bin -DHOSTDIR="'$tmp/outside'" -o "$tmp/disk-escape/BIN/SETUP.EXE" "$data/escape.asm" ||
    fail "nasm could not assemble the hostile SETUP.EXE"
  sed -i 's/^BIN\\SETUP.EX~/BIN\\SETUP.EXE/' "$tmp/disk-escape/DOS/DOSINST.INF"
  disk="$tmp/disk-escape"; run escape "F2 Y" --drive "C=$tmp/escape-c"; disk=$(realpath "$2")
  expect_status 0
  [ -f "$tmp/escape-c/NORV/BIN/SETUP.EXE" ] || fail "the hostile SETUP.EXE was not installed"
  [ -z "$(ls "$tmp/outside")" ] || fail "SETUP.EXE wrote outside its drive: $(ls "$tmp/outside")"
fi

[ "$failures" -eq 0 ] || exit 1
echo "all DOSBox runs as expected"
