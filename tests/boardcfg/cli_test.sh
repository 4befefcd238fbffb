#!/bin/sh
# The boardcfg program as a user runs it on simulated boards.
# Usage: cli_test.sh BOARDCFG DEMO_MACHINE_FILE VERSION
set -u
bin="$1"; demo="$2"; version="$3"
dir=$(mktemp -d); trap 'rm -rf "$dir"' EXIT
fail() { echo "FAIL: $*"; exit 1; }

cp "$demo" "$dir/m.json"
out=$(printf 2 | "$bin" --sim "$dir/m.json" --trace "$dir/trace") || fail "rewrite exit status $?"
echo "$out" | grep -q "^Update OK\.$" || fail "no Update OK: $out"
grep -qvE '^(out|in) 0x[0-9A-F]{4} 0x[0-9A-F]{2}$' "$dir/trace" && fail "bad trace line: $(grep -vE '^(out|in) 0x[0-9A-F]{4} 0x[0-9A-F]{2}$' "$dir/trace" | head -1)"
grep -q '^out 0xE053 0x60$' "$dir/trace" || fail "no command byte in trace"
out=$(printf 3 | "$bin" --sim "$dir/m.json") || fail "second run exit status $?"
[ "$(echo "$out" | grep -c 'EEprom Config: Under 1MB')" -eq 4 ] || fail "new setting not kept: $out"
[ "$(ls "$dir")" = "$(printf 'm.json\ntrace')" ] || fail "stray files: $(ls "$dir")"

# Ignored arguments, end of input.
out=$("$bin" --sim "$dir/m.json" extra args </dev/null) || fail "EOF run exit status $?"
echo "$out" | tail -1 | grep -qx 'bye!' || fail "EOF not treated as exit: $out"

# Bad machine files: one line on stderr, non-zero status, file untouched.
printf '{"boards": [{"bus": 0}]}' > "$dir/bad.json"
err=$(printf 1 | "$bin" --sim "$dir/bad.json" 2>&1 >/dev/null) && fail "bad file accepted"
[ "$(echo "$err" | wc -l)" -eq 1 ] || fail "not one line: $err"
echo "$err" | grep -q 'bad.json: boards\[0\]: missing "device"' || fail "unclear message: $err"
err=$("$bin" --sim "$dir/none.json" 2>&1 >/dev/null) && fail "missing file accepted"
echo "$err" | grep -q 'none.json: No such file' || fail "unclear message: $err"

# A trace that would overwrite the machine file, by any name, is refused
# before anything is opened for writing.
mkdir "$dir/same" && cp "$demo" "$dir/same/m.json"
ln -s m.json "$dir/same/link"
ln "$dir/same/m.json" "$dir/same/hard"
for trace in "$dir/same/m.json" "$dir/same/./m.json" "$dir/same/../same/m.json" "$dir/same/link" "$dir/same/hard"; do
  err=$(printf 3 | "$bin" --sim "$dir/same/m.json" --trace "$trace" 2>&1 >/dev/null); st=$?
  [ $st -eq 2 ] || fail "trace $trace over the machine file: status $st"
  echo "$err" | grep -q "is the machine file" || fail "unclear message for trace $trace: $err"
  cmp -s "$demo" "$dir/same/m.json" || fail "machine file changed by trace $trace"
done
err=$(printf 3 | "$bin" --sim "$dir/same/link" --trace "$dir/same/m.json" 2>&1 >/dev/null); st=$?
[ $st -eq 2 ] || fail "trace over the target of the --sim link: status $st"
cmp -s "$demo" "$dir/same/m.json" || fail "machine file changed through its link"
cp "$(dirname "$0")/../platform/data/bus.lspci" "$dir/same/bus.lspci"
"$bin" --pci-dump "$dir/same/bus.lspci" --trace "$dir/same/./bus.lspci" </dev/null >/dev/null 2>&1; st=$?
[ $st -eq 2 ] || fail "trace over the PCI dump: status $st"
cmp -s "$(dirname "$0")/../platform/data/bus.lspci" "$dir/same/bus.lspci" || fail "PCI dump emptied by the trace"

