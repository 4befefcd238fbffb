#!/bin/bash
# Whole-program figures of the installer (not a test): a full headless install
# of the demo disk against cp -r plus distpack expand of the same files, the
# peak memory of the install, and the CPU the window uses while the form waits
# for a key for 10 s (under Xvfb).
# Usage: bench/install/measure.sh [BUILD_DIR]   (default build)
set -eu
cd "$(dirname "$0")/../.."
build=$(realpath "${1:-build}")
disk=$build/demo-disk
tmp=$(mktemp -d); trap 'rm -rf "$tmp"' EXIT
runs=11

median() { sort -n | awk '{a[NR]=$1} END {print a[int((NR+1)/2)]}'; }
now() { date +%s.%N; }

echo "F2 N" > "$tmp/keys"
install_once() {
  rm -rf "$tmp/C"; mkdir -p "$tmp/C"
  (cd "$tmp" && "$build/install/install" --disk "$disk" --drive "C=$tmp/C" --headless --keys keys)
}
copy_once() {
  rm -rf "$tmp/cp"; cp -r "$disk" "$tmp/cp"
  for f in "$tmp"/cp/*/*~; do "$build/tools/distpack/distpack" expand "$f" "${f%?}X" -f; done
}
for what in install_once copy_once; do
  for _ in $(seq $runs); do
    t0=$(now); $what >/dev/null 2>&1; t1=$(now)
    echo "$t1 - $t0" | bc -l
  done | median > "$tmp/$what"
done
echo "headless install of the demo disk: median $(cat "$tmp/install_once") s over $runs runs"
echo "cp -r + distpack expand:           median $(cat "$tmp/copy_once") s over $runs runs"

rm -rf "$tmp/C"; mkdir -p "$tmp/C"
( cd "$tmp" && /usr/bin/time -v "$build/install/install" --disk "$disk" --drive "C=$tmp/C" --headless --keys keys ) \
  2>&1 >/dev/null | grep -E "Maximum resident set size"

# Idle CPU in the window while the form waits (Xvfb).
source tests/support/xvfb.sh
start_xvfb "$tmp"
rm -rf "$tmp/C"; mkdir -p "$tmp/C"
"$build/install/install" --disk "$disk" --drive "C=$tmp/C" >/dev/null 2>&1 &
app=$!
sleep 1
before=$(cpu_ticks "$app"); sleep 10; used=$(( $(cpu_ticks "$app") - before ))
echo "window, form waiting 10 s: $used CPU ticks of $(getconf CLK_TCK)/s ($(echo "$used * 100 / ($(getconf CLK_TCK) * 10)" | bc -l | cut -c1-5) % of one core)"
kill $app $xvfb 2>/dev/null || true
