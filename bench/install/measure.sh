#!/bin/bash
# Whole-program figures of the installer (not a test): a full headless install
# of the demo disk (from a folder into a folder, and from a floppy image into
# a hard-disk image) against cp -r plus distpack expand of the same files, the
# peak memory of the install, and the CPU the window uses while the program
# waits for a key (under Xvfb): in the form, in the help window and at a
# question, IDLE_S seconds each (default 10).
# Usage: bench/install/measure.sh [BUILD_DIR] [idle]   (default build; idle:
#        the window's figures only)
set -eu
cd "$(dirname "$0")/../.."
build=$(realpath "${1:-build}")
only=${2:-}
disk=$build/demo-disk
tmp=$(mktemp -d); trap 'rm -rf "$tmp"' EXIT
runs=11
idle_s=${IDLE_S:-10}

median() { sort -n | awk '{a[NR]=$1} END {print a[int((NR+1)/2)]}'; }
now() { date +%s.%N; }

echo "F2 N" > "$tmp/keys"
install_once() {
  rm -rf "$tmp/C"; mkdir -p "$tmp/C"
  (cd "$tmp" && "$build/install/driverdisk-install" --disk "$disk" --drive "C=$tmp/C" --headless --keys keys)
}
# The same install from a floppy image of the disk into a 32 MB hard-disk
# image (made by dosfstools and mtools once; each run starts from a copy).
image_once() {
  cp "$tmp/c.empty" "$tmp/c.img"
  (cd "$tmp" && "$build/install/driverdisk-install" --disk a.img --drive C=c.img --headless --keys keys)
}
copy_once() {
  rm -rf "$tmp/cp"; cp -r "$disk" "$tmp/cp"
  for f in "$tmp"/cp/*/*~; do "$build/tools/distpack/driverdisk-distpack" expand "$f" -o "${f%?}X" -f; done
}
if [ "$only" != idle ]; then
mkfs.fat -C "$tmp/a.img" 1440 >/dev/null && mcopy -s -i "$tmp/a.img" "$disk"/* ::/
mkfs.fat -C "$tmp/c.empty" 32768 >/dev/null
for what in install_once image_once copy_once; do
  for _ in $(seq $runs); do
    t0=$(now); $what >/dev/null 2>&1; t1=$(now)
    echo "$t1 - $t0" | bc -l
  done | median > "$tmp/$what"
done
echo "headless install of the demo disk: median $(cat "$tmp/install_once") s over $runs runs"
echo "the same, floppy image to disk image: median $(cat "$tmp/image_once") s over $runs runs"
echo "cp -r + distpack expand:           median $(cat "$tmp/copy_once") s over $runs runs"

rm -rf "$tmp/C"; mkdir -p "$tmp/C"
( cd "$tmp" && /usr/bin/time -v "$build/install/driverdisk-install" --disk "$disk" --drive "C=$tmp/C" --headless --keys keys ) \
  2>&1 >/dev/null | grep -E "Maximum resident set size"
fi

# Idle CPU in the window (Xvfb), all the process's threads: the form, the
# help window (F1), and the question F2 asks when the target folder exists.
source tests/support/xvfb.sh
start_xvfb "$tmp"
rm -rf "$tmp/C"; mkdir -p "$tmp/C/NORV"
"$build/install/driverdisk-install" --disk "$disk" --drive "C=$tmp/C" >/dev/null 2>&1 &
app=$!
wid=$(timeout 10 xdotool search --sync --name '^driverdisk-install' | head -n1)
xdotool windowfocus --sync "$wid"
sleep 1
idle() {
  local before used
  before=$(cpu_ns "$app"); sleep "$idle_s"; used=$(( $(cpu_ns "$app") - before ))
  printf 'window, %-6s waiting %s s: %s ms of CPU, %.2f %% of one core\n' "$1" "$idle_s" $((used / 1000000)) \
    "$(echo "$used / ($idle_s * 10000000)" | bc -l)"
}
idle form
xdotool key F1; sleep 1
idle help
xdotool key Escape; sleep 0.5; xdotool key F2; sleep 1
idle prompt
kill $app $xvfb 2>/dev/null || true
