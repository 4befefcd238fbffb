#!/bin/bash
# Our lines are the only ones on the terminal: a run that installs and runs
# the demo disk's SETUP.EXE under DOSBox prints one line, headless and in a
# window (on Xvfb, with XDG_RUNTIME_DIR unset, which SDL's libraries
# complain about), and the emulator's own output is in the log as emulator
# lines, on stderr only with --verbose. A display that cannot be opened is
# named. A display reached over TCP is out of SETUP.EXE's reach: it runs
# without a window, and one line says so. Skipped (77) without dosbox.
# Usage: quiet_test.sh INSTALL DEMO_DISK
set -u
command -v dosbox >/dev/null 2>&1 || { echo "dosbox is not installed: skipped"; exit 77; }
bin=$(realpath "$1"); disk=$(realpath "$2")
. "$(dirname "$(realpath "$0")")/../support/netns.sh"
. "$(dirname "$(realpath "$0")")/../support/xvfb.sh"
tmp=$(mktemp -d)
xvfbs=()
trap 'for p in "${xvfbs[@]}"; do kill "$p" 2>/dev/null; done; rm -rf "$tmp"' EXIT
failures=0
fail() { echo "FAIL [$case]: $*"; failures=$((failures + 1)); }
mkdir "$tmp/tmpdir"; export TMPDIR="$tmp/tmpdir"
setup_log="SETUP (demo) ran under DOS"
envs=

# run CASE [options]: with the environment changes in $envs (env's
# arguments), unattended into CASE/C with SETUP.EXE; the terminal's
# transcript (stdout and stderr in one) in CASE/transcript.
run() {
  case=$1; shift
  T="$tmp/$case"; mkdir -p "$T/C"
  # shellcheck disable=SC2086
  (cd "$T" && env $envs timeout 60 "$bin" $setup_net --disk "$disk" --drive "C=$T/C" --target 'C:\DEMO' --run-setup --log "$T/log" "$@" \
     >"$T/transcript" 2>&1 </dev/null)
  status=$?
  [ "$status" -eq 0 ] || fail "status $status: $(cat "$T/transcript")"
  grep -q "^$setup_log" "$T/C/DEMO/BIN/SETUP.LOG" 2>/dev/null || fail "SETUP.EXE did not run"
}
# expect_transcript LINE...: the transcript holds exactly these lines.
expect_transcript() {
  [ "$(cat "$T/transcript")" = "$(printf '%s\n' "$@")" ] || fail "transcript:"$'\n'"$(cat "$T/transcript")"
}

run headless --headless
expect_transcript "driverdisk-install: installed into $T/C/DEMO"
grep -q '^emulator	DOSBox version' "$T/log" || fail "the emulator's output is not in the log: $(cat "$T/log")"

run verbose --headless --verbose
grep -q '^DOSBox version' "$T/transcript" || fail "--verbose shows no emulator output: $(cat "$T/transcript")"

# start_x DIR [options]: an Xvfb with those options; its display number in $x.
start_x() {
  launch_xvfb "$1" 800x600 "${@:2}"
  local started=$?
  xvfbs+=("$launched_xvfb")
  x=$(head -n1 "$1/display")
  [ "$started" -eq 0 ] && [ -n "$x" ]
}
if command -v Xvfb >/dev/null 2>&1; then
  if start_x "$tmp/x-local" -nolisten tcp; then
    envs="-u XDG_RUNTIME_DIR -u SDL_VIDEODRIVER -u WAYLAND_DISPLAY DISPLAY=:$x" run window
    expect_transcript "driverdisk-install: installed into $T/C/DEMO"
    # An emulator that cannot open its window gives up before it runs
    # anything (and ends with 0): it goes again without one, and says so.
    printf '#!/bin/sh\n[ "$SDL_VIDEODRIVER" = dummy ] || { echo "Exit to error: Can'"'"'t init SDL no window here"; exit 0; }\nexec dosbox "$@"\n' >"$tmp/no-window-emu"
    chmod +x "$tmp/no-window-emu"
    envs="-u XDG_RUNTIME_DIR -u SDL_VIDEODRIVER -u WAYLAND_DISPLAY DISPLAY=:$x" run window-retry --run-with "$tmp/no-window-emu"
    expect_transcript "driverdisk-install: installed into $T/C/DEMO" \
      "driverdisk-install: SETUP.EXE runs without a window: the emulator could not open one (Can't init SDL no window here)"
  else
    case=window; fail "Xvfb did not start: $(cat "$tmp/x-local/xvfb.err")"
  fi
  # A local display with no socket file (only the abstract socket, which
  # belongs to the host's network): SETUP.EXE runs without a window, told.
  if [ -z "$setup_net" ] && start_x "$tmp/x-abstract" -nolisten tcp -nolisten unix; then
    envs="-u XDG_RUNTIME_DIR -u SDL_VIDEODRIVER -u WAYLAND_DISPLAY DISPLAY=:$x" run abstract-socket
    expect_transcript "driverdisk-install: installed into $T/C/DEMO" \
      "driverdisk-install: SETUP.EXE runs without a window: the display :$x has no socket file that a program kept off the network can reach"
  fi
  # (only SETUP.EXE kept off the network is kept off a TCP display)
  if [ -z "$setup_net" ] && start_x "$tmp/x-tcp" -listen tcp; then
    # the display number comes before the TCP port takes connections
    for _ in $(seq 50); do (exec 3<>"/dev/tcp/127.0.0.1/$((6000 + x))") 2>/dev/null && break; sleep 0.1; done
    envs="DISPLAY=127.0.0.1:$x SDL_VIDEODRIVER=x11" run tcp-display
    expect_transcript "driverdisk-install: installed into $T/C/DEMO" \
      "driverdisk-install: SETUP.EXE runs without a window: the display 127.0.0.1:$x is reached over the network, which SETUP.EXE is kept off"
  fi
fi

# A display that is named but cannot be opened.
case=no-such-display
n=55; while [ -e "/tmp/.X11-unix/X$n" ]; do n=$((n + 1)); done
out=$(env -u WAYLAND_DISPLAY -u SDL_VIDEODRIVER -u XDG_RUNTIME_DIR DISPLAY=":$n" timeout 20 "$bin" --disk "$disk" --drive "C=$tmp" 2>&1 </dev/null)
status=$?
[ "$status" -eq 1 ] || fail "status $status"
[ "$out" = "driverdisk-install: cannot open display :$n: use --headless" ] || fail "said: $out"

[ "$failures" -eq 0 ] || exit 1
echo "only our lines on the terminal"
