#!/bin/sh
# An installation into a FAT16 hard-disk image stopped at every host write
# or sync of the image or its journal: for each N the Nth one fails (EIO),
# or the process is killed there (DRIVERDISK_TEST_IMAGE_FAULT), with the
# changes kept in memory to the end and with them sent to the image early
# (DRIVERDISK_TEST_IMAGE_SPILL). The next opener, a read-only run or a
# writable one that changes nothing, must roll a hot journal back, and leave
# the image byte for byte the old one or the completed new one, no journal
# beside it. CRASH_STEP=K tries every Kth N only (the sanitized run).
# Usage: crash_test.sh INSTALL DEMO_DISK
set -u
. "$(dirname "$0")/../support/disk_images.sh"
bin=$(realpath "$1"); disk=$(realpath "$2")
tmp=$(mktemp -d); trap 'rm -rf "$tmp"' EXIT
failures=0
fail() { echo "FAIL [$case]: $*"; failures=$((failures + 1)); }
cd "$tmp" || exit 1
step=${CRASH_STEP:-1}
# A fixed time for new entries, so that two runs write the same dates.
export DRIVERDISK_TEST_IMAGE_TIME=1714564800

make_floppy_of "$disk" a.img
make_hard_disk old.img
echo "F2 N" > install.keys
echo "Esc" > quit.keys

# install [FAULT [SPILL]]: sets $status; stderr in run.err.
install() {
  cp old.img c.img
  DRIVERDISK_TEST_IMAGE_FAULT="${1:-}" DRIVERDISK_TEST_IMAGE_SPILL="${2:-}" \
    timeout 60 "$bin" --headless --keys install.keys --disk a.img --drive C=c.img >run.out 2>run.err
  status=$?
}
partition_clean() {
  dd if="$1" of=part.img bs=512 skip=2048 2>/dev/null
  fsck.fat -n part.img >fsck.out 2>&1 || fail "fsck.fat finds faults in $1: $(tail -5 fsck.out)"
}

case=complete
install
[ "$status" -eq 0 ] || { echo "the installation fails: $(cat run.err)"; exit 1; }
cp c.img new.img
cmp -s new.img old.img && { echo "the installation changed nothing"; exit 1; }
mtype -i "new.img@@1M" ::/NORV/DRV/BOARD.CFG | cmp -s - "$disk/DRV/BOARD.CFG" || fail "mtools reads BOARD.CFG wrong"
partition_clean old.img
partition_clean new.img
install "" 65536
cmp -s c.img new.img || fail "changes sent early give another image"

tried=0; start=$(date +%s)
for spill in "" 65536; do
  # The count of writes and syncs: the first N at which a killed run completes.
  n=1; count=0
  while :; do
    case="kill N=$n spill=${spill:-none}"
    install "$n:kill" "$spill"
    if [ "$status" -ne 86 ]; then
      [ "$status" -eq 0 ] || fail "a run the fault never reached failed: status $status: $(cat run.err)"
      cmp -s c.img new.img || fail "a run the fault never reached gave another image"
      count=$((n - 1)); break
    fi
    tried=$((tried + 1))
    [ -e c.img-journal ] || cmp -s c.img old.img || cmp -s c.img new.img || fail "no journal, and neither image"
    # The next opener: read-only for odd N, writable for even N.
    if [ $((n % 2)) -eq 1 ]; then drive=C=c.img:ro; else drive=C=c.img; fi
    timeout 60 "$bin" --headless --keys quit.keys --disk a.img --drive "$drive" >open.out 2>open.err ||
      fail "the next opener fails: $(cat open.err)"
    [ ! -e c.img-journal ] || fail "the next opener left the journal"
    cmp -s c.img old.img || cmp -s c.img new.img || fail "neither the old image nor the new one"
    n=$((n + step))
    [ "$n" -le 10000 ] || { fail "the run never completes"; break; }
  done
  echo "spill=${spill:-none}: $count writes and syncs"
  [ "$count" -ge 4 ] || fail "too few writes and syncs ($count) to be the real run"

  # A write or sync that fails: the run rolls back itself and says so.
  n=1
  while [ "$n" -le "$count" ]; do
    case="fail N=$n spill=${spill:-none}"
    install "$n" "$spill"
    tried=$((tried + 1))
    [ ! -e c.img-journal ] || fail "the journal was left"
    if cmp -s c.img old.img; then
      [ "$status" -ne 0 ] || fail "the image is the old one, but status 0"
      grep -q "installed into" run.err && fail "claims an installation"
    elif cmp -s c.img new.img; then
      [ "$status" -eq 0 ] || fail "the image is the new one, but status $status: $(cat run.err)"
    else
      fail "neither the old image nor the new one (status $status): $(cat run.err)"
    fi
    n=$((n + step))
  done
done
echo "$tried stopped runs in $(($(date +%s) - start)) s"
[ "$failures" -eq 0 ] || exit 1
echo "every stopped run left the old image or the new one"
