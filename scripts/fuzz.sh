#!/bin/sh
# Builds the libFuzzer targets with clang and runs each one for SECONDS
# (default 30), starting from its folder's corpus. Fails on any finding.
set -e
cd "$(dirname "$0")/.."
secs="${1:-30}"
CC=clang CXX=clang++ cmake -S . -B build-fuzz -DBUILD_FUZZERS=ON -DBUILD_BENCH=OFF >/dev/null
cmake --build build-fuzz -j2 --target fuzzers
for f in build-fuzz/fuzz/*/*_fuzz; do
  name=$(basename "$f")
  sub=$(basename "$(dirname "$f")")
  work=$(mktemp -d)
  if [ -d "fuzz/$sub/corpus" ]; then cp -r "fuzz/$sub/corpus/." "$work/"; fi
  echo "== $name: ${secs}s"
  status=0
  "$f" -max_total_time="$secs" "$work" >"$work.log" 2>&1 || status=$?
  tail -3 "$work.log"
  rm -rf "$work" "$work.log"
  if [ "$status" -ne 0 ]; then echo "$name failed (status $status)"; exit 1; fi
done
