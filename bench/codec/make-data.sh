#!/bin/sh
# Writes the benchmark's data sets (SIZE bytes each, default 8 MiB) into DIR,
# from files every Debian 12 build machine of this project has:
#   text.dat    C and C++ headers from /usr/include, in name order
#   binary.dat  the start of the cmake executable
#   mixed.dat   256 KiB pieces of text, binary and already-compressed
#               documentation (incompressible) in turn
set -e
dir="${1:?usage: make-data.sh DIR [SIZE]}"
mkdir -p "$dir"
size=${2:-8388608}
find /usr/include -type f -name '*.h' | LC_ALL=C sort | xargs cat | head -c $size > "$dir/text.dat"
head -c $size /usr/bin/cmake > "$dir/binary.dat"
find /usr/share/doc -type f -name '*.gz' | LC_ALL=C sort | xargs cat | head -c $size > "$dir/packed.tmp"
rm -f "$dir/mixed.dat"
i=0
# enough 256 KiB rounds for SIZE: three pieces per round
while [ $((i * 786432)) -lt $size ]; do
  for f in text.dat binary.dat packed.tmp; do
    dd if="$dir/$f" bs=262144 skip=$i count=1 status=none >> "$dir/mixed.dat"
  done
  i=$((i + 1))
done
head -c $size "$dir/mixed.dat" > "$dir/mixed.tmp" && mv "$dir/mixed.tmp" "$dir/mixed.dat"
rm -f "$dir/packed.tmp"
