#!/bin/sh
# keydemo run headless from key scripts: what it reads, how each run ends.
set -eu
demo=$1
disk=$2
tmp=$(mktemp -d)
trap 'rm -rf "$tmp"' EXIT
cd "$tmp"
fail() { echo "FAIL: $*" >&2; exit 1; }

# run NAME EXPECTED_STATUS SCRIPT: runs keydemo on SCRIPT, output in NAME.out/.err
run() {
    printf '%s\n' "$3" > "$1.keys"
    status=0
    "$demo" --headless --keys "$1.keys" --screenshot "$1.png" "$disk" > "$1.out" 2> "$1.err" || status=$?
    [ "$status" = "$2" ] || { cat "$1.err" >&2; fail "$1: exit status $status, expected $2"; }
}

run full 0 'a F1 Ctrl+Alt+Del shot:middle Home "Hi" mouse:0,-45 mouse:right'
printf 'ready\nkey 97\nkey 315\nrequest reset\nkey 327\nkey 72\nkey 105\nkey 328\nkey 27\n' > full.want
cmp full.out full.want || { diff full.out full.want >&2; fail "full: keys read"; }
[ -s middle.png ] || fail "full: shot:middle wrote no PNG"
[ -s full.png ] || fail "full: --screenshot wrote no PNG"

run usedup 4 'a b'
printf 'ready\nkey 97\nkey 98\n' > usedup.want
cmp usedup.out usedup.want || fail "usedup: keys read"
grep -q "key script is used up" usedup.err || fail "usedup: no message"
[ -s usedup.png ] || fail "usedup: no final screenshot"

run restart 3 'x r z'
printf 'ready\nkey 120\nkey 114\n' > restart.want
cmp restart.out restart.want || fail "restart: keys read"
grep -q "warm restart" restart.err || fail "restart: no message"
[ -s restart.png ] || fail "restart: no final screenshot"

# The shifted combination is not the hook's: the BIOS restarts.
run shifted 3 'Ctrl+Alt+Shift+Del'
grep -q "request reset" shifted.out && fail "shifted: the hook took Ctrl+Alt+Shift+Del"

# A key script that means nothing is a mistake on the command line.
run badscript 2 'Enter Ctrl+Nope'
grep -q "Ctrl+Nope" badscript.err || fail "badscript: bad token not named"
# Without --headless and without a display there is no window to be had.
status=0
env -u DISPLAY SDL_VIDEODRIVER=x11 "$demo" "$disk" > nowindow.out 2> nowindow.err || status=$?
[ "$status" = 1 ] || fail "no display: exit status $status, expected 1"
grep -q "no display: use --headless" nowindow.err || fail "no display: no message"
echo "keydemo headless: all runs as expected"
