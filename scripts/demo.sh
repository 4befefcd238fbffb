#!/bin/sh
# Runs the main job on the bundled demo: the installer on the demo disk.
# With a display it opens in a window (drive C: is build/demo-run/C). Without
# one it installs the demo headless, answering the screens from a key script,
# and writes a screenshot of each screen. Either way "Y" at the end runs the
# installed SETUP.EXE, a DOS program, in DOSBox (headless without a window),
# and the SETUP.LOG it wrote is shown. With --image the disk is the demo
# disk's floppy image (build/demo-disk.img) rather than its folder.
set -e
cd "$(dirname "$0")/.."
disk=demo-disk
[ "${1:-}" = --image ] && disk=demo-disk.img
# Only what the demo runs: the installer and the demo disk (with distpack to
# make it), not the tests and benches.
cmake -S . -B build >/dev/null
cmake --build build -j2 --target install_prog demo_disk
run=build/demo-run
rm -rf "$run"
mkdir -p "$run/C"
# What SETUP.EXE wrote under DOS, after the installer's end.
show_setup_log() {
  log=$(find "$1" -path '*/BIN/SETUP.LOG' | head -n1)
  if [ -n "$log" ]; then
    echo "SETUP.EXE ran under DOSBox and wrote $log:"
    sed 's/^/  /' "$log"
  else
    echo "No SETUP.LOG: SETUP.EXE was not run under DOSBox."
  fi
}
if [ -n "$DISPLAY" ] && [ -z "$DEMO_HEADLESS" ]; then
  status=0
  build/install/driverdisk-install --disk "build/$disk" --drive "C=$run/C" || status=$?
  show_setup_log "$run/C"
  exit "$status"
fi
cat > "$run/keys.txt" <<'KEYS'
shot:01-title-and-form
F1 shot:02-help PgDn shot:03-help-page-2 Right Right Right shot:04-help-scrolled-right Esc
F2 now:shot:05-copying shot:06-complete
Y
KEYS
cd "$run"
../install/driverdisk-install --disk "../$disk" --drive C=C --headless --keys keys.txt --screenshot 07-end.png
echo
echo "Installed into $(pwd)/C/NORV:"
find C/NORV -type f | sort | sed 's/^/  /'
echo "Screenshots of each screen: $(pwd)/*.png"
show_setup_log C
