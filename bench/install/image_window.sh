#!/bin/bash
# The window another program's unlocked write can fall into unseen (not a
# test): an installation of the demo disk plus 18 MB of files into a 120 MB
# FAT16 image, RUNS times; each slice of the image writes tells how long it
# took after the last look for another program's writes
# (DRIVERDISK_TEST_IMAGE_WINDOW). Prints those times in microseconds (min,
# median, 90th percentile, max over every slice of every run) and the
# median wall time of a whole run.
# Usage: bench/install/image_window.sh [BUILD_DIR]   (default build; RUNS=5)
set -eu
cd "$(dirname "$0")/../.."
. tests/support/disk_images.sh
build=$(realpath "${1:-build}")
runs=${RUNS:-5}
tmp=$(mktemp -d); trap 'rm -rf "$tmp"' EXIT

cp -r "$build/demo-disk" "$tmp/disk"
for i in 1 2 3 4 5 6; do
  head -c 3000000 /dev/urandom >"$tmp/disk/DRV/BIG$i.BIN"
  printf 'DRV\\BIG%s.BIN\t\tDRV\\BIG%s.BIN\n' "$i" "$i" >>"$tmp/disk/DOS/DOSINST.INF"
done
make_hard_disk "$tmp/c.empty" 120
echo "F2 N" >"$tmp/keys"

: >"$tmp/windows"; : >"$tmp/walls"
for _ in $(seq "$runs"); do
  cp "$tmp/c.empty" "$tmp/c.img"
  start=$(date +%s.%N)
  (cd "$tmp" && DRIVERDISK_TEST_IMAGE_WINDOW=1 "$build/install/driverdisk-install" --headless --keys keys \
    --disk disk --drive C=c.img 2>err >/dev/null) || { cat "$tmp/err"; exit 1; }
  echo "$(date +%s.%N) - $start" | bc >>"$tmp/walls"
  grep '^image window:' "$tmp/err" | awk '{print $3}' >>"$tmp/windows"
done
sort -n "$tmp/windows" | awk '{a[NR]=$1} END {printf "window (us) over %d slices: min %d, median %d, p90 %d, max %d\n",
  NR, a[1], a[int((NR+1)/2)], a[int(NR*0.9)], a[NR]}'
sort -n "$tmp/walls" | awk '{a[NR]=$1} END {printf "whole run: median %.2f s over %d runs\n", a[int((NR+1)/2)], NR}'
