#!/bin/bash
# boardcfg's sysfs route end to end, through the kernel: our FUSE server
# serves a machine description as a sysfs PCI tree, boardcfg runs on it with
# --sysfs, and after the unmount the EEPROMs the server saved are compared
# with what --sim makes of the same description. Each row says what it
# shows.
# Usage: sysfs_test.sh BOARDCFG SYSFS_SERVER DEMO_MACHINE_FILE
set -u
bin=$(realpath "$1"); server=$(realpath "$2"); demo=$(realpath "$3")
# The tree is mounted for other users too, and the rows run as another
# user: that needs /dev/fuse and root.
missing=
[ -c /dev/fuse ] || missing="no /dev/fuse here"
[ -z "$missing" ] && [ "$(id -u)" -ne 0 ] && missing="not run as root"
if [ -n "$missing" ]; then
  if [ "${CI:-}" = true ]; then echo "FAIL: $missing on CI: the sysfs route is not tested"; exit 1; fi
  echo "********************************************************************"
  echo "SKIPPED: $missing, so boardcfg's sysfs route was NOT tested"
  echo "********************************************************************"
  exit 77
fi
tmp=$(mktemp -d); chmod 755 "$tmp"
spid=
cleanup() {
  [ -n "$spid" ] && { fusermount3 -uz "$tmp/mnt" 2>/dev/null; wait "$spid" 2>/dev/null; }
  rm -rf "$tmp"
}
trap cleanup EXIT
failures=0
fail() { echo "FAIL [$row]: $*"; failures=$((failures + 1)); }
mkdir "$tmp/mnt"
mnt=$tmp/mnt

# serve FILE [SERVER OPTIONS]: FILE served at $mnt until unserve, which
# unmounts and waits for the server to save the EEPROMs into FILE.
serve() {
  "$server" "$1" "$mnt" --log "$tmp/open.log" "${@:2}" 2>"$tmp/server.err" &
  spid=$!
  for _ in $(seq 200); do
    mountpoint -q "$mnt" && return 0
    kill -0 "$spid" 2>/dev/null || break
    sleep 0.02
  done
  echo "FAIL: the FUSE server did not mount: $(cat "$tmp/server.err")"
  exit 1
}
unserve() {
  fusermount3 -u "$mnt" || fail "unmount failed"
  wait "$spid" || fail "server status $?: $(cat "$tmp/server.err")"
  spid=
}

# The EEPROM words of every board in a machine file, one board a line.
eeproms() { tr -d ' \n' <"$1" | grep -o '"eeprom":\[[^]]*\]' | sed 's/"eeprom":\[//; s/\]//; s/"//g'; }
# Words 50-63 of every board.
tails() { eeproms "$1" | cut -d, -f51-64; }

# A machine file: the demo's four boards, then one device of another
# vendor, whose files the open log must not show.
{
  sed '$d' "$demo" | sed '$d' | sed '$d'
  printf '    },\n    {"bus": 0, "device": 2, "function": 0, "vendor_id": "0x8086", "device_id": "0x7A10",\n'
  printf '     "irq": 10, "bar1": "0x0000C001", "bar2": "0xF0000000"}\n  ]\n}\n'
} >"$tmp/machine.json"
# N boards of one card type on two buses, all "above 1MB".
many_boards() {
  printf '{"pci_bios": true, "boards": ['
  for i in $(seq "$1"); do
    [ "$i" -gt 1 ] && printf ','
    printf '{"bus": %d, "device": %d, "device_id": "0x7A10", "irq": 11, "bar1": "0x0000%X01", "bar2": "0xD0000008", "eeprom": ["0x7A10"' \
      $((i / 32 + 1)) $((i % 32)) $((0xC00 + i))
    for w in $(seq 63); do
      if [ "$w" -eq 9 ]; then printf ',"0xC000"'; else printf ',"0x%04X"' $((w * 0x101 + i)); fi
    done
    printf ']}'
  done
  printf ']}\n'
}
board1=0000:00:05.0 board2=0000:02:03.0 other=0000:00:02.0
# Once through the server, the file is in the form a save gives it (the
# other device gets its EEPROM words too), so that cmp shows any change.
serve "$tmp/machine.json"
unserve

