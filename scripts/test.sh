#!/bin/sh
# Builds and runs every test: once plain, once under ASan+UBSan.
set -e
cd "$(dirname "$0")/.."
scripts/build.sh build
ctest --test-dir build --output-on-failure -j2
scripts/build.sh build-san -DSANITIZE=ON -DBUILD_BENCH=OFF
ctest --test-dir build-san --output-on-failure -j2
