#!/bin/sh
# Every exit status the installer documents, one row each, with the line on
# stderr (or stdout) that says why and the log's last line: unattended runs that install
# nothing never end with 0. Not here: 5, the window closed (the Xvfb test),
# and 6, which the installer's own keyboard never gives. The stand-in
# emulator (slow) runs for a minute, for the time limit and the signals.
# Usage: statuses_test.sh INSTALL DEMO_DISK
set -u
bin=$(realpath "$1"); disk=$(realpath "$2")
. "$(dirname "$(realpath "$0")")/../support/netns.sh"
tmp=$(mktemp -d); trap 'rm -rf "$tmp"' EXIT
failures=0
fail() { echo "FAIL [$name]: $*"; failures=$((failures + 1)); }
mkdir "$tmp/tmpdir"; export TMPDIR="$tmp/tmpdir"

printf '#!/bin/sh\nexec sleep 60\n' > "$tmp/slow"; chmod +x "$tmp/slow"
# An emulator that gives up at its start, as DOSBox does without a display: it says so and ends with 0.
printf '#!/bin/sh\necho "Exit to error: Can'"'"'t init SDL Couldn'"'"'t open X11 display"\nexit 0\n' > "$tmp/gives-up"
chmod +x "$tmp/gives-up"
cp -r "$disk" "$tmp/nofont"; rm "$tmp/nofont/DOS/BIN/16X18.FNT"
cp -r "$disk" "$tmp/emptylist"; : > "$tmp/emptylist/DOS/DOSINST.INF"
cp -r "$disk" "$tmp/listdir"; rm "$tmp/listdir/DOS/DOSINST.INF"; mkdir "$tmp/listdir/DOS/DOSINST.INF"
mkfs.fat -C -F 16 "$tmp/plain.img" 32768 >/dev/null
echo "Ctrl+Alt+Del Enter" > "$tmp/restart"; echo "F1" > "$tmp/short"
mkdir -p "$tmp/exists/NORV"

# name|status|output (grep -E)|last log line (grep -E, - for no log)|signal (group:SIG to the group)|arguments (@T the row's folder)
# Each row runs headless in its own folder T with drive C: in T/C, the demo
# disk unless --disk is given, and --log T/log unless --log is given.
while IFS='|' read -r name want errpat logpat sig args; do
  [ -z "$name" ] && continue
  T="$tmp/$name"; mkdir -p "$T/C"
  args=$(echo "$args" | sed "s|@T|$T|g; s|@D|$tmp|g"); errpat=$(echo "$errpat" | sed "s|@T|$T|g")
  case $args in *--disk*) ;; *) args="--disk $disk $args" ;; esac
  case $args in *--log*) ;; *) args="$args --log $T/log" ;; esac
  # shellcheck disable=SC2086
  (cd "$T" && exec env --default-signal=INT timeout 60 "$bin" $setup_net --headless --drive "C=$T/C" $args >"$T/out" 2>"$T/err" </dev/null) &
  pid=$!
  if [ "$sig" != - ]; then
    for _ in $(seq 100); do grep -q '^outcome' "$T/log" 2>/dev/null && break; sleep 0.1; done
    sleep 0.3
    # group:SIG: to the whole process group (timeout makes one), as a
    # terminal's Ctrl+C reaches the emulator too
    case $sig in
      group:*) kill -"${sig#group:}" -"$pid" ;;
      *) kill -"$sig" "$pid" ;;
    esac
  fi
  wait "$pid"; status=$?
  [ "$status" -eq "$want" ] || fail "status $status, expected $want: $(cat "$T/err")"
  cat "$T/out" "$T/err" | grep -qE -- "$errpat" || fail "no /$errpat/ in: $(cat "$T/out" "$T/err")"
  if [ "$logpat" != - ]; then
    tail -n1 "$T/log" | grep -qE -- "$logpat" || fail "log ends with '$(tail -n1 "$T/log")', not /$logpat/"
  fi
  if [ "$want" -ne 0 ] && [ "$want" -ne 124 ] && [ "$want" -lt 129 ]; then
    grep -q "installed into" "$T/err" && [ "$want" -ne 1 ] && [ "$want" -ne 10 ] && fail "claims an installation"
  fi
done <<EOF
installed|0|^driverdisk-install: installed into @T/C/DEMO$|^outcome	installed|-|--target C:\\DEMO
setup-emulator-gave-up|1|^driverdisk-install: SETUP.EXE did not run: .*gives-up stopped: Can't init SDL|^setup	the emulator stopped: Can't init SDL|-|--target C:\\DEMO --run-setup --run-with @D/gives-up
setup-not-started|1|has no partition table, which DOSBox needs|^setup	exit status 1$|-|--drive C=@D/plain.img --target C:\\DEMO --run-setup
bad-option|2|^driverdisk-install: unknown option --bogus$|-|-|--bogus
log-unopenable|2|^driverdisk-install: --log @T: Is a directory$|-|-|--target C:\\DEMO --log @T
restarted|3|restart|^outcome	ended before completion$|-|--keys @D/restart
keys-used-up|4|the key script is used up|^outcome	ended before completion$|-|--keys @D/short
target-exists|7|C:.NORV already exists \(--overwrite reuses it\)$|^outcome	stopped	C:.NORV already exists|-|--target C:\\NORV --drive C=@D/exists
disk-full|8|^driverdisk-install: Can not write the target file!$|^outcome	stopped	Can not write the target file!$|-|--target C:\\DEMO --fail-dos write:2:disk_full
font-missing|8|^driverdisk-install: Can not open 16 X 18 font file\(16X18.FNT\)!$|^outcome	stopped	Can not open 16 X 18|-|--disk @D/nofont --target C:\\DEMO
list-unreadable|8|^driverdisk-install: Can not find DOSINST.INF file!$|^outcome	stopped	Can not find DOSINST.INF|-|--disk @D/listdir --target C:\\DEMO
list-empty|9|^driverdisk-install: DOSINST.INF names no file to install$|^outcome	stopped	DOSINST.INF names no file|-|--disk @D/emptylist --target C:\\DEMO
log-full|10|^driverdisk-install: --log /dev/full: cannot write: No space left on device$|-|-|--target C:\\DEMO --log /dev/full
log-no-writes|10|^driverdisk-install: --log /proc/version: cannot write: |-|-|--target C:\\DEMO --log /proc/version
setup-timeout|124|ran longer than 1 seconds \(--setup-timeout\)|^setup	ended after 1 seconds$|-|--target C:\\DEMO --run-setup --run-with @D/slow --setup-timeout 1
setup-hup|129|^driverdisk-install: stopped by SIGHUP; SETUP.EXE was ended$|^setup	stopped by SIGHUP$|HUP|--target C:\\DEMO --run-setup --run-with @D/slow
setup-int|130|^driverdisk-install: stopped by SIGINT; SETUP.EXE was ended$|^setup	stopped by SIGINT$|INT|--target C:\\DEMO --run-setup --run-with @D/slow
setup-term-group|143|^driverdisk-install: stopped by SIGTERM; SETUP.EXE was ended$|^setup	stopped by SIGTERM$|group:TERM|--target C:\\DEMO --run-setup --run-with @D/slow
setup-term|143|^driverdisk-install: stopped by SIGTERM; SETUP.EXE was ended$|^setup	stopped by SIGTERM$|TERM|--target C:\\DEMO --run-setup --run-with @D/slow
EOF

[ "$failures" -eq 0 ] || exit 1
echo "every documented status as expected"
