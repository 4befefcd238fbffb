# Sourced by the window tests and benchmarks (bash).
#
# launch_xvfb DIR WxH [Xvfb options]: starts Xvfb on a free display, its
# number written to DIR/display and its pid in $launched_xvfb; false when it
# did not start. One Xvfb starts at a time on this machine: two that look
# for a free display at once can split one display's sockets between them
# (one gets the socket file, the other the abstract socket), and a program
# kept off the network, which has only the file, then meets the wrong one.
launch_xvfb() {
    mkdir -p "$1"
    (
        flock 8
        Xvfb -displayfd 3 -screen 0 "${2}x24" "${@:3}" 3>"$1/display" 2>"$1/xvfb.err" 8>&- &
        echo $! >"$1/xvfb.pid"
        for _ in $(seq 100); do [ -s "$1/display" ] && break; sleep 0.05; done
    ) 8>/tmp/driverdisk-xvfb.lock
    launched_xvfb=$(cat "$1/xvfb.pid")
    case ${ASAN_OPTIONS:-} in *detect_leaks=0*) ;; *) export ASAN_OPTIONS="detect_leaks=0${ASAN_OPTIONS:+:$ASAN_OPTIONS}" ;; esac
    [ -s "$1/display" ]
}

# start_xvfb DIR [WxH]: starts Xvfb on a free display (its number is written
# to DIR/display; the screen 800x600 unless told), sets $xvfb to its pid and
# exports DISPLAY and SDL_VIDEODRIVER for it. Sanitizer builds (for every
# program started once an Xvfb runs, launch_xvfb): SDL's D-Bus connection and the X libraries it loads
# and unloads itself hold memory until exit that LeakSanitizer cannot tell from
# a leak, so the leak check is off for programs started from here (headless
# runs of the same programs keep it).
start_xvfb() {
    launch_xvfb "$1" "${2:-800x600}" -nolisten tcp || { cat "$1/xvfb.err" >&2; echo "FAIL: Xvfb did not start" >&2; exit 1; }
    xvfb=$launched_xvfb
    export DISPLAY=":$(head -n1 "$1/display")"
    export SDL_VIDEODRIVER=x11
}

# cpu_ticks PID: user + system CPU time of a process, in clock ticks.
cpu_ticks() { awk '{print $14 + $15}' "/proc/$1/stat"; }
# cpu_ns PID: time on a CPU of all the process's threads, in nanoseconds.
cpu_ns() { cat /proc/"$1"/task/*/schedstat 2>/dev/null | awk '{t += $1} END {printf "%d\n", t}'; }

# start_window_manager XWIN_TOOL: a small window manager on the display, for
# what only a window manager does (full screen). Sets $wm to its pid.
start_window_manager() {
    command -v evilwm >/dev/null || { echo "FAIL: evilwm is not installed (scripts/deps.sh)" >&2; exit 1; }
    evilwm -fn fixed >/dev/null 2>"${tmp:-/tmp}/evilwm.err" &
    wm=$!
    "$1" wm || {
        echo "FAIL: the window manager did not start: $(kill -0 "$wm" 2>/dev/null && echo running || echo ended)" >&2
        cat "${tmp:-/tmp}/evilwm.err" >&2
        exit 1
    }
}

# window_test_start NAME [WxH]: the frame of a test of program NAME in a
# window: a scratch folder $tmp, Xvfb started there (with that screen), and at
# exit the program (its pid in $app), a window manager ($wm), Xvfb and $tmp
# removed. fail MESSAGE ends the test and shows the
# program's output, which the test sends to $tmp/out and $tmp/err.
window_test_start() {
    app_name=$1
    tmp=$(mktemp -d)
    app=""
    wm=""
    xvfb=""
    trap window_test_cleanup EXIT
    start_xvfb "$tmp" "${2:-800x600}"
}

window_test_cleanup() {
    [ -n "$app" ] && kill "$app" 2>/dev/null || true
    [ -n "$wm" ] && kill "$wm" 2>/dev/null || true
    [ -n "$xvfb" ] && kill "$xvfb" 2>/dev/null || true
    rm -rf "$tmp"
}

fail() {
    echo "FAIL: $*" >&2
    echo "--- $app_name stdout:" >&2; cat "$tmp/out" >&2 || true
    echo "--- $app_name stderr:" >&2; cat "$tmp/err" >&2 || true
    exit 1
}
