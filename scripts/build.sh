#!/bin/sh
# Usage: scripts/build.sh [BUILD_DIR [extra cmake options...]]
set -e
cd "$(dirname "$0")/.."
dir="${1:-build}"
[ $# -gt 0 ] && shift
cmake -S . -B "$dir" "$@" >/dev/null
cmake --build "$dir" -j2
