#!/bin/bash
# An X server with no other client (a fresh Xvfb, say) resets when its last
# client leaves, and drops a connection that comes in meanwhile: the
# installer, which looks at the display before it opens its window, must
# keep it open in between. Busy loops on every core widen the moment it
# would be lost; each run must open its window and install. Needs Xvfb.
# Usage: bare_x_server_test.sh INSTALL DEMO_DISK
set -u
bin=$(realpath "$1"); disk=$(realpath "$2")
source "$(dirname "$0")/../support/xvfb.sh"
tmp=$(mktemp -d)
busy=()
trap 'kill "${busy[@]}" "$launched_xvfb" 2>/dev/null; rm -rf "$tmp"' EXIT
launch_xvfb "$tmp/x" 800x600 -nolisten tcp || { echo "FAIL: Xvfb did not start: $(cat "$tmp/x/xvfb.err")"; exit 1; }
x=$(head -n1 "$tmp/x/display")
for _ in $(seq "$(nproc)"); do sh -c 'while :; do :; done' & busy+=($!); done

failures=0
runs=12
for i in $(seq "$runs"); do
  T="$tmp/run$i"; mkdir -p "$T/C"
  env -u WAYLAND_DISPLAY -u XDG_RUNTIME_DIR DISPLAY=":$x" SDL_VIDEODRIVER=x11 timeout 60 \
    "$bin" --disk "$disk" --drive "C=$T/C" --target 'C:\DEMO' --log "$T/log" >"$T/out" 2>&1 </dev/null
  status=$?
  if [ "$status" -ne 0 ] || [ "$(cat "$T/out")" != "driverdisk-install: installed into $T/C/DEMO" ]; then
    echo "FAIL: run $i: status $status: $(cat "$T/out")"
    failures=$((failures + 1))
  fi
done
[ "$failures" -eq 0 ] || exit 1
echo "$runs runs on a bare X server opened their window"