# A trace that cannot be written is an error, not a short or empty trace.
err=$(printf 3 | "$bin" --sim "$dir/m.json" --trace /dev/full 2>&1 >/dev/null); st=$?
[ $st -eq 2 ] || fail "trace on a full device: status $st"
echo "$err" | grep -q "^driverdisk-boardcfg: cannot write the trace /dev/full: No space left on device$" || fail "unclear message: $err"

# A file size limit (SIGXFSZ ignored, so writes fail with EFBIG): the trace
# fails early in the run, the save of a rewrite fails too. The save goes
# through the --sim link; the link and the whole old file must stay.
mkdir "$dir/limit" "$dir/limit/real" && cp "$demo" "$dir/limit/real/m.json"
ln -s real/m.json "$dir/limit/m.json"
err=$( (trap '' XFSZ; ulimit -f 4; printf 1 | "$bin" --sim "$dir/limit/m.json" --trace "$dir/limit/trace") 2>&1 >/dev/null); st=$?
[ $st -eq 2 ] || fail "writes over the size limit: status $st"
echo "$err" | grep -q "^driverdisk-boardcfg: cannot write the trace $dir/limit/trace: File too large$" || fail "no trace error: $err"
echo "$err" | grep -q "^driverdisk-boardcfg: cannot save $dir/limit/m.json: File too large$" || fail "no save error: $err"
[ -L "$dir/limit/m.json" ] || fail "the --sim link was replaced"
cmp -s "$demo" "$dir/limit/real/m.json" || fail "machine file damaged by a failed save"
[ "$(ls "$dir/limit/real")" = "m.json" ] || fail "stray files: $(ls "$dir/limit/real")"

# A rewrite through a link updates the file it names and keeps the link.
out=$(printf 2 | "$bin" --sim "$dir/limit/m.json") || fail "rewrite through a link: status $?"
[ -L "$dir/limit/m.json" ] || fail "the --sim link was replaced by a file"
[ "$(printf 3 | "$bin" --sim "$dir/limit/real/m.json" | grep -c 'EEprom Config: Under 1MB')" -eq 4 ] ||
  fail "the link's target did not get the new setting"
[ "$(ls "$dir/limit" | tr '\n' ' ')$(ls "$dir/limit/real")" = "m.json real trace m.json" ] ||
  fail "stray files: $(ls -R "$dir/limit")"
# Runs without the rights that pass over file modes (for root) and without
# port access: a run that wrongly fell through to the host's bus fails with
# "no access to I/O ports" instead of touching real boards.
uid=$(id -u)
plain() {
  if [ "$uid" -eq 0 ]; then setpriv --bounding-set=-dac_override,-dac_read_search,-sys_rawio -- "$@"
  else "$@"; fi
}

# Options and exit statuses. Every usage error is status 2, names what was
# wrong and starts nothing: no board list on stdout, no host port access,
# the machine file as it was.
mkdir "$dir/opts" && cp "$demo" "$dir/opts/m.json"
mkdir -p "$dir/nosys/devices"  # a PCI tree with no device in it
m="$dir/opts/m.json"
while IFS='|' read -r status pattern args; do
  eval "set -- $args"
  out=$(printf 1 | plain "$bin" "$@" 2>"$dir/opts/err"); st=$?
  err=$(cat "$dir/opts/err")
  [ $st -eq "$status" ] || fail "boardcfg $args: status $st, want $status: $out$err"
  printf '%s\n%s\n' "$out" "$err" | grep -qe "$pattern" || fail "boardcfg $args: no '$pattern' in: $out$err"
  if [ "$status" -ne 0 ]; then
    [ -z "$out" ] || fail "boardcfg $args: ran despite the usage error: $out"
    case $pattern in
      *"I/O ports"*) ;;
      *) echo "$err" | grep -q 'I/O ports' && fail "boardcfg $args: went on to the host bus: $err" ;;
    esac
    echo "$err" | grep -qE 'At Most|not expected|required but|excludes' && fail "boardcfg $args: CLI11's own words: $err"
  fi
  cmp -s "$demo" "$m" || fail "boardcfg $args: machine file changed"
