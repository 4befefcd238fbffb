#!/bin/sh
# The installer with FAT disk images as drives: the demo disk as a floppy
# image made and filled by mtools, installed into hard-disk and floppy
# images; dosfstools and mtools judge what was written.
# Usage: image_test.sh INSTALL DEMO_DISK EXPANDED
set -u
. "$(dirname "$0")/../support/disk_images.sh"
bin=$(realpath "$1"); disk=$(realpath "$2"); expanded=$(realpath "$3")
tmp=$(mktemp -d); trap 'rm -rf "$tmp"' EXIT
failures=0
fail() { echo "FAIL [$case]: $*"; failures=$((failures + 1)); }
cd "$tmp" || exit 1

# run CASE "KEYS" options...: sets $status; stderr in CASE.err.
run() {
  case="$1"; printf '%s\n' "$2" > "$1.keys"; shift 2
  timeout 60 "$bin" --headless --keys "$case.keys" "$@" >"$case.out" 2>"$case.err"
  status=$?
}
clean() { fsck.fat -n "$1" >"$case.fsck" 2>&1 || fail "fsck.fat finds faults in $1: $(tail -5 "$case.fsck")"; }

make_floppy_of "$disk" a.img
cp a.img a.orig

# A 32 MB hard disk: an MBR with one FAT16 partition (type 06h) from sector
# 2048, as fdisk would lay it out.
make_hard_disk c.img
partition_clean() {
  dd if=c.img of=part.img bs=512 skip=2048 2>/dev/null
  clean part.img
}

run floppy-to-hard-disk "F2 N" --disk a.img --drive C=c.img
[ "$status" -eq 0 ] || fail "exit status $status: $(cat "$case.err")"
grep -qx "driverdisk-install: installed into $tmp/c.img:\\\\NORV" "$case.err" || fail "target not named: $(cat "$case.err")"
partition_clean
while read -r name src; do
  rm -f got; mcopy -n -i "c.img@@1M" "::/NORV/$name" got 2>/dev/null || { fail "mcopy cannot read $name"; continue; }
  cmp -s "$src" got || fail "$name differs from $src"
done <<EOF
BIN/SETUP.EXE $expanded/BIN/SETUP.EXE
DRV/BOARD.SYS $expanded/DRV/BOARD.SYS
UTIL/BOARDCFG.EXE $expanded/UTIL/BOARDCFG.EXE
DOC/EN/README.TXT $expanded/DOC/README.TXT
DRV/BOARD.CFG $disk/DRV/BOARD.CFG
DOC/EN/LICENSE.TXT $disk/DOC/LICENSE.TXT
EOF
[ "$(mdir -/ -b -i "c.img@@1M" ::/NORV | grep -vc '/$')" -eq 6 ] || fail "not 6 files: $(mdir -/ -b -i "c.img@@1M" ::/NORV)"
cmp -s a.img a.orig || fail "the distribution image was written"

# Another installer reads the same distribution image meanwhile (its shared
# lock held by this shell through flock): this one reads it too, and installs.
mkfs.fat -C shared.img 1440 >/dev/null
exec 9<a.img
flock -s -n 9 || fail "cannot take a shared lock"
run shared-disk "F2 N" --disk a.img --drive C=shared.img
exec 9<&-
[ "$status" -eq 0 ] || fail "exit status $status: $(cat "$case.err")"
grep -q "installed into" "$case.err" || fail "no installation: $(cat "$case.err")"
clean shared.img
mtype -i shared.img ::/NORV/DRV/BOARD.CFG | cmp -s - "$disk/DRV/BOARD.CFG" || fail "BOARD.CFG differs"
cmp -s a.img a.orig || fail "the distribution image was written"

# A far heap too small for saved windows: their save files go to the
# current directory, A:\, and are deleted again; the distribution image is
# left byte for byte as it was, with no journal.
mkfs.fat -C heap.img 1440 >/dev/null
run tiny-heap "F1 Esc F2 N" --disk a.img --drive C=heap.img --heap 20000
[ "$status" -eq 0 ] || fail "exit status $status: $(cat "$case.err")"
grep -q "installed into" "$case.err" || fail "no installation: $(cat "$case.err")"
clean heap.img
cmp -s a.img a.orig || fail "the distribution image was written: $(cmp -l a.img a.orig | wc -l) bytes"
[ ! -e a.img-journal ] || fail "a journal was left beside the distribution image"

