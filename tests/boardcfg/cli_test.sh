#!/bin/sh
# The boardcfg program as a user runs it on simulated boards.
# Usage: cli_test.sh BOARDCFG DEMO_MACHINE_FILE
set -u
bin="$1"; demo="$2"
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
cp "$(dirname "$0")/data/bus.lspci" "$dir/same/bus.lspci"
"$bin" --pci-dump "$dir/same/bus.lspci" --trace "$dir/same/./bus.lspci" </dev/null >/dev/null 2>&1; st=$?
[ $st -eq 2 ] || fail "trace over the PCI dump: status $st"
cmp -s "$(dirname "$0")/data/bus.lspci" "$dir/same/bus.lspci" || fail "PCI dump emptied by the trace"

# A trace that cannot be written is an error, not a short or empty trace.
err=$(printf 3 | "$bin" --sim "$dir/m.json" --trace /dev/full 2>&1 >/dev/null); st=$?
[ $st -eq 2 ] || fail "trace on a full device: status $st"
echo "$err" | grep -q "^boardcfg: cannot write the trace /dev/full: No space left on device$" || fail "unclear message: $err"

# A file size limit (SIGXFSZ ignored, so writes fail with EFBIG): the trace
# fails early in the run, the save of a rewrite fails too. The save goes
# through the --sim link; the link and the whole old file must stay.
mkdir "$dir/limit" "$dir/limit/real" && cp "$demo" "$dir/limit/real/m.json"
ln -s real/m.json "$dir/limit/m.json"
err=$( (trap '' XFSZ; ulimit -f 4; printf 1 | "$bin" --sim "$dir/limit/m.json" --trace "$dir/limit/trace") 2>&1 >/dev/null); st=$?
[ $st -eq 2 ] || fail "writes over the size limit: status $st"
echo "$err" | grep -q "^boardcfg: cannot write the trace $dir/limit/trace: File too large$" || fail "no trace error: $err"
echo "$err" | grep -q "^boardcfg: cannot save $dir/limit/m.json: File too large$" || fail "no save error: $err"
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
echo ok
