#!/bin/bash
# keydemo in a real SDL2 window on Xvfb: real X key and mouse events, the
# window's pixels against the emulated screen, sleeping while it waits, and
# closing the window. Needs Xvfb and xdotool.
set -eu
demo=$1
tool=$2
disk=$3
source "$(dirname "$0")/../support/xvfb.sh"
window_test_start keydemo
# wait_for FILE PATTERN: up to 5 s for a line in FILE
wait_for() {
    for _ in $(seq 100); do
        grep -qx "$2" "$1" 2>/dev/null && return 0
        sleep 0.05
    done
    fail "no '$2' in $1"
}

# The pointer rests where the centred window will be, so that only the moves below count.
xdotool mousemove 400 300
"$demo" --screenshot "$tmp/final.png" "$disk" >"$tmp/out" 2>"$tmp/err" &
app=$!
wid=$(timeout 10 xdotool search --sync --name '^keydemo$' | head -n1) || fail "no window"
wait_for "$tmp/out" ready
xdotool windowfocus --sync "$wid"

xdotool key a F1
wait_for "$tmp/out" "key 315"
xdotool key ctrl+alt+Delete
wait_for "$tmp/out" "request reset"
xdotool click 2
wait_for "$tmp/out" "key 324"
xdotool mousemove_relative -- 0 40
wait_for "$tmp/out" "key 336"
printf 'ready\nkey 97\nkey 315\nrequest reset\nkey 324\nkey 336\n' >"$tmp/want"
cmp -s "$tmp/out" "$tmp/want" || { diff "$tmp/out" "$tmp/want" >&2 || true; fail "keys read"; }

# Waiting for a key must not keep a core busy: CPU time over one second idle.
before=$(cpu_ticks "$app")
sleep 1
used=$(( $(cpu_ticks "$app") - before ))
hz=$(getconf CLK_TCK)
echo "idle: $used of $hz CPU ticks in one second"
[ "$used" -lt $(( hz / 4 )) ] || fail "busy while waiting: $used of $hz ticks in one second"

"$tool" grab "$wid" "$tmp/window.png" || fail "grab"
"$tool" close "$wid"
status=0
wait "$app" || status=$?
app=""
[ "$status" = 5 ] || fail "closing the window: exit status $status, expected 5"
grep -q "window: closed" "$tmp/err" || fail "no message for the closed window"
"$tool" shows "$tmp/window.png" "$tmp/final.png" || fail "the window does not show the emulated screen"

# 350 and 408 lines fill the same 4:3 window.
for video in ega mono; do
    "$demo" --video "$video" --screenshot "$tmp/$video.png" "$disk" >"$tmp/out" 2>"$tmp/err" &
    app=$!
    wid=$(timeout 10 xdotool search --sync --name '^keydemo$' | head -n1) || fail "no window ($video)"
    wait_for "$tmp/out" ready
    sleep 0.3  # the first idle frame
    "$tool" grab "$wid" "$tmp/window-$video.png" || fail "grab ($video)"
    "$tool" close "$wid"
    wait "$app" || true
    app=""
    "$tool" shows "$tmp/window-$video.png" "$tmp/$video.png" || fail "the $video window does not show its screen"
done

# Ctrl+Alt+Shift+Del is not the program's: the BIOS restarts, the program ends.
"$demo" "$disk" >"$tmp/out" 2>"$tmp/err" &
app=$!
wid=$(timeout 10 xdotool search --sync --name '^keydemo$' | head -n1) || fail "no window (second run)"
wait_for "$tmp/out" ready
xdotool windowfocus --sync "$wid"
xdotool key ctrl+alt+shift+Delete
status=0
timeout 5 tail --pid="$app" -f /dev/null || true
wait "$app" || status=$?
app=""
[ "$status" = 3 ] || fail "Ctrl+Alt+Shift+Del: exit status $status, expected 3 (restart)"
echo "window test: all as expected"