done <<TABLE
0|^Usage: driverdisk-boardcfg \[OPTIONS\]|--help
0|^  --sim FILE |--help
0|^  --trace FILE |--help
0|^driverdisk-boardcfg $version$|--version
2|: --smi: unknown option$|--smi "$m"
2|: --smi: unknown option$|--sim "$m" --smi "$m"
2|: -x: unknown option$|ignored -x
2|--sim needs a value|--sim
2|--trace needs a value|--sim "$m" --trace
2|--sim: the file name is empty|--sim ""
2|: --sim: given more than once$|--sim "$m" --sim "$m"
2|: --set: must be above or under$|--sim "$m" --set over
2|: --io: must be sysfs or ports$|--io pci
2|: --list and --json cannot be given together$|--sim "$m" --list --json
2|: --dump and --set cannot be given together$|--sim "$m" --dump --set above
2|: --sim and --sysfs cannot be given together$|--sim "$m" --sysfs /sys/bus/pci
2|: --sysfs goes with --io sysfs$|--io ports --sysfs /sys/bus/pci
2|: --pci-dump goes with --io ports$|--io sysfs --pci-dump "$m"
2|: no access to I/O ports (.*); run as root|--io ports --list
0|^No board found\.$|--sysfs "$dir/nosys" --list
0|^\[\]$|--sysfs "$dir/nosys" --json
0|^No board found\.$|--sysfs "$dir/nosys" --dump
0|^No board found: nothing was changed\.$|--sysfs "$dir/nosys" --set under
TABLE
[ "$(ls "$dir/opts" | tr '\n' ' ')" = "err m.json " ] || fail "stray files: $(ls "$dir/opts")"

# The help fits a terminal of 80 columns.
long=$("$bin" --help | awk 'length > 80')
[ -z "$long" ] || fail "--help lines over 80 columns: $long"

# --dump: every board's 64 words, 8 to a line, read and nothing written;
# --json: one object per board with its fields.
mkdir "$dir/script" && cp "$demo" "$dir/script/m.json"
out=$("$bin" --sim "$dir/script/m.json" --dump) || fail "--dump: status $?"
[ "$(echo "$out" | grep -cE '^0x[0-3][0-9a-f]:( [0-9a-f]{4}){8}$')" -eq 32 ] || fail "--dump: not 4 x 8 lines of words: $out"
echo "$out" | head -3 | tail -1 | grep -qx '0x08: 1828 c000 1a2a 1b2b 1c2c 1d2d 1e2e 1f2f' || fail "--dump: wrong words: $out"
echo "$out" | grep -q '^0x38: ffff ffff' || fail "--dump: words 56-63 not shown: $out"
cmp -s "$demo" "$dir/script/m.json" || fail "--dump changed the machine file"
out=$("$bin" --sim "$dir/script/m.json" --json) || fail "--json: status $?"
[ "$(echo "$out" | grep -c '"setting": "above"')" -eq 2 ] && [ "$(echo "$out" | grep -c '"setting": "under"')" -eq 2 ] ||
  fail "--json: settings: $out"
echo "$out" | tr -d ' \n' | grep -q '{"location":"00:05.0","card_type":"Q540Vela/PCI","device_id":"0x7A10","irq":11,"memory_bank":"0xD0000008","io_base":"0xE000","setting":"above"}' ||
  fail "--json: the first board: $out"
out=$("$bin" --sim "$dir/script/m.json" --list) || fail "--list: status $?"
echo "$out" | grep -q 'Select' && fail "--list showed the menu: $out"
[ "$(echo "$out" | grep -c 'EEprom Config')" -eq 4 ] || fail "--list: not 4 boards: $out"
out=$("$bin" --sim "$dir/script/m.json" --set under) || fail "--set under: status $?"
[ "$(echo "$out" | grep -c '^Update OK\.$')" -eq 1 ] || fail "--set under: no Update OK: $out"
[ "$("$bin" --sim "$dir/script/m.json" --list | grep -c 'Under 1MB')" -eq 4 ] || fail "--set under: not every board"