row="listing equals --sim's"
cp "$tmp/machine.json" "$tmp/m.json"; cp "$tmp/machine.json" "$tmp/sim.json"
serve "$tmp/m.json"
"$bin" --sysfs "$mnt" --list >"$tmp/sysfs.out" 2>&1 || fail "--list status $?: $(cat "$tmp/sysfs.out")"
"$bin" --sim "$tmp/sim.json" --list >"$tmp/sim.out" 2>&1
cmp -s "$tmp/sysfs.out" "$tmp/sim.out" || fail "listings differ: $(diff "$tmp/sim.out" "$tmp/sysfs.out")"
grep -q "EEprom Config: Above 1MB" "$tmp/sysfs.out" || fail "no board listed: $(cat "$tmp/sysfs.out")"
for how in --json --dump; do
  a=$("$bin" --sysfs "$mnt" $how 2>&1); b=$("$bin" --sim "$tmp/sim.json" $how 2>&1)
  [ "$a" = "$b" ] || fail "$how differs from --sim's: $a"
done
# the menu, left with 3, shows the same
a=$(printf 3 | "$bin" --sysfs "$mnt" 2>&1); b=$(printf 3 | "$bin" --sim "$tmp/sim.json" 2>&1)
[ "$a" = "$b" ] || fail "menus differ: $a"
unserve
cmp -s "$tmp/m.json" "$tmp/machine.json" || fail "a listing changed the EEPROMs"

row="the open log"
# Only the boards' config and resource files were opened; of the other
# device only what tells it is no board (vendor, device).
grep -q "^open /devices/$board1/resource1 rw$" "$tmp/open.log" || fail "no board's resource file opened: $(cat "$tmp/open.log")"
bad=$(grep "^open /devices/$other/" "$tmp/open.log" | grep -vE "/(vendor|device) r$")
[ -z "$bad" ] || fail "another device's files opened: $bad"
bad=$(grep '^open ' "$tmp/open.log" | grep -vE "^open /devices/[^/]+/(vendor|device|config|resource|resource1) (r|rw)$")
[ -z "$bad" ] || fail "unexpected opens: $bad"
bad=$(grep -E ' rw$' "$tmp/open.log" | grep -v '/resource1 rw$')
[ -z "$bad" ] || fail "opened for writing: $bad"

for setting in above under; do
  row="rewrite to $setting equals --sim's"
  serve "$tmp/m.json"
  if [ $setting = above ]; then key=1; else key=2; fi
  # the menu's rewrite on sysfs, --set on --sim: the same words
  printf $key | "$bin" --sysfs "$mnt" >"$tmp/sysfs.out" 2>&1 || fail "status $?: $(cat "$tmp/sysfs.out")"
  unserve
  "$bin" --sim "$tmp/sim.json" --set $setting >"$tmp/sim.out" 2>&1 || fail "--sim status $?"
  grep -q '^Update OK\.$' "$tmp/sysfs.out" || fail "no Update OK: $(cat "$tmp/sysfs.out")"
  [ "$(eeproms "$tmp/m.json")" = "$(eeproms "$tmp/sim.json")" ] ||
    fail "EEPROMs differ from --sim's: $(diff <(eeproms "$tmp/sim.json") <(eeproms "$tmp/m.json"))"
  [ "$(tails "$tmp/m.json")" = "$(tails "$tmp/machine.json")" ] || fail "words 50-63 changed"
  want=$([ $setting = above ] && echo 0xC000 || echo 0xC002)
  [ "$(eeproms "$tmp/m.json" | head -4 | cut -d, -f10 | sort -u)" = "$want" ] || fail "word 9 is not $want on every board"
done

