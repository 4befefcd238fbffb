#!/bin/sh
# boardcfg as a Unix user expects a program to behave: Ctrl+C and the stop
# signals end it with 128 + the signal's number, between two boards during a
# rewrite; a closed output does not cut a rewrite short without a word;
# "Update OK." only once the machine file holds the new settings; --help says
# what the program does; every stderr line names the program. A table of
# cases; each checks the status, stdout, stderr and the machine file.
# Usage: conventions_test.sh BOARDCFG DEMO_MACHINE_FILE
set -u
bin=$(realpath "$1"); demo=$(realpath "$2")
tmp=$(mktemp -d); trap 'rm -rf "$tmp"' EXIT
failures=0
fail() { echo "FAIL [$name]: $*"; failures=$((failures + 1)); }
prog=driverdisk-boardcfg

# A machine file with N boards of one card type, all "above 1MB".
many_boards() {
  printf '{"pci_bios": true, "boards": ['
  i=1
  while [ "$i" -le "$1" ]; do
    [ "$i" -gt 1 ] && printf ','
    printf '{"bus": 1, "device": %d, "function": 0, "device_id": "0x7A10", "irq": 11, "bar1": "0x0000%X01", "bar2": "0xD0000008", "eeprom": ["0x7A10"' "$i" $((0xC00 + i))
    w=1
    while [ $w -lt 64 ]; do
      if [ $w -eq 9 ]; then printf ',"0xC000"'; else printf ',"0x%04X"' $w; fi
      w=$((w + 1))
    done
    printf ']}'
    i=$((i + 1))
  done
  printf ']}\n'
}
many_boards 30 > "$tmp/many.json"
under() { printf 3 | "$bin" --sim "$1" 2>/dev/null | grep -c 'EEprom Config: Under 1MB'; }

# How each case runs, in $dir with its own m.json; sets $status.
run_case() {
  case $1 in
    # the help text
    help) "$bin" --help >out 2>err; status=$? ;;
    # Ctrl+C typed on a terminal at the menu (the key reaches the program as code 3)
    tty-ctrl-c) (sleep 0.5; printf '\003'; sleep 0.5) | script -qec "$bin --sim m.json 2>err" /dev/null >out; status=$? ;;
    # SIGINT or SIGTERM while the menu waits on a pipe that stays open
    menu-*) mkfifo in
            env --default-signal=INT "$bin" --sim m.json <in >out 2>err & pid=$!
            exec 3>in
            sleep 0.5; kill -"${1#menu-}" $pid; wait $pid; status=$?
            exec 3>&- ;;
    # the trace on standard output into a reader that quits early
    closed-pipe) { printf 2 | "$bin" --sim m.json --trace - 2>err; echo $? >st; } | head -n 50000 >/dev/null
                 status=$(cat st); : >out ;;
    # SIGTERM in the middle of a rewrite of 30 boards: the trace goes to a
    # reader that sends the signal after 300000 lines (the listing takes some 200000)
    mid-rewrite) cp "$tmp/many.json" m.json; mkfifo trace
                 printf 2 | "$bin" --sim m.json --trace trace >out 2>err & pid=$!
                 { head -n 300000 >/dev/null; kill -TERM $pid; cat >/dev/null; } <trace
                 wait $pid; status=$? ;;
    # the machine file cannot be saved (a file size limit): no "Update OK."
    save-fails) (trap '' XFSZ; ulimit -f 4; printf 2 | "$bin" --sim m.json >out 2>err); status=$? ;;
  esac
}

# name|status|stdout (grep -E, - for any)|stderr (grep -E, - for empty)|boards "under 1MB" afterwards
# (same: the file unchanged, some: some of the 30)
while IFS='|' read -r name want outpat errpat boards; do
  [ -z "$name" ] && continue
  dir="$tmp/$name"; mkdir -p "$dir"; cp "$demo" "$dir/m.json"
  (cd "$dir" && run_case "$name"; echo "$status" >"$dir/status")
  status=$(cat "$dir/status")
  [ "$status" -eq "$want" ] || fail "status $status, expected $want: $(head -3 "$dir/err")"
  [ "$outpat" = - ] || grep -qE -- "$outpat" "$dir/out" || fail "no /$outpat/ on stdout: $(tail -3 "$dir/out")"
  if [ "$errpat" = - ]; then [ -s "$dir/err" ] && fail "stderr: $(cat "$dir/err")"
  else grep -qE -- "$errpat" "$dir/err" || fail "no /$errpat/ on stderr: $(cat "$dir/err")"; fi
  grep -v "^$prog: " "$dir/err" | grep -q . && fail "a line without the program's name: $(grep -v "^$prog: " "$dir/err" | head -1)"
  got=$(under "$dir/m.json")
  case $boards in
    same) cmp -s "$demo" "$dir/m.json" || fail "the machine file was changed" ;;
    some) [ "$got" -gt 0 ] && [ "$got" -lt 30 ] || fail "$got boards under 1MB, expected some of 30" ;;
    *) [ "$got" -eq "$boards" ] || fail "$got boards under 1MB, expected $boards" ;;
  esac
done <<TABLE
help|0|needs root and a$|-|same
tty-ctrl-c|130|Select :\^C|^$prog: stopped by SIGINT; no board was changed$|same
menu-INT|130|Select :|^$prog: stopped by SIGINT; no board was changed$|same
menu-TERM|143|Select :|^$prog: stopped by SIGTERM; no board was changed$|same
closed-pipe|2|-|^$prog: the report could not be written to standard output \(Broken pipe\): 4 boards were rewritten, 0 of them failed, the machine file saved$|4
mid-rewrite|143|^Update STOPPED by SIGTERM: [0-9]+ of 30 boards were rewritten|^$prog: stopped by SIGTERM between two boards$|some
save-fails|2|^Update FAILED: the boards were rewritten but the new settings could not be saved\.$|^$prog: cannot save m.json: File too large$|same
TABLE

# The help names the menu's keys and every exit status.
name=help-text
help=$("$bin" --help)
for want in '  1  set every listed board to "above 1MB"' '  2  set every listed board to "under 1MB"' \
            '  Ctrl\+C  leave, nothing changed' 'Exit status: 0 done' '129, 130, 143 stopped by'; do
  echo "$help" | grep -qE -- "$want" || fail "no /$want/ in --help"
done

# The mid-rewrite stop left every board whole: each one's words are its old
# ones but for the setting (word 9), which is the old or the new one.
name=mid-rewrite-boards
tr -d ' \n' < "$tmp/mid-rewrite/m.json" | grep -o '"eeprom":\[[^]]*\]' | sed 's/"0xC00[02]"/S/' | sort | uniq -c | grep -q '^ *30 ' ||
  fail "a board's words other than its setting changed"

[ "$failures" -eq 0 ] || exit 1
echo "all boardcfg conventions hold"
