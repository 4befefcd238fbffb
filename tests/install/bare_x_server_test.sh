#!/bin/bash
# An X server with no other client (a fresh Xvfb, say) resets when its last
# client leaves, and drops a connection that comes in meanwhile. The
# installer looks at the display before it opens its window, and closes its
# window before the emulator opens one for SETUP.EXE: the display must stay
# open across both, or the installer has no window, or SETUP.EXE runs
# without one where nobody can answer it. Busy loops on every core widen the
# moment it would be lost; every run must open both windows. Needs Xvfb;
# skipped (77) without dosbox. BARE_X_RUNS: how many runs (10).
# Usage: bare_x_server_test.sh INSTALL DEMO_DISK
set -u
command -v dosbox >/dev/null 2>&1 || { echo "dosbox is not installed: skipped"; exit 77; }
bin=$(realpath "$1"); disk=$(realpath "$2")
tmp=$(mktemp -d)
. "$(dirname "$(realpath "$0")")/../support/netns.sh"
source "$(dirname "$0")/../support/xvfb.sh"
busy=()
launched_xvfb=
trap 'kill "${busy[@]}" $launched_xvfb 2>/dev/null; rm -rf "$tmp"' EXIT
launch_xvfb "$tmp/x" 800x600 -nolisten tcp || { echo "FAIL: Xvfb did not start: $(cat "$tmp/x/xvfb.err")"; exit 1; }
x=$(head -n1 "$tmp/x/display")
for _ in $(seq "$(nproc)"); do sh -c 'while :; do :; done' & busy+=($!); done

failures=0
runs=${BARE_X_RUNS:-10}
for i in $(seq "$runs"); do
  T="$tmp/run$i"; mkdir -p "$T/C"
  # shellcheck disable=SC2086
  env -u WAYLAND_DISPLAY -u XDG_RUNTIME_DIR -u SDL_VIDEODRIVER DISPLAY=":$x" timeout 60 \
    "$bin" $setup_net --disk "$disk" --drive "C=$T/C" --target 'C:\DEMO' --run-setup --log "$T/log" \
    >"$T/out" 2>&1 </dev/null
  status=$?
  if [ "$status" -ne 0 ] || [ "$(cat "$T/out")" != "driverdisk-install: installed into $T/C/DEMO" ]; then
    echo "FAIL: run $i: status $status: $(cat "$T/out")"
    failures=$((failures + 1))
  fi
  grep -q "^SETUP (demo) ran under DOS" "$T/C/DEMO/BIN/SETUP.LOG" 2>/dev/null || {
    echo "FAIL: run $i: SETUP.EXE did not run"
    failures=$((failures + 1))
  }
done
[ "$failures" -eq 0 ] || exit 1
echo "$runs runs on a bare X server: the installer's window and SETUP.EXE's each time"
