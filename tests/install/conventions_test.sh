#!/bin/sh
# The installer as a Unix user expects a program to behave: a stop signal
# ends the run with 128 + its number and the copy under way removed, every
# line on stderr starts with the program's name, a bad key script or target
# is refused with its reason. A table of cases; each run checks the status,
# what stderr says, that every stderr line names the program, and that no
# temporary file of a copy is left.
# Usage: conventions_test.sh INSTALL DEMO_DISK
set -u
bin=$(realpath "$1"); disk=$(realpath "$2")
tmp=$(mktemp -d); trap 'rm -rf "$tmp"' EXIT
failures=0
fail() { echo "FAIL [$name]: $*"; failures=$((failures + 1)); }
prog=driverdisk-install

# A disk whose BOARD.CFG is 2 GB (sparse): its copy runs long enough to be
# stopped in the middle.
cp -r "$disk" "$tmp/bigdisk"
truncate -s 2G "$tmp/bigdisk/DRV/BOARD.CFG"
printf 'F2 Y N\n' > "$tmp/install.keys"
printf 'F2\n' > "$tmp/short.keys"
printf '"%s"\n' "$(head -c 40000 /dev/zero | tr '\0' a)" > "$tmp/long.keys"
printf 'Esc Hyper+Q\n' > "$tmp/bad.keys"

# Runs the installer in the background (SIGINT put back to its default,
# which a shell ignores for background commands), sends the signal once the
# copy's temporary file exists, and waits.
stop_mid_copy() {  # stop_mid_copy SIGNAL ARGS...
  sig=$1; shift
  env --default-signal=INT "$bin" "$@" >"$dir/out" 2>"$dir/err" </dev/null &
  pid=$!
  i=0
  while [ $i -lt 400 ] && [ -z "$(find "$dir/C" -name 'INST*' 2>/dev/null)" ]; do sleep 0.05; i=$((i + 1)); done
  [ $i -lt 400 ] || fail "no copy under way to stop"
  kill -"$sig" "$pid"
  wait "$pid"
}

# name|status|stderr (grep -E)|how|arguments
# how: kill:SIG stops the big disk's installation with SIG; run runs it to
# its end; small runs it in 200 MB of address space (it needs some 20).
# Arguments are split at blanks; @T stands for the case's folder, @K for the
# folder of the key scripts.
while IFS='|' read -r name want pattern how args; do
  [ -z "$name" ] && continue
  dir="$tmp/$name"; mkdir -p "$dir/C"
  # shellcheck disable=SC2086
  set -- $(echo "$args" | sed "s|@T|$dir|g; s|@K|$tmp|g")
  pattern=$(echo "$pattern" | sed "s|@T|$dir|g; s|@K|$tmp|g")
  case $how in
    kill:*) stop_mid_copy "${how#kill:}" --headless --keys "$tmp/install.keys" --disk "$tmp/bigdisk" --drive "C=$dir/C" --log "$dir/log" "$@"
            status=$? ;;
    run) (cd "$dir" && env XDG_DATA_HOME="$dir/xdg" timeout 30 "$bin" "$@" >"$dir/out" 2>"$dir/err" </dev/null); status=$? ;;
    small) (cd "$dir" && ulimit -v 200000 && env XDG_DATA_HOME="$dir/xdg" timeout 30 "$bin" "$@" >"$dir/out" 2>"$dir/err" </dev/null); status=$? ;;
  esac
  [ "$status" -eq "$want" ] || fail "status $status, expected $want: $(head -3 "$dir/err")"
  grep -qE -- "$pattern" "$dir/err" || fail "no /$pattern/ on stderr: $(head -3 "$dir/err")"
  # a usage error's hint ("Try ... --help") is the one line of its own
  grep -v "^$prog: " "$dir/err" | grep -v "^Try '$prog --help'" | grep -q . &&
    fail "a line without the program's name: $(grep -v "^$prog: " "$dir/err" | head -1)"
  [ "$status" -eq 2 ] && [ -e "$dir/xdg" ] && fail "a refused run made drive C:"
  [ -z "$(find "$dir" -name 'INST*')" ] || fail "a temporary file was left: $(find "$dir" -name 'INST*')"
  case $how in kill:*)
    tail -1 "$dir/log" | grep -qx 'outcome	ended before completion' || fail "log: $(tail -1 "$dir/log")"
    [ -f "$dir/C/NORV/DRV/BOARD.SYS" ] || fail "the files before the stop are gone" ;;
  esac
  rm -rf "$dir"
done <<TABLE
sigterm|143|^$prog: stopped by SIGTERM; the program ends here$|kill:TERM|
sigint|130|^$prog: stopped by SIGINT; the program ends here$|kill:INT|
sighup|129|^$prog: stopped by SIGHUP; the program ends here$|kill:HUP|
script-used-up|4|^$prog: the key script is used up and the program is waiting for a key$|run|--headless --keys @K/short.keys --drive C=@T/C
keys-missing|2|^$prog: --keys @T/none.keys: No such file or directory$|run|--headless --keys @T/none.keys
keys-folder|2|^$prog: --keys @K: Is a directory$|run|--headless --keys @K
keys-dev-zero|2|^$prog: --keys /dev/zero: longer than 1024 KB; a key script is a short text$|run|--headless --keys /dev/zero
keys-bad-token|2|^$prog: --keys @K/bad.keys: line 1: unknown key or action 'Hyper\+Q'$|run|--headless --keys @K/bad.keys
headless-alone|2|^$prog: --headless needs --keys FILE or --target PATH$|run|--headless
long-quoted-text|4|^$prog: the key script is used up|small|--headless --keys @K/long.keys --drive C=@T/C
TABLE

[ "$failures" -eq 0 ] || exit 1
echo "all installer conventions hold"