# Ctrl+Alt+Del and Enter in the middle of a copy into an image restarts the
# machine: the target keeps its old bytes or holds the new ones, and the
# copy under way leaves no temporary file in the image.
mkfs.fat -C restart.img 1440 >/dev/null
printf 'old setup' > old-setup
mmd -i restart.img ::/NORV ::/NORV/BIN && mcopy -i restart.img old-setup ::/NORV/BIN/SETUP.EXE
run restart-copy "F2 Y now:Ctrl+Alt+Del Enter" --disk a.img --drive C=restart.img
[ "$status" -eq 3 ] || fail "exit status $status, expected 3: $(cat "$case.err")"
clean restart.img
mdir -/ -b -i restart.img :: | grep -q '\$\$\$' && fail "a temporary file was left: $(mdir -/ -b -i restart.img ::)"
mtype -i restart.img ::/NORV/BIN/SETUP.EXE > got-setup
cmp -s got-setup old-setup || cmp -s got-setup "$expanded/BIN/SETUP.EXE" || fail "SETUP.EXE neither old nor new"

# A read-only image: the installer's own message, not one byte changed.
mkfs.fat -C ro.img 1440 >/dev/null; cp ro.img ro.orig
run read-only "F2 shot:ro Enter Esc" --disk a.img:ro --drive C=ro.img:ro
[ "$status" -eq 0 ] || fail "exit status $status: $(cat "$case.err")"
cmp -s ro.img ro.orig || fail "the read-only image changed"
grep -q "installed into" "$case.err" && fail "claims an installation"
grep -q "write-protected" "$case.err" && fail "says why a disk the user made read-only is"
# The same image without :ro, but with no write bit, or cut short after its
# last used cluster: write-protected too, and the first change refused says why.
cp ro.orig nobits.img; chmod 444 nobits.img
run no-write-bits "F2 shot:ro Enter Esc" --disk a.img --drive C=nobits.img
grep -q "drive C: .*nobits.img: the file or its folder is read-only, so it is write-protected" "$case.err" ||
  fail "does not say why: $(cat "$case.err")"
cmp -s nobits.img ro.orig || fail "the image changed"
head -c 1000000 ro.orig >short.img; cp short.img short.orig
run cut-short "F2 shot:ro Enter Esc" --disk a.img --drive C=short.img
grep -q "drive C: .*short.img: the image is shorter than its file system.*so it is write-protected" "$case.err" ||
  fail "does not say why: $(cat "$case.err")"
cmp -s short.img short.orig || fail "the image changed"

# A full disk: the write message, no partial file, a consistent image.
mkfs.fat -C small.img 160 >/dev/null
run disk-full "F2 Enter Esc" --disk a.img --drive C=small.img
[ "$status" -eq 0 ] || fail "exit status $status: $(cat "$case.err")"
clean small.img
mdir -/ -b -i small.img :: | grep -q '\$\$\$' && fail "a temporary file was left"
grep -q "installed into" "$case.err" && fail "claims an installation"
cmp -s a.img a.orig || fail "the distribution image was written"

# The host disk fills while the changes are put into the image at the end
# of the installation (a file size limit stands in): the installer's own box
# says so instead of "Installation complete" (Enter closes it), then status 1
# and a message, the image as it was, no journal left.
mkfs.fat -C host.img 1440 >/dev/null; cp host.img host.orig
( trap '' XFSZ; ulimit -f 100; run host-full "F2 Enter" --disk a.img --drive C=host.img; echo "$status" > host-full.status )
case=host-full; status=$(cat host-full.status)
[ "$status" -eq 1 ] || fail "exit status $status, expected 1: $(cat "$case.err")"
grep -q "left as it was" "$case.err" || fail "no message: $(cat "$case.err")"
grep -q "installed into" "$case.err" && fail "claims an installation"
cmp -s host.img host.orig || fail "the image changed"
[ ! -e host.img-journal ] || fail "the journal was left"
# Unattended, the box's text ends the run (status 8) and says what failed.
( trap '' XFSZ; ulimit -f 100; run host-full-unattended "" --disk a.img --drive C=host.img --target 'C:\NORV'
  echo "$status" > host-full.status )
case=host-full-unattended; status=$(cat host-full.status)
[ "$status" -eq 8 ] || fail "exit status $status, expected 8: $(cat "$case.err")"
grep -q "Can not write the target disk" "$case.err" || fail "the box's text is not on stderr: $(cat "$case.err")"
cmp -s host.img host.orig || fail "the image changed"
[ ! -e host.img-journal ] || fail "the journal was left"

