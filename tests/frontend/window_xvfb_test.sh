#!/bin/bash
# keydemo in a real SDL2 window on Xvfb, under a small window manager, driven
# by xdotool: the mouse taken by a click and given back by Ctrl+F10, typing
# under a French layout, the screenshot key, whole-factor scaling and full
# screen, the window's pixels against the emulated screen, sleeping while it
# waits, and closing the window. Needs Xvfb, xdotool and evilwm.
set -eu
demo=$(realpath "$1")
prog=$(basename "$demo")  # the name its messages start with
tool=$(realpath "$2")
disk=$(realpath "$3")
source "$(dirname "$0")/../support/xvfb.sh"
window_test_start keydemo 1600x1200
start_window_manager "$tool"
capture=" - click to capture the mouse"
release=" - Ctrl+F10 releases the mouse"

# wait_for FILE PATTERN: up to 5 s for a line in FILE
wait_for() {
    for _ in $(seq 100); do
        grep -qx "$2" "$1" 2>/dev/null && return 0
        sleep 0.05
    done
    fail "no '$2' in $1"
}
# wait_title WINDOW TITLE: up to 5 s for the window's title
wait_title() {
    for _ in $(seq 100); do
        [ "$(xdotool getwindowname "$1")" = "$2" ] && return 0
        sleep 0.05
    done
    fail "title '$(xdotool getwindowname "$1")', expected '$2'"
}
# wait_size WINDOW WxH: up to 5 s for the window's size
wait_size() {
    for _ in $(seq 100); do
        xdotool getwindowgeometry "$1" | grep -q "Geometry: $2\$" && return 0
        sleep 0.05
    done
    fail "window $(xdotool getwindowgeometry "$1" | grep Geometry), expected $2"
}
# take_shot: presses the screenshot key and sets $shot to the file named on stderr
take_shot() {
    local before
    before=$(grep -c "^$prog: screenshot: " "$tmp/err" || true)
    xdotool key Print
    for _ in $(seq 100); do
        [ "$(grep -c "^$prog: screenshot: " "$tmp/err")" -gt "$before" ] && break
        sleep 0.05
    done
    shot=$(sed -n "s/^$prog: screenshot: //p" "$tmp/err" | tail -n1)
    [ -n "$shot" ] || fail "no screenshot named on stderr"
}
# wait_shows WINDOW SCREEN.png X Y W H: up to 5 s for the window to show the
# screen in that rectangle, black around it
wait_shows() {
    for _ in $(seq 50); do
        "$tool" grab "$1" "$tmp/window.png" && "$tool" shows "$tmp/window.png" "$2" "$3" "$4" "$5" "$6" 2>"$tmp/shows" &&
            return 0
        sleep 0.1
    done
    cat "$tmp/shows" >&2
    fail "the window does not show the screen at $5x$6+$3+$4"
}

mkdir "$tmp/shots"
cd "$tmp/shots"
"$demo" --scale 1 --screenshot "$tmp/final.png" "$disk" >"$tmp/out" 2>"$tmp/err" &
app=$!
wid=$(timeout 10 xdotool search --sync --all --pid "$app" --name "^keydemo$capture\$" | head -n1) || fail "no window"
wait_for "$tmp/out" ready
xdotool windowfocus --sync "$wid"
[ "$("$tool" minsize "$wid")" = "640 480" ] || fail "minimum size $("$tool" minsize "$wid"), expected 640 480"

# The pointer is the host's until a click takes it: moving over the window
# does nothing, and the click that takes it (a right click: Esc for keydemo)
# is not passed on.
eval "$(xdotool getwindowgeometry --shell "$wid")"
xdotool mousemove $((X + 100)) $((Y + 100)) mousemove_relative -- 0 200
xdotool click 3
wait_title "$wid" "keydemo$release"
xdotool key a
wait_for "$tmp/out" "key 97"
# Taken, the mouse is the program's: the middle button is F10, moving down is Down.
xdotool click 2
wait_for "$tmp/out" "key 324"
xdotool mousemove_relative -- 0 40
wait_for "$tmp/out" "key 336"
# Ctrl+F10 gives it back (and is not passed on); moving does nothing again.
xdotool key ctrl+F10
wait_title "$wid" "keydemo$capture"
xdotool mousemove_relative -- 0 80
xdotool click 3
wait_title "$wid" "keydemo$release"
xdotool key ctrl+F10
wait_title "$wid" "keydemo$capture"
xdotool key F1
wait_for "$tmp/out" "key 315"
xdotool key ctrl+alt+Delete
wait_for "$tmp/out" "request reset"

