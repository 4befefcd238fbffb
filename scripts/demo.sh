#!/bin/sh
# Runs the main job on the bundled demo.
set -e
cd "$(dirname "$0")/.."
scripts/build.sh build
exec build/boardcfg/boardcfg --sim demo/boards.json