# A typed path that names some other file is refused before anything runs
# and the file is left alone.
echo "the user's notes" > notes.txt; cp notes.txt notes.orig
run not-an-image "F2 N" --disk a.img --drive C=notes.txt
[ "$status" -eq 2 ] || fail "exit status $status, expected 2"
grep -q "notes.txt" "$case.err" || fail "the file is not named: $(cat "$case.err")"
cmp -s notes.txt notes.orig || fail "the file was changed"
[ "$(ls notes.txt*)" = notes.txt ] || fail "files were made beside it: $(ls notes.txt*)"

# A device typed as a drive (a slip for an image name) is never opened for
# writing: refused before the run, nothing made beside it.
run device "F2 N" --disk a.img --drive C=/dev/null
[ "$status" -eq 2 ] || fail "exit status $status, expected 2"
grep -q "/dev/null" "$case.err" || fail "the device is not named: $(cat "$case.err")"
[ ! -e /dev/null-journal ] || fail "a journal was made beside the device"

# Another run holds the target image: one that is changing it (the
# writer's lock) refuses this run before it starts; one that only reads it
# lets it start, and the first change is refused. Either way the image and
# the other run are named, and nothing is written.
mkfs.fat -C busy.img 1440 >/dev/null; cp busy.img busy.orig
exec 9<busy.img
flock -x -n 9 || fail "cannot take the writer's lock"
run busy-writer "F2 N" --disk a.img --drive C=busy.img
exec 9<&-
[ "$status" -eq 2 ] || fail "exit status $status, expected 2"
grep -q "busy.img: another run is changing it" "$case.err" || fail "no reason given: $(cat "$case.err")"
exec 9<busy.img
flock -s -n 9 || fail "cannot take a shared lock"
run busy-reader "F2 N" --disk a.img --drive C=busy.img
exec 9<&-
[ "$status" -ne 0 ] || fail "exit status 0"
grep -q "busy.img: another run is using it" "$case.err" || fail "no reason given: $(cat "$case.err")"
cmp -s busy.img busy.orig || fail "the image was written"
[ ! -e busy.img-journal ] || fail "a journal was left"

# The distribution image given again through a hard link as C: is the
# same disk at both letters, as under one name.
cp a.orig linked.img; ln -f linked.img link.img
run hard-link "F2 N" --disk linked.img --drive C=link.img
[ "$status" -eq 0 ] || fail "exit status $status: $(cat "$case.err")"
mtype -i linked.img ::/NORV/DRV/BOARD.CFG | cmp -s - "$disk/DRV/BOARD.CFG" || fail "BOARD.CFG differs"

# A run killed with its changes half in a floppy image leaves its journal;
# then another floppy image is moved or copied to that name. The journal
# never rolls back the other image: both stay as they are, and the run is
# refused with the journal named.
mkfs.fat -C other.img 1440 >/dev/null; head -c 300000 /dev/urandom >other.bin; mcopy -i other.img other.bin ::/OTHER.BIN
for how in mv cp; do
  mkfs.fat -C t.img 1440 >/dev/null 2>&1 || cp busy.orig t.img
  rm -f t.img-journal
  DRIVERDISK_TEST_IMAGE_FAULT=3:kill timeout 60 "$bin" --headless --keys busy-reader.keys --disk a.img --drive C=t.img \
    >/dev/null 2>&1
  case="replaced-$how"
  [ -e t.img-journal ] || { fail "the killed run left no journal"; continue; }
  cp t.img-journal journal.orig
  if [ "$how" = mv ]; then cp other.img moved.img; mv moved.img t.img; else cp other.img t.img; fi
  for drive in "--disk a.img --drive C=t.img" "--disk t.img"; do
    # shellcheck disable=SC2086
    run "replaced-$how" "F2 N" $drive
    [ "$status" -eq 2 ] || fail "$drive: exit status $status, expected 2"
    grep -q "t.img-journal .*left alone" "$case.err" || fail "$drive: the journal is not named: $(cat "$case.err")"
    [ "$(wc -l <"$case.err")" -eq 1 ] || fail "$drive: more than one line: $(cat "$case.err")"
    cmp -s t.img other.img || fail "$drive: the other image was changed"
    cmp -s t.img-journal journal.orig || fail "$drive: the journal was changed"
  done
done

[ "$failures" -eq 0 ] || exit 1
echo "all image cases passed"
