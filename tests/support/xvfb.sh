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