row="40 boards of one type"
many_boards 40 >"$tmp/many.json"; cp "$tmp/many.json" "$tmp/many-sim.json"
sed -i 's/"0xC000"/"0xC002"/g' "$tmp/many.json" "$tmp/many-sim.json"
serve "$tmp/many.json"
"$bin" --sysfs "$mnt" --set above >"$tmp/sysfs.out" 2>&1; st=$?
unserve
"$bin" --sim "$tmp/many-sim.json" --set above >"$tmp/sim.out" 2>&1; simst=$?
[ $st -eq 1 ] && [ $simst -eq 1 ] || fail "status $st (--sim $simst), want 1: the 10 left out are no success"
cmp -s "$tmp/sysfs.out" "$tmp/sim.out" || fail "reports differ: $(diff "$tmp/sim.out" "$tmp/sysfs.out")"
[ "$(grep -c 'not changed, over 30 boards' "$tmp/sysfs.out")" -eq 10 ] || fail "the 10 left out are not named: $(cat "$tmp/sysfs.out")"
[ "$(eeproms "$tmp/many.json")" = "$(eeproms "$tmp/many-sim.json")" ] || fail "EEPROMs differ from --sim's"
[ "$(eeproms "$tmp/many.json" | cut -d, -f10 | grep -c 0xC000)" -eq 30 ] || fail "not 30 boards changed"

row="a user without access"
cp "$tmp/machine.json" "$tmp/m.json"
serve "$tmp/m.json" --group 4242
err=$(setpriv --reuid=65534 --regid=65534 --clear-groups "$bin" --sysfs "$mnt" --set under 2>&1 >"$tmp/out"); st=$?
[ $st -eq 2 ] || fail "status $st, want 2: $err"
[[ $err == "driverdisk-boardcfg: cannot open $mnt/devices/"*"/resource1: Permission denied; the package's udev rule lets the group driverdisk use it"* ]] ||
  fail "unclear message: $err"
[ -s "$tmp/out" ] && fail "went on: $(cat "$tmp/out")"

row="the same user in the rule's group"
out=$(setpriv --reuid=65534 --regid=65534 --groups=4242 "$bin" --sysfs "$mnt" --set under 2>&1); st=$?
[ $st -eq 0 ] || fail "status $st: $out"
echo "$out" | grep -q '^Update OK\.$' || fail "no Update OK: $out"
unserve
[ "$(eeproms "$tmp/m.json" | cut -d, -f10 | head -4 | sort -u)" = 0xC002 ] || fail "the boards were not rewritten"

# A board's resource file fails in the middle of the rewrite (EIO, or the
# device is removed): that board is not updated and named, the others are
# done, and there is no "Update OK.".
for fault in eio unplug; do
  row="$fault in the middle of a rewrite"
  cp "$tmp/machine.json" "$tmp/m.json"; cp "$tmp/machine.json" "$tmp/sim.json"
  serve "$tmp/m.json" --$fault "$board2=2000"
  out=$("$bin" --sysfs "$mnt" --set under 2>&1); st=$?
  unserve
  "$bin" --sim "$tmp/sim.json" --set under >/dev/null 2>&1
  [ $st -eq 1 ] || fail "status $st, want 1: $out"
  reason=$([ $fault = eio ] && echo "Input/output error" || echo "No such device")
  echo "$out" | grep -qE "^Q540Vela/PCI \(bus no=2, device no=3\): not updated: cannot (read|write) port 0x[0-9A-F]{4} through $mnt/devices/$board2/resource1: $reason$" ||
    fail "the board is not named as not updated: $out"
  echo "$out" | grep -q 'Update OK' && fail "Update OK after a failed write: $out"
  echo "$out" | grep -q '^The other boards were updated\.$' || fail "the other boards are not said to be done: $out"
  # every other board as --sim leaves it
  [ "$(eeproms "$tmp/m.json" | sed 2d)" = "$(eeproms "$tmp/sim.json" | sed 2d)" ] || fail "the other boards differ from --sim's"
done

row="a device removed while it is first read"
# Its words are unknown, so it is not written: named as not updated, the
# others done.
cp "$tmp/machine.json" "$tmp/m.json"; cp "$tmp/machine.json" "$tmp/sim.json"
serve "$tmp/m.json" --unplug "$board2=1000" --from-start
out=$("$bin" --sysfs "$mnt" --set under 2>&1); st=$?
unserve
"$bin" --sim "$tmp/sim.json" --set under >/dev/null 2>&1
[ $st -eq 1 ] || fail "status $st, want 1: $out"
echo "$out" | grep -qE "^Q540Vela/PCI \(bus no=2, device no=3\): not updated, its EEPROM could not be read: cannot (read|write) port 0xE453 through $mnt/devices/$board2/resource1: No such device$" ||
  fail "the board is not named as not updated: $out"
