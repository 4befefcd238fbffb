#!/bin/sh
# SETUP.EXE is a program from the disk: it runs under DOSBox without the
# host's network, and it can always be stopped. A SETUP.EXE that turns the
# emulator's COM1 into a null-modem cable to a TCP listener on 127.0.0.1 and
# sends a line (data/nullmodem.asm) reaches the listener only with
# --setup-network (which shows that the program does reach out when let);
# without it the listener gets no connection, as root and as a user who is
# not; where no network namespace can be made it does not run at all. A
# SETUP.EXE that never ends (data/endless.asm) is ended by SIGINT, SIGTERM
# and SIGHUP sent to the installer, and by --setup-timeout, never with 0.
# Skipped (77) without dosbox or nasm.
# Usage: setup_isolation_test.sh INSTALL DEMO_DISK TCP_LISTENER
set -u
command -v dosbox >/dev/null 2>&1 || { echo "dosbox is not installed: skipped"; exit 77; }
command -v nasm >/dev/null 2>&1 || { echo "nasm is not installed: skipped"; exit 77; }
bin=$(realpath "$1"); disk=$(realpath "$2"); listener=$(realpath "$3")
. "$(dirname "$(realpath "$0")")/../support/netns.sh"
data=$(dirname "$(realpath "$0")")/data
tmp=$(mktemp -d); chmod 755 "$tmp"
lpid=
trap '[ -n "$lpid" ] && kill "$lpid" 2>/dev/null; rm -rf "$tmp"' EXIT
failures=0
fail() { echo "FAIL [$case]: $*"; failures=$((failures + 1)); }
cd "$tmp" || exit 1
mkdir "$tmp/tmpdir"; chmod 1777 "$tmp/tmpdir"; export TMPDIR="$tmp/tmpdir"

"$listener" "$tmp/port" > "$tmp/heard" & lpid=$!
for _ in 1 2 3 4 5 6 7 8 9 10; do [ -s "$tmp/port" ] && break; sleep 0.2; done
port=$(cat "$tmp/port")

# The demo disk with SETUP.EXE assembled from the test's programs.
cp -r "$disk" "$tmp/net-disk"; rm "$tmp/net-disk/BIN/SETUP.EX~"
nasm -f bin -DPORT="'$port'" -o "$tmp/net-disk/BIN/SETUP.EXE" "$data/nullmodem.asm" || { echo "nasm failed"; exit 1; }
sed -i 's/^BIN\\SETUP.EX~/BIN\\SETUP.EXE/' "$tmp/net-disk/DOS/DOSINST.INF"
cp -r "$tmp/net-disk" "$tmp/endless-disk"
nasm -f bin -o "$tmp/endless-disk/BIN/SETUP.EXE" "$data/endless.asm" || { echo "nasm failed"; exit 1; }
chmod -R a+rX "$tmp/net-disk" "$tmp/endless-disk"

# run CASE DISK [options]: an unattended install into CASE/C that starts
# SETUP.EXE; $status, $seconds, and CASE/err, CASE/log.
run() {
  case=$1; d=$2; shift 2
  mkdir -p "$tmp/$case/C"; chmod -R a+rwX "$tmp/$case"
  start=$(date +%s.%N)
  (cd "$tmp/$case" && $as_user timeout 60 "$bin" --headless --disk "$tmp/$d" --drive "C=$tmp/$case/C" --target 'C:\DEMO' \
     --run-setup --log "$tmp/$case/log" "$@" >"$tmp/$case/out" 2>"$tmp/$case/err" </dev/null)
  status=$?
  seconds=$(echo "$(date +%s.%N) - $start" | bc)
}
heard() { sleep 0.3; cat "$tmp/heard"; : > "$tmp/heard"; }
as_user=

# With the host's network, as asked for: the listener hears SETUP.EXE.
run allowed net-disk --setup-network
[ "$status" -eq 0 ] || fail "status $status: $(cat "$tmp/$case/err")"
[ -e "$tmp/$case/C/DEMO/BIN/SENT.LOG" ] || fail "SETUP.EXE did not run to its end"
heard | grep -q '^connection$' || fail "the listener heard nothing: the test's SETUP.EXE does not reach out"

# Without: it runs to its end, and the listener hears nothing.
if [ -z "$setup_net" ]; then
  run isolated net-disk
  [ "$status" -eq 0 ] || fail "status $status: $(cat "$tmp/$case/err")"
  [ -e "$tmp/$case/C/DEMO/BIN/SENT.LOG" ] || fail "SETUP.EXE did not run to its end"
  [ -z "$(heard)" ] || fail "SETUP.EXE reached the listener"
  [ ! -s "$tmp/$case/err" ] || [ "$(grep -vc '^driverdisk-install: installed into ' "$tmp/$case/err")" -eq 0 ] ||
    fail "stderr: $(cat "$tmp/$case/err")"
  [ "$(stat -c %U "$tmp/$case/C/DEMO/BIN/SENT.LOG")" = "$(id -un)" ] || fail "SENT.LOG is not the user's"
  grep -q '^setup	exit status 0$' "$tmp/$case/log" || fail "log: $(tail -3 "$tmp/$case/log")"

  # The same for a user who is not root.
  if [ "$(id -u)" -eq 0 ] && command -v setpriv >/dev/null 2>&1; then
    as_user="setpriv --reuid=nobody --regid=nogroup --clear-groups"
    run isolated-user net-disk
    [ "$status" -eq 0 ] || fail "status $status: $(cat "$tmp/$case/err")"
    [ -e "$tmp/$case/C/DEMO/BIN/SENT.LOG" ] || fail "SETUP.EXE did not run to its end"
    [ "$(stat -c %U "$tmp/$case/C/DEMO/BIN/SENT.LOG")" = nobody ] || fail "SENT.LOG is not the user's"
    [ -z "$(heard)" ] || fail "SETUP.EXE reached the listener"
    as_user=
  fi

