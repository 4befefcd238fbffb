#!/bin/sh
# boardcfg on the demo boards. The
# boards live in a copy of demo/boards.json under build/, so a rewrite shows
# in the next run without touching the bundled file.
set -e
cd "$(dirname "$0")/.."
scripts/build.sh build
[ -f build/demo-boards.json ] || cp demo/boards.json build/demo-boards.json
echo "(simulated boards: build/demo-boards.json; delete it to start afresh)"
exec build/boardcfg/driverdisk-boardcfg --sim build/demo-boards.json