# --trace - puts the trace on stdout, among the program's own lines.
mkdir "$dir/stdout" && cp "$demo" "$dir/stdout/m.json"
out=$(cd "$dir/stdout" && printf 2 | "$bin" --sim m.json --trace -) || fail "--trace -: status $?"
echo "$out" | grep -q '^out 0xE053 0x60$' || fail "--trace -: no trace on stdout: $out"
echo "$out" | grep -q '^Update OK\.$' || fail "--trace -: no program output: $out"
[ "$(ls "$dir/stdout")" = "m.json" ] || fail "--trace - made a file: $(ls "$dir/stdout")"
err=$(cd "$dir/stdout" && printf 3 | "$bin" --sim m.json --trace - 2>&1 >>m.json); st=$?
[ $st -eq 2 ] || fail "--trace - onto the machine file: status $st"
echo "$err" | grep -q 'is the machine file' || fail "unclear message: $err"

# A machine file that could not be written back (read-only, in a read-only
# folder, or a link whose target is so) can be listed and shown by the
# menu; a rewrite of it is refused before any board is touched, with the
# way out.
mkdir "$dir/ro" "$dir/ro/file" "$dir/ro/folder" "$dir/ro/real"
cp "$demo" "$dir/ro/file/m.json" && chmod 444 "$dir/ro/file/m.json"
cp "$demo" "$dir/ro/folder/m.json" && chmod 555 "$dir/ro/folder"
cp "$demo" "$dir/ro/real/m.json" && chmod 555 "$dir/ro/real" && ln -s real/m.json "$dir/ro/link.json"
for f in file/m.json folder/m.json link.json; do
  out=$(plain "$bin" --sim "$dir/ro/$f" --list 2>"$dir/err"); st=$?
  [ $st -eq 0 ] || fail "read-only $f: --list status $st: $(cat "$dir/err")"
  [ "$(echo "$out" | grep -c 'EEprom Config:')" -eq 4 ] || fail "read-only $f: not listed: $out"
  out=$(printf 3 | plain "$bin" --sim "$dir/ro/$f" 2>"$dir/err"); st=$?
  [ $st -eq 0 ] || fail "read-only $f: menu status $st: $(cat "$dir/err")"
  echo "$out" | tail -1 | grep -qx 'bye!' || fail "read-only $f: menu not shown: $out"
  for how in key set; do
    if [ $how = key ]; then out=$(printf 1 | plain "$bin" --sim "$dir/ro/$f" 2>"$dir/err"); st=$?
    else out=$(plain "$bin" --sim "$dir/ro/$f" --set under 2>"$dir/err"); st=$?; fi
    [ $st -eq 2 ] || fail "read-only $f, rewrite by $how: status $st"
    echo "$out" | grep -q 'Update' && fail "read-only $f, rewrite by $how: reported as done: $out"
    grep -qx "driverdisk-boardcfg: cannot write .*Permission denied; copy it first: cp $dir/ro/$f ~/boards.json" "$dir/err" ||
      fail "read-only $f, rewrite by $how: unclear message: $(cat "$dir/err")"
    cmp -s "$demo" "$dir/ro/$f" || fail "read-only $f, rewrite by $how: changed"
  done
done
[ -L "$dir/ro/link.json" ] || fail "the link was replaced"
chmod 755 "$dir/ro/folder" "$dir/ro/real"
[ "$(ls "$dir/ro/folder")$(ls "$dir/ro/real")" = "m.jsonm.json" ] || fail "stray files: $(ls -R "$dir/ro")"

# A rewrite keeps the fields in the file's order, which is not sorted
# ("pci_bios" before "boards", "bus" before "bar1"), and changes nothing but
# EEPROM words.
mkdir "$dir/order" && cp "$demo" "$dir/order/m.json"
printf 2 | "$bin" --sim "$dir/order/m.json" >/dev/null || fail "order rewrite: status $?"
keys() { grep -o '"[a-z_0-9]*":' "$1" | tr '\n' ' '; }
[ "$(keys "$demo")" = "$(keys "$dir/order/m.json")" ] ||
  fail "field order changed: $(keys "$dir/order/m.json" | head -c 200)"
changed=$(diff "$demo" "$dir/order/m.json" | grep '^[<>]')
[ -n "$changed" ] || fail "order rewrite changed nothing"
echo "$changed" | grep -qvE '^[<>] +"0x[0-9A-F]{4}",?$' && fail "not just EEPROM words changed: $changed"
echo ok
