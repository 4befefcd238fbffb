#!/bin/sh
# Builds the libFuzzer targets with clang and runs each one for SECONDS
# (default 30). Seeds come from fuzz/<folder>/corpus/<target>/ when that
# exists, else from fuzz/<folder>/corpus/; new inputs go to a scratch folder.
# Fails on any finding (an undefined-behaviour report counts as one); the
# reproducer is kept in build-fuzz/findings/.
set -e
cd "$(dirname "$0")/.."
secs="${1:-30}"
CC=clang CXX=clang++ cmake -S . -B build-fuzz -DBUILD_FUZZERS=ON -DBUILD_BENCH=OFF >/dev/null
cmake --build build-fuzz -j2 --target fuzzers
mkdir -p build-fuzz/findings
for f in build-fuzz/fuzz/*/*; do
  [ -f "$f" ] && [ -x "$f" ] || continue
  name=$(basename "$f")
  sub=$(basename "$(dirname "$f")")
  seeds="fuzz/$sub/corpus"
  [ -d "$seeds/$name" ] && seeds="$seeds/$name"
  work=$(mktemp -d)
  status=0
  UBSAN_OPTIONS=halt_on_error=1:print_stacktrace=1 "$f" -max_total_time="$secs" -max_len=16384 -timeout=10 -rss_limit_mb=1024 \
    -artifact_prefix=build-fuzz/findings/ "$work" "$seeds" >"$work.log" 2>&1 || status=$?
  echo "== $name: ${secs}s, $(grep -o 'Done [0-9]* runs' "$work.log" || echo 'no summary'), status $status"
  if [ "$status" -ne 0 ]; then tail -40 "$work.log"; rm -rf "$work" "$work.log"; exit 1; fi
  rm -rf "$work" "$work.log"
done
