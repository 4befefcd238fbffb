#!/bin/sh
# Builds build-san: everything (tests and fuzzers) with clang under
# ASan+UBSan and libFuzzer's coverage hooks. One sanitized build serves both
# the sanitized test run and the fuzzers, which saves a whole build in CI.
# Extra arguments go to cmake.
set -e
cd "$(dirname "$0")/.."
# A cache made with another compiler would keep that compiler.
if [ -f build-san/CMakeCache.txt ] && ! grep -q '^CMAKE_CXX_COMPILER:[A-Z]*=.*clang++' build-san/CMakeCache.txt; then
  rm -rf build-san
fi
CC=clang CXX=clang++ scripts/build.sh build-san -DBUILD_FUZZERS=ON -DBUILD_BENCH=OFF "$@"