fi

# Where no network namespace can be made (here none may be, in a user
# namespace of the test's own; or none can on this machine at all),
# SETUP.EXE does not run: one line says why.
no_namespace=
[ -z "$setup_net" ] && unshare --user --map-root-user true 2>/dev/null && no_namespace=made
if [ -n "$setup_net" ] || [ -n "$no_namespace" ]; then
  case=no-namespace
  mkdir -p "$tmp/$case/C"
  if [ -n "$no_namespace" ]; then
    (cd "$tmp/$case" && unshare --user --map-root-user sh -c \
       'echo 0 >/proc/sys/user/max_user_namespaces; echo 0 >/proc/sys/user/max_net_namespaces; exec "$0" "$@"' \
       timeout 60 "$bin" --headless --disk "$tmp/net-disk" --drive "C=$tmp/$case/C" --target 'C:\DEMO' --run-setup \
       --log "$tmp/$case/log" >"$tmp/$case/out" 2>"$tmp/$case/err" </dev/null)
  else
    (cd "$tmp/$case" && timeout 60 "$bin" --headless --disk "$tmp/net-disk" --drive "C=$tmp/$case/C" --target 'C:\DEMO' \
       --run-setup --log "$tmp/$case/log" >"$tmp/$case/out" 2>"$tmp/$case/err" </dev/null)
  fi
  status=$?
  [ "$status" -eq 1 ] || fail "status $status: $(cat "$tmp/$case/err")"
  [ "$(grep -c 'SETUP.EXE not started: no network namespace could be made' "$tmp/$case/err")" -eq 1 ] ||
    fail "no reason told: $(cat "$tmp/$case/err")"
  grep -q -- '--setup-network' "$tmp/$case/err" || fail "the way out is not named: $(cat "$tmp/$case/err")"
  [ ! -e "$tmp/$case/C/DEMO/BIN/SENT.LOG" ] || fail "SETUP.EXE ran"
  [ -z "$(heard)" ] || fail "SETUP.EXE reached the listener"
fi

# A SETUP.EXE that never ends: each stop signal, sent once it runs, ends
# the run within seconds as stopped; and so does the time limit.
for sig_want in INT:130 TERM:143 HUP:129; do
  sig=${sig_want%:*}; want=${sig_want#*:}
  case=endless-$sig
  mkdir -p "$tmp/$case/C"
  start=$(date +%s.%N)
  (cd "$tmp/$case" && exec env --default-signal=INT "$bin" $setup_net --headless --disk "$tmp/endless-disk" --drive "C=$tmp/$case/C" \
     --target 'C:\DEMO' --run-setup --log "$tmp/$case/log" >"$tmp/$case/out" 2>"$tmp/$case/err" </dev/null) &
  pid=$!
  # once the emulator has been started and has a moment to run SETUP.EXE
  for _ in $(seq 100); do grep -q '^outcome' "$tmp/$case/log" 2>/dev/null && break; sleep 0.1; done
  sleep 1
  kill -"$sig" "$pid"
  for _ in $(seq 100); do kill -0 "$pid" 2>/dev/null || break; sleep 0.1; done
  if kill -0 "$pid" 2>/dev/null; then
    fail "still running 10 s after SIG$sig"
    kill -KILL "$pid"
  fi
  wait "$pid"; status=$?
  [ "$status" -eq "$want" ] || fail "status $status, expected $want: $(cat "$tmp/$case/err")"
  grep -q "^setup	stopped by SIG$sig$" "$tmp/$case/log" || fail "log: $(tail -2 "$tmp/$case/log")"
  grep -qx "driverdisk-install: stopped by SIG$sig; SETUP.EXE was ended" "$tmp/$case/err" ||
    fail "stderr: $(cat "$tmp/$case/err")"
done
run timeout endless-disk --setup-timeout 2 $setup_net
[ "$status" -eq 124 ] || fail "status $status: $(cat "$tmp/$case/err")"
grep -qx "driverdisk-install: SETUP.EXE ran longer than 2 seconds (--setup-timeout) and was ended" "$tmp/$case/err" ||
  fail "stderr: $(cat "$tmp/$case/err")"
grep -q '^setup	ended after 2 seconds$' "$tmp/$case/log" || fail "log: $(tail -2 "$tmp/$case/log")"
echo "timing [$case]: $seconds s"
[ "$(echo "$seconds < 10" | bc)" -eq 1 ] || fail "took $seconds s"

[ -z "$(ls "$TMPDIR")" ] || fail "the emulator's settings folders were left: $(ls "$TMPDIR")"
[ "$failures" -eq 0 ] || exit 1
echo "SETUP.EXE kept off the network and stopped as expected"
