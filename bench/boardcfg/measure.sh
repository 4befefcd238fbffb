#!/bin/bash
# Whole-program figures of boardcfg (not a test): the time and the number of
# system calls of a listing and of a rewrite of 1 and of 30 boards, through
# the sysfs route (a FUSE tree served by the test server, every port access
# a pread or pwrite through the kernel) and on the simulated bus (--sim).
# The time per EEPROM word of a rewrite (all of it: the first read, the
# write and the read back, over 50 words a board) is set against the
# 93C46's own programming time (up to 10 ms a word); the time per port
# access of the file route is (sysfs - sim) / pread+pwrite.
# Usage: bench/boardcfg/measure.sh [BUILD_DIR] (default build; needs
#        /dev/fuse, root for the mount, and strace)
set -eu
cd "$(dirname "$0")/../.."
build=$(realpath "${1:-build}")
bin=$build/boardcfg/driverdisk-boardcfg
server=$build/tests/boardcfg/sysfs_server
tmp=$(mktemp -d); mkdir "$tmp/mnt"
spid=
trap '[ -n "$spid" ] && fusermount3 -uz "$tmp/mnt"; rm -rf "$tmp"' EXIT
runs=3

median() { sort -n | awk '{a[NR]=$1} END {print a[int((NR+1)/2)]}'; }
now() { date +%s.%N; }

# N boards of one card type, all "above 1MB".
boards() {
  printf '{"pci_bios": true, "boards": ['
  for i in $(seq "$1"); do
    [ "$i" -gt 1 ] && printf ','
    printf '{"bus": 1, "device": %d, "device_id": "0x7A10", "irq": 11, "bar1": "0x0000%X01", "bar2": "0xD0000008", "eeprom": ["0x7A10"' \
      "$i" $((0xC00 + i))
    for w in $(seq 63); do
      if [ "$w" -eq 9 ]; then printf ',"0xC000"'; else printf ',"0x%04X"' "$w"; fi
    done
    printf ']}'
  done
  printf ']}\n'
}

serve() {
  "$server" "$1" "$tmp/mnt" & spid=$!
  until mountpoint -q "$tmp/mnt"; do sleep 0.02; done
}
unserve() { fusermount3 -u "$tmp/mnt"; wait "$spid"; spid=; }

# measure NAME ROUTE N ARGS...: median seconds of RUNS runs and the system
# calls of one (strace -c), of boardcfg ARGS on N boards.
measure() {
  local name=$1 route=$2 n=$3; shift 3
  boards "$n" >"$tmp/m.json"
  local where=(--sim "$tmp/m.json")
  if [ "$route" = sysfs ]; then serve "$tmp/m.json"; where=(--sysfs "$tmp/mnt"); fi
  local times=() t0
  for _ in $(seq $runs); do
    t0=$(now); "$bin" "${where[@]}" "$@" >/dev/null; times+=("$(echo "$(now) - $t0" | bc)")
  done
  strace -f -c -o "$tmp/strace" "$bin" "${where[@]}" "$@" >/dev/null
  [ "$route" = sysfs ] && unserve
  local calls io secs
  calls=$(awk '$NF == "total" {print $4}' "$tmp/strace")
  io=$(awk '$NF == "pread64" || $NF == "pwrite64" {n += $4} END {print n + 0}' "$tmp/strace")
  secs=$(printf '%s\n' "${times[@]}" | median)
  local per_word=""
  case "$*" in *--set*) per_word=$(echo "scale=4; $secs * 1000 / ($n * 50)" | bc) ;; esac
  printf '%-20s %-6s %7.3f s %8s calls (%7s pread/pwrite)%s\n' "$name" "$route" "$secs" "$calls" "$io" \
    "${per_word:+, ${per_word} ms per word}"
}

echo "boardcfg, median of $runs runs; system calls of one run (strace -c -f)"
for route in sim sysfs; do
  measure "listing, 30 boards" $route 30 --list
  measure "rewrite, 1 board" $route 1 --set under
  measure "rewrite, 30 boards" $route 30 --set under
done
