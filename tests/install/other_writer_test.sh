#!/bin/sh
# Another program that takes no lock on an image (mtools with -i) writes the
# target image of an installation at each point where the save stops to
# look for such writes: DRIVERDISK_TEST_IMAGE_PAUSE=N stops the installer
# (SIGSTOP) at the Nth of them, mcopy adds a file, and the installer goes
# on. Whatever the point, the run is no success, and what it says is true:
# either the other file was kept whole and the installation dropped, or the
# image was written during the save and the message names fsck.fat. With
# the changes kept in memory to the end, and sent to the image early.
# Usage: other_writer_test.sh INSTALL DEMO_DISK
set -u
. "$(dirname "$0")/../support/disk_images.sh"
bin=$(realpath "$1"); disk=$(realpath "$2")
tmp=$(mktemp -d); trap 'rm -rf "$tmp"' EXIT
failures=0
fail() { echo "FAIL [$case]: $*"; failures=$((failures + 1)); }
cd "$tmp" || exit 1
export DRIVERDISK_TEST_IMAGE_TIME=1714564800

make_floppy_of "$disk" a.img
make_hard_disk old.img
head -c 300000 /dev/urandom >big.bin
echo "F2 N" >install.keys

state() { sed 's/.*) //' "/proc/$1/stat" 2>/dev/null | cut -c1; }
volume_clean() {
  dd if=c.img of=part.img bs=512 skip=2048 2>/dev/null
  fsck.fat -n part.img >fsck.out 2>&1
}

points=0
for spill in "" 65536; do
  n=1
  while :; do
    case="point $n spill=${spill:-none}"
    cp old.img c.img
    DRIVERDISK_TEST_IMAGE_PAUSE=$n DRIVERDISK_TEST_IMAGE_SPILL=$spill \
      "$bin" --headless --keys install.keys --disk a.img --drive C=c.img >run.out 2>run.err &
    pid=$!
    waited=0
    while [ "$(state $pid)" != T ] && [ "$(state $pid)" != "" ] && [ "$(state $pid)" != Z ] && [ $waited -lt 600 ]; do
      sleep 0.05; waited=$((waited + 1))
    done
    if [ "$(state $pid)" != T ]; then
      wait $pid; status=$?
      # Past the last point: an installation nobody disturbed.
      [ "$status" -eq 0 ] || fail "an undisturbed run fails: status $status: $(cat run.err)"
      volume_clean || fail "an undisturbed run leaves faults: $(tail -3 fsck.out)"
      break
    fi
    mcopy -i c.img@@1M big.bin ::/MT.BIN || fail "mcopy could not write the image"
    kill -CONT $pid
    wait $pid; status=$?
    points=$((points + 1))
    [ "$status" -ne 0 ] || fail "status 0 although another program wrote the image: $(cat run.err)"
    grep -q "another program" run.err || fail "the run does not say another program wrote the image: $(cat run.err)"
    [ ! -e c.img-journal ] || fail "a journal was left"
    if grep -q "its changes were kept and this run's dropped" run.err; then
      volume_clean || fail "says the other file was kept, but fsck.fat finds faults: $(tail -3 fsck.out)"
      mtype -i c.img@@1M ::/MT.BIN | cmp -s - big.bin || fail "says the other file was kept, but it is not whole"
      mdir -i c.img@@1M ::/NORV >/dev/null 2>&1 && fail "says this run's changes were dropped, but NORV is there"
    else
      grep -q "fsck.fat" run.err || fail "neither says the other file was kept nor names fsck.fat: $(cat run.err)"
    fi
    n=$((n + 1))
    [ "$n" -le 500 ] || { fail "the run never completes"; break; }
  done
done
echo "$points points where another program wrote the image"
[ "$points" -ge 10 ] || fail "too few points ($points) to be the real save"
[ "$failures" -eq 0 ] || exit 1
echo "no run claimed success over another program's writes"