# A French layout: the key labelled A (where Q is on a US keyboard), & and é
# unshifted, 1 with Shift, \ with AltGr; Ctrl and Alt with a letter follow
# its label (Ctrl+A is 1, Alt+Q is 256 + 10h).
setxkbmap fr
xdotool key a ampersand 1 backslash eacute ctrl+a alt+q
wait_for "$tmp/out" "key 272"
# A German layout: AltGr with the acute dead key is the cedilla dead key,
# which types nothing by itself: the program gets no key for it (not Alt
# with the key), only the F2 after it.
setxkbmap de
xdotool key ISO_Level3_Shift+dead_acute F2
wait_for "$tmp/out" "key 316"
# So are AltGr with a-umlaut, o-umlaut, u-umlaut and J (the circumflex,
# double acute, diaeresis and dot below): not Alt with the key. A key the PC
# lacks (mute) reaches nothing; AltGr with Q types its @, F3 after them all.
xdotool key ISO_Level3_Shift+adiaeresis ISO_Level3_Shift+odiaeresis ISO_Level3_Shift+udiaeresis \
    ISO_Level3_Shift+j XF86AudioMute ISO_Level3_Shift+q F3
wait_for "$tmp/out" "key 317"
setxkbmap us

# The screenshot key: a PNG of the emulated screen in the working folder,
# named on stderr, never over an existing file (those of this second and the
# next few stand in the way).
now=$(date +%s)
for s in 0 1 2 3; do echo keep >"keydemo-$(date -d "@$((now + s))" +%Y%m%d-%H%M%S).png"; done
take_shot
[[ "$shot" == "$tmp/shots/keydemo-"*-2.png ]] || fail "screenshot named '$shot'"
[ "$(grep -lx keep keydemo-*.png | wc -l)" = 4 ] || fail "a file in the screenshot's way was written over"
"$tool" shows "$shot" "$shot" || fail "the screenshot is not a PNG"

# Waiting for a key must not keep a core busy: CPU time over one second idle.
before=$(cpu_ticks "$app")
sleep 1
used=$(( $(cpu_ticks "$app") - before ))
hz=$(getconf CLK_TCK)
echo "idle: $used of $hz CPU ticks in one second"
[ "$used" -lt $(( hz / 4 )) ] || fail "busy while waiting: $used of $hz ticks in one second"

# The picture: the largest whole multiple of 640x480 that fits, centred,
# black around it, while it fills most of the window (a window that leaves
# much more around it gets a picture that fills it: see the installer's
# window_fill_xvfb_test.sh).
wait_shows "$wid" "$shot" 0 0 640 480
xdotool windowmove --sync "$wid" 0 0  # a grab needs all of the window on the screen
xdotool windowsize "$wid" 700 540
wait_size "$wid" 700x540
wait_shows "$wid" "$shot" 30 30 640 480
xdotool windowsize "$wid" 1400 1100
wait_size "$wid" 1400x1100
wait_shows "$wid" "$shot" 60 70 1280 960
# F11 and Alt+Enter switch full screen on and off; neither reaches the program.
xdotool key F11
wait_size "$wid" 1600x1200
wait_shows "$wid" "$shot" 160 120 1280 960
xdotool key alt+Return
wait_size "$wid" 1400x1100
xdotool key F11
wait_size "$wid" 1600x1200
xdotool key F11
wait_size "$wid" 1400x1100
xdotool key x
wait_for "$tmp/out" "key 120"
take_shot
wait_shows "$wid" "$shot" 60 70 1280 960

printf '%s\n' ready "key 97" "key 324" "key 336" "key 315" "request reset" \
    "key 97" "key 38" "key 49" "key 92" "key 130" "key 1" "key 272" "key 316" "key 64" "key 317" "key 120" >"$tmp/want"
cmp -s "$tmp/out" "$tmp/want" || { diff "$tmp/out" "$tmp/want" >&2 || true; fail "keys read"; }

"$tool" close "$wid"
status=0
wait "$app" || status=$?
app=""
[ "$status" = 5 ] || fail "closing the window: exit status $status, expected 5"
grep -qx "$prog: the window was closed; the program ends here" "$tmp/err" || fail "no message for the closed window: $(cat "$tmp/err")"
"$tool" shows "$shot" "$tmp/final.png" || fail "the last screenshot is not the final screen"

# 350 and 348 lines fill the same 4:3 picture.
for video in ega mono; do
    "$demo" --scale 1 --video "$video" "$disk" >"$tmp/out" 2>"$tmp/err" &
    app=$!
    wid=$(timeout 10 xdotool search --sync --all --pid "$app" --name "^keydemo$capture\$" | head -n1) || fail "no window ($video)"
    wait_for "$tmp/out" ready
    xdotool windowfocus --sync "$wid"
    take_shot
    wait_shows "$wid" "$shot" 0 0 640 480
    "$tool" close "$wid"
    wait "$app" || true
    app=""
done

# Ctrl+Alt+Shift+Del is not the program's: the BIOS restarts, the program ends.
"$demo" --scale 1 "$disk" >"$tmp/out" 2>"$tmp/err" &
app=$!
wid=$(timeout 10 xdotool search --sync --all --pid "$app" --name "^keydemo$capture\$" | head -n1) || fail "no window (second run)"
wait_for "$tmp/out" ready
xdotool windowfocus --sync "$wid"
xdotool key ctrl+alt+shift+Delete
status=0
timeout 5 tail --pid="$app" -f /dev/null || true
wait "$app" || status=$?
app=""
[ "$status" = 3 ] || fail "Ctrl+Alt+Shift+Del: exit status $status, expected 3 (restart)"
echo "window test: all as expected"
