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
echo ok
