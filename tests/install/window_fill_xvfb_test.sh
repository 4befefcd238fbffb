#!/bin/bash
# How much of the screen the installer's picture fills, on Xvfb screens of
# common sizes: full screen (F11) on a 1366x768 laptop and a 1920x1080
# monitor, a window one pixel short of twice 640x480, and a --scale larger
# than the screen. Each case prints the picture's size (what is not black in
# the window) and checks it. Needs Xvfb, xdotool and evilwm.
# Usage: window_fill_xvfb_test.sh INSTALL DEMO_DISK XWIN_TOOL
set -eu
bin=$(realpath "$1"); disk=$(realpath "$2"); tool=$(realpath "$3")
source "$(dirname "$0")/../support/xvfb.sh"
failures=0
check() { echo "FAIL [$name]: $*" >&2; failures=$((failures + 1)); }

# picture_of WINDOW: the non-black rectangle of the window once it settled (WxH+X+Y)
picture_of() {
    local last="" now
    for _ in $(seq 40); do
        sleep 0.25
        "$tool" grab "$1" "$tmp/window.png" || continue
        now=$("$tool" picture "$tmp/window.png") || continue
        [ "$now" = "$last" ] && { echo "$now"; return 0; }
        last=$now
    done
    echo "$last"
}

# name|screen|what to do (full: F11; size WxH: resize the window; scale N: --scale N)|smallest picture WxH
while IFS='|' read -r name screen how want; do
    [ -z "$name" ] && continue
    window_test_start install "$screen"
    start_window_manager "$tool"
    mkdir -p "$tmp/C"
    args=()
    [[ $how == scale* ]] && args=(--scale "${how#scale }")
    "$bin" --disk "$disk" --drive "C=$tmp/C" "${args[@]}" >"$tmp/out" 2>"$tmp/err" &
    app=$!
    wid=$(timeout 10 xdotool search --sync --name '^driverdisk-install - ' | head -n1) || fail "no window"
    xdotool windowfocus --sync "$wid"
    sleep 0.5
    case $how in
        full) xdotool key F11 ;;
        size*) xdotool windowsize --sync "$wid" ${how#size } ;;
    esac
    pic=$(picture_of "$wid")
    [ -n "${FILL_SHOTS:-}" ] && cp "$tmp/window.png" "$FILL_SHOTS/$name.png"
    geometry=$(xdotool getwindowgeometry "$wid" | sed -n 's/.*Geometry: //p')
    echo "$name: screen $screen, window $geometry, picture $pic"
    w=${pic%%x*}; rest=${pic#*x}; h=${rest%%+*}
    [ "$w" -ge "${want%x*}" ] && [ "$h" -ge "${want#*x}" ] || check "picture $pic, expected at least $want"
    ww=${geometry%x*}; wh=${geometry#*x}
    [ "$ww" -le "${screen%x*}" ] && [ "$wh" -le "${screen#*x}" ] || check "window $geometry larger than the screen"
    kill "$app" 2>/dev/null || true
    wait "$app" 2>/dev/null || true
    app=""
    window_test_cleanup
    trap - EXIT
done <<TABLE
full-1366x768|1366x768|full|1020x765
full-1920x1080|1920x1080|full|1280x960
window-short-of-2x|1600x1200|size 1279 959|1270x950
scale-too-large|1366x768|scale 8|640x480
TABLE

[ "$failures" -eq 0 ] || exit 1
echo "the picture fills the screen"
