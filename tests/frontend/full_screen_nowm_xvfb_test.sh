#!/bin/bash
# Full screen with no window manager (a kiosk, a bare X session): on Xvfb
# screens of two sizes, keydemo's window is switched by F11 and Alt+Enter in
# turn, and after each press the window's place and size and the picture in
# it (what is not black) are measured. On, the window covers the screen and
# the picture is the one full screen gives; off again, the window is back
# where and as large as it was, the picture filling it. Neither key reaches
# the program. Needs Xvfb and xdotool.
# Usage: full_screen_nowm_xvfb_test.sh KEYDEMO XWIN_TOOL DEMO_DISK
set -eu
demo=$(realpath "$1"); tool=$(realpath "$2"); disk=$(realpath "$3")
source "$(dirname "$0")/../support/xvfb.sh"
capture=" - click to capture the mouse"

# geometry_of WINDOW: WxH+X+Y of the window on the screen
geometry_of() {
    local X Y WIDTH HEIGHT SCREEN WINDOW
    eval "$(xdotool getwindowgeometry --shell "$1")"
    echo "${WIDTH}x${HEIGHT}+$X+$Y"
}
# settled WINDOW WANT_GEOMETRY WANT_PICTURE: up to 5 s for the window to have
# that geometry and show that picture; sets $geometry and $pic to what it has
settled() {
    for _ in $(seq 50); do
        geometry=$(geometry_of "$1")
        pic=""
        if "$tool" grab "$1" "$tmp/window.png" 2>/dev/null; then pic=$("$tool" picture "$tmp/window.png" 2>/dev/null || true); fi
        [ "$geometry" = "$2" ] && [ "$pic" = "$3" ] && return 0
        sleep 0.1
    done
    return 1
}

failures=0
# screen|full-screen picture
while IFS='|' read -r screen full_pic; do
    [ -z "$screen" ] && continue
    window_test_start keydemo "$screen"
    "$demo" --scale 1 "$disk" >"$tmp/out" 2>"$tmp/err" &
    app=$!
    wid=$(timeout 10 xdotool search --sync --all --pid "$app" --name "^keydemo$capture\$" | head -n1) || fail "no window"
    for _ in $(seq 100); do grep -qx ready "$tmp/out" && break; sleep 0.05; done
    xdotool windowfocus --sync "$wid"
    windowed=$(geometry_of "$wid")
    [[ $windowed == 640x480+* ]] || fail "window $windowed at the start, expected 640x480"
    settled "$wid" "$windowed" "640x480+0+0" || fail "at the start: window $geometry, picture $pic"
    echo "screen $screen, start: window $geometry, picture $pic"
    step=0
    for key in F11 F11 alt+Return alt+Return F11 alt+Return alt+Return F11; do
        step=$((step + 1))
        if [ $((step % 2)) = 1 ]; then want_geo="$screen+0+0" want_pic=$full_pic; else want_geo=$windowed want_pic="640x480+0+0"; fi
        xdotool key "$key"
        if settled "$wid" "$want_geo" "$want_pic"; then
            echo "screen $screen, press $step ($key): window $geometry, picture $pic"
        else
            echo "FAIL: screen $screen, press $step ($key): window $geometry, picture $pic;" \
                "expected window $want_geo, picture $want_pic" >&2
            failures=$((failures + 1))
            break
        fi
    done
    # The frontend's keys did not reach the program; the next key does.
    xdotool key x
    for _ in $(seq 100); do grep -qx "key 120" "$tmp/out" && break; sleep 0.05; done
    printf '%s\n' ready "key 120" | cmp -s - "$tmp/out" || fail "keys read: $(tr '\n' ' ' <"$tmp/out")"
    kill "$app" 2>/dev/null || true
    wait "$app" 2>/dev/null || true
    app=""
    window_test_cleanup
    trap - EXIT
done <<TABLE
1366x768|1024x768+171+0
1920x1080|1280x960+320+60
TABLE

[ "$failures" -eq 0 ] || exit 1
echo "full screen without a window manager: on and off as asked"
