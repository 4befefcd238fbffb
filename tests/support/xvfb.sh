# Sourced by the window tests and benchmarks (bash).
#
# start_xvfb DIR: starts Xvfb on a free display (its number is written to
# DIR/display), sets $xvfb to its pid and exports DISPLAY and SDL_VIDEODRIVER
# for it. Sanitizer builds: SDL's D-Bus connection and the X libraries it loads
# and unloads itself hold memory until exit that LeakSanitizer cannot tell from
# a leak, so the leak check is off for programs started from here (headless
# runs of the same programs keep it).
start_xvfb() {
    Xvfb -displayfd 3 -screen 0 800x600x24 -nolisten tcp 3>"$1/display" 2>"$1/xvfb.err" &
    xvfb=$!
    for _ in $(seq 100); do [ -s "$1/display" ] && break; sleep 0.05; done
    [ -s "$1/display" ] || { cat "$1/xvfb.err" >&2; echo "FAIL: Xvfb did not start" >&2; exit 1; }
    export DISPLAY=":$(head -n1 "$1/display")"
    export SDL_VIDEODRIVER=x11
    export ASAN_OPTIONS="detect_leaks=0${ASAN_OPTIONS:+:$ASAN_OPTIONS}"
}

# cpu_ticks PID: user + system CPU time of a process, in clock ticks.
cpu_ticks() { awk '{print $14 + $15}' "/proc/$1/stat"; }

# window_test_start NAME: the frame of a test of program NAME in a window:
# a scratch folder $tmp, Xvfb started there, and at exit the program (its pid
# in $app), Xvfb and $tmp removed. fail MESSAGE ends the test and shows the
# program's output, which the test sends to $tmp/out and $tmp/err.
window_test_start() {
    app_name=$1
    tmp=$(mktemp -d)
    app=""
    xvfb=""
    trap window_test_cleanup EXIT
    start_xvfb "$tmp"
}

window_test_cleanup() {
    [ -n "$app" ] && kill "$app" 2>/dev/null || true
    [ -n "$xvfb" ] && kill "$xvfb" 2>/dev/null || true
    rm -rf "$tmp"
}

fail() {
    echo "FAIL: $*" >&2
    echo "--- $app_name stdout:" >&2; cat "$tmp/out" >&2 || true
    echo "--- $app_name stderr:" >&2; cat "$tmp/err" >&2 || true
    exit 1
}
