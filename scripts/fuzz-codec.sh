#!/bin/sh
# Builds the codec's libFuzzer targets with clang (build-fuzz/) and runs each
# for a bounded time. Usage: scripts/fuzz-codec.sh [SECONDS_PER_TARGET]  (default 30)
# Fails when a target finds a crash; the reproducer is left in build-fuzz/.
set -e
cd "$(dirname "$0")/.."
seconds="${1:-30}"
dir=build-fuzz
cmake -S . -B "$dir" -DCMAKE_C_COMPILER=clang -DCMAKE_CXX_COMPILER=clang++ \
  -DBUILD_FUZZERS=ON -DBUILD_BENCH=OFF >/dev/null
cmake --build "$dir" -j2 --target fuzz_cmp_read fuzz_cmp_roundtrip
for target in read roundtrip; do
  work="$dir/fuzz/codec/corpus-$target"
  mkdir -p "$work"
  echo "fuzz_cmp_$target: ${seconds}s"
  # new inputs go to the work corpus; the seeds in the source tree stay as they are
  (cd "$dir/fuzz/codec" && ./fuzz_cmp_$target -max_total_time="$seconds" -max_len=16384 \
    -timeout=10 -rss_limit_mb=1024 -print_final_stats=1 \
    "corpus-$target" "$OLDPWD/fuzz/codec/corpus/$target")
done