echo "$out" | grep -q 'Update OK' && fail "Update OK: $out"
[ "$(eeproms "$tmp/m.json" | sed -n 2p)" = "$(eeproms "$tmp/machine.json" | sed -n 2p)" ] || fail "the removed board was written"
[ "$(eeproms "$tmp/m.json" | sed 2d)" = "$(eeproms "$tmp/sim.json" | sed 2d)" ] || fail "the other boards differ from --sim's"

# What stops a run before any board is touched: status 2, one line naming
# the board's file, the EEPROMs as they were.
while IFS='|' read -r name options pattern; do
  row=$name
  cp "$tmp/machine.json" "$tmp/m.json"
  eval "set -- $options"
  serve "$tmp/m.json" "$@"
  out=$("$bin" --sysfs "$mnt" --set under 2>"$tmp/err"); st=$?
  unserve
  [ $st -eq 2 ] || fail "status $st, want 2: $(cat "$tmp/err")"
  [ "$(wc -l <"$tmp/err")" -eq 1 ] || fail "not one line: $(cat "$tmp/err")"
  grep -qE -- "^driverdisk-boardcfg: $pattern" "$tmp/err" || fail "unclear message: $(cat "$tmp/err")"
  [ -z "$out" ] || fail "went on: $out"
  cmp -s "$tmp/m.json" "$tmp/machine.json" || fail "a board was changed"
done <<TABLE
I/O decoding off|--decoding-off $board2|$board2: its I/O decoding is off \(command register bit 0 clear\); as root, turn it on with: echo 1 > $mnt/devices/$board2/enable$
BAR too short for the control port|--bar-size $board2=0x40|$board2: no I/O range in $mnt/devices/$board2/resource reaches its control port 0xE453 \(I/O base 0xE400 \+ 0x0053\) \(BAR 1 is 0xE400-0xE43F\)$
kernel lockdown|--locked-down $board1|cannot write port 0xE053 through $mnt/devices/$board1/resource1: Operation not permitted; the kernel forbids port access
resource range past 0xFFFF|--resource "$board1=\$(printf '0x0 0x0 0x0\n0x000000000000ff80 0x000000000001007f 0x0000000000040101\n')"|$mnt/devices/$board1/resource: the I/O range 0xFF80-0x1007F of BAR 1 goes past port 0xFFFF$
resource with a short line|--resource "$board1=\$(printf '0x0 0x0 0x0\n0x000000000000e000 0x000000000000e07f\n')"|PCI access failed: Syntax error in $mnt/devices/$board1/resource$
resource not in hex|--resource "$board1=\$(printf '0x0 0x0 0x0\nzz yy xx\n')"|PCI access failed: Syntax error in $mnt/devices/$board1/resource$
no I/O BAR|--resource "$board1=\$(printf '0x0 0x0 0x0\n0x0 0x0 0x0\n0x00000000d0000000 0x00000000d000ffff 0x0000000000040200\n')"|$board1: no I/O range in $mnt/devices/$board1/resource reaches its control port 0xE053 \(I/O base 0xE000 \+ 0x0053\)$
TABLE

row="a folder that is no sysfs tree"
mkdir "$tmp/empty"
out=$("$bin" --sysfs "$tmp/empty" --list 2>&1); st=$?
[ $st -eq 2 ] && [ "$out" = "driverdisk-boardcfg: $tmp/empty is not a sysfs PCI tree (no devices folder in it)" ] ||
  fail "status $st: $out"
out=$("$bin" --sysfs "$tmp/none" --list 2>&1); st=$?
[ $st -eq 2 ] && [ "$out" = "driverdisk-boardcfg: --sysfs $tmp/none: No such file or directory" ] || fail "status $st: $out"

[ "$failures" -eq 0 ] || exit 1
echo "the sysfs route holds"
