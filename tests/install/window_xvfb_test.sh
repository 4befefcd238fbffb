#!/bin/bash
# The installer in a real SDL2 window on Xvfb, typed at with xdotool: the
# pointer and a right click over the window before a click takes the mouse
# reach nothing (a right click is Esc, which would end the installer), a
# target is typed, F2 installs, the final question is answered, and the
# installed files are checked. Needs Xvfb and xdotool.
# Usage: window_xvfb_test.sh INSTALL DEMO_DISK EXPANDED XWIN_TOOL
set -eu
bin=$(realpath "$1"); disk=$(realpath "$2"); expanded=$(realpath "$3"); tool=$(realpath "$4")
. "$(dirname "$(realpath "$0")")/../support/netns.sh"
source "$(dirname "$0")/../support/xvfb.sh"
window_test_start install

mkdir -p "$tmp/C"
# A stand-in DOS emulator that records what it was asked to run.
printf '#!/bin/sh\nprintf "%%s\\n" "$@" > "%s/emu-args"\n' "$tmp" > "$tmp/emu"
chmod +x "$tmp/emu"
"$bin" $setup_net --disk "$disk" --drive "C=$tmp/C" --run-with "$tmp/emu" >"$tmp/out" 2>"$tmp/err" &
app=$!
wid=$(timeout 10 xdotool search --sync --name '^driverdisk-install - ' | head -n1) || fail "no window"
xdotool windowfocus --sync "$wid"
sleep 0.5  # the title screen and the form come up
[[ "$(xdotool getwindowname "$wid")" == *" - click to capture the mouse" ]] || fail "no hint to capture the mouse"

eval "$(xdotool getwindowgeometry --shell "$wid")"
xdotool mousemove $((X + WIDTH / 2)) $((Y + HEIGHT / 2))
xdotool mousemove_relative -- 0 100
xdotool click 3
for _ in $(seq 100); do
    [[ "$(xdotool getwindowname "$wid")" == *" - Ctrl+F10 releases the mouse" ]] && break
    sleep 0.05
done
[[ "$(xdotool getwindowname "$wid")" == *" - Ctrl+F10 releases the mouse" ]] || fail "the click did not take the mouse"
xdotool key ctrl+F10

# While the form waits, the program must not keep a core busy.
before=$(cpu_ticks "$app"); sleep 1; used=$(( $(cpu_ticks "$app") - before )); hz=$(getconf CLK_TCK)
echo "idle in the form: $used of $hz CPU ticks in one second"
[ "$used" -lt $(( hz / 4 )) ] || fail "busy while waiting: $used of $hz ticks"

xdotool key ctrl+End
xdotool type --delay 20 'c:\demo'
xdotool key F2
for _ in $(seq 100); do [ -f "$tmp/C/DEMO/UTIL/BOARDCFG.EXE" ] && break; sleep 0.05; done
sleep 0.5
"$tool" grab "$wid" "$tmp/complete.png" || fail "grab"
xdotool type y
status=0
timeout 10 tail --pid="$app" -f /dev/null || true
wait "$app" || status=$?
app=""
[ "$status" = 0 ] || fail "exit status $status"
grep -qx 'cd \\DEMO\\BIN' "$tmp/emu-args" && grep -qx SETUP.EXE "$tmp/emu-args" || fail "SETUP.EXE was not run"
for f in BIN/SETUP.EXE DRV/BOARD.SYS UTIL/BOARDCFG.EXE; do
    cmp -s "$expanded/$f" "$tmp/C/DEMO/$f" || fail "$f differs from its source"
done
cmp -s "$disk/DRV/BOARD.CFG" "$tmp/C/DEMO/DRV/BOARD.CFG" || fail "BOARD.CFG differs"

# SIGTERM to the program in its window: a stop of its own, not a closed window.
"$bin" --disk "$disk" --drive "C=$tmp/C" >"$tmp/out" 2>"$tmp/err" &
app=$!
timeout 10 xdotool search --sync --pid "$app" --name '^driverdisk-install - ' >/dev/null || fail "no second window"
sleep 0.5
kill -TERM "$app"
status=0
wait "$app" || status=$?
app=""
[ "$status" = 143 ] || fail "SIGTERM: exit status $status, expected 143"
grep -qx "driverdisk-install: stopped by SIGTERM; the program ends here" "$tmp/err" || fail "SIGTERM: $(cat "$tmp/err")"
echo "installed through the window"
