#!/bin/sh
# Checks the format, then builds and runs every test: once plain, once under
# ASan+UBSan. Both builds treat warnings as errors.
set -e
cd "$(dirname "$0")/.."
scripts/format.sh --check
scripts/build.sh build -DCMAKE_COMPILE_WARNING_AS_ERROR=ON
ctest --test-dir build --output-on-failure -j2
scripts/sanbuild.sh -DCMAKE_COMPILE_WARNING_AS_ERROR=ON
# Under the sanitizers each installer run is slow: the table of disk faults
# runs one fault per context there (the plain run takes three), and the
# bare X server three runs (the plain run takes ten).
PROPERTY_ROWS=1 CRASH_STEP=5 BARE_X_RUNS=3 ctest --test-dir build-san --output-on-failure -j2
