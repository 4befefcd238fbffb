#!/bin/sh
# The gfxdemo program's command line: a PNG for each adapter, usage errors
# with status 2 and a message, --help on stdout.
# Usage: gfxdemo_cli_test.sh GFXDEMO
set -u
bin="$1"
dir=$(mktemp -d); trap 'rm -rf "$dir"' EXIT
fail() { echo "FAIL: $*"; exit 1; }

for adapter in vga ega mono; do
  "$bin" "$adapter" "$dir/$adapter.png" || fail "$adapter: exit status $?"
  [ "$(head -c 8 "$dir/$adapter.png" | od -An -tx1 | tr -d ' \n')" = 89504e470d0a1a0a ] || fail "$adapter: no PNG"
done
# each row: the arguments, then a part of the message
check_usage() {
  want=$1; shift
  err=$("$bin" "$@" 2>&1 >/dev/null); status=$?
  [ "$status" -eq 2 ] || fail "gfxdemo $*: exit status $status, not 2"
  echo "$err" | grep -qF -- "$want" || fail "gfxdemo $*: '$err' does not say '$want'"
}
check_usage "ADAPTER is required"
check_usage "OUT is required" vga
check_usage "cga not in" cga "$dir/x.png"
check_usage "--bogus" --bogus vga "$dir/x.png"
[ ! -e "$dir/x.png" ] || fail "a refused run wrote its file"
"$bin" --help | grep -q "^Usage: gfxdemo \[OPTIONS\] ADAPTER OUT" || fail "--help: no usage line"
echo "all checks passed"
