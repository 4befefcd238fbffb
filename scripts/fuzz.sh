#!/bin/sh
# Builds the libFuzzer targets (in build-san, shared with the sanitized tests)
# and runs each one for SECONDS
# (default 30), two at a time (one per core). Seeds come from
# fuzz/<folder>/corpus/<target>/ when that exists, else from
# fuzz/<folder>/corpus/; new inputs go to a scratch folder.
# Fails on any finding (an undefined-behaviour report counts as one); the
# reproducer is kept in build-san/findings/.
set -e
cd "$(dirname "$0")/.."
secs="${1:-30}"
scripts/sanbuild.sh
mkdir -p build-san/findings
logs=$(mktemp -d)
trap 'rm -rf "$logs"' EXIT

# run_one FUZZER: runs it, leaving its log and exit status in $logs.
run_one() {
  name=$(basename "$1")
  sub=$(basename "$(dirname "$1")")
  seeds="fuzz/$sub/corpus"
  [ -d "$seeds/$name" ] && seeds="$seeds/$name"
  work=$(mktemp -d)
  status=0
  UBSAN_OPTIONS=halt_on_error=1:print_stacktrace=1 "$1" -max_total_time="$secs" -max_len=16384 -timeout=10 -rss_limit_mb=1024 \
    -artifact_prefix=build-san/findings/ "$work" "$seeds" >"$logs/$name.log" 2>&1 || status=$?
  echo "$status" > "$logs/$name.status"
  rm -rf "$work"
}

# report FUZZER: one line, and the log's end on a finding.
report() {
  name=$(basename "$1")
  status=$(cat "$logs/$name.status")
  echo "== $name: ${secs}s, $(grep -o 'Done [0-9]* runs' "$logs/$name.log" || echo 'no summary'), status $status"
  if [ "$status" -ne 0 ]; then tail -40 "$logs/$name.log"; return 1; fi
}

set --
for f in build-san/fuzz/*/*; do
  [ -f "$f" ] && [ -x "$f" ] && set -- "$@" "$f"
done
while [ $# -gt 0 ]; do
  first=$1; shift
  second=
  [ $# -gt 0 ] && { second=$1; shift; }
  run_one "$first" &
  [ -n "$second" ] && run_one "$second" &
  wait
  report "$first"
  [ -z "$second" ] || report "$second"
done
