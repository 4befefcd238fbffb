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
sanitized=; grep -qa AddressSanitizer "$bin" && sanitized=1

# A disk whose BOARD.CFG is 2 GB (16 MB of data, the rest a hole): its copy
# runs long enough to be stopped in the middle. An image takes only the
# data: zeros on its zeros are no change.
cp -r "$disk" "$tmp/bigdisk"
head -c 16M /dev/urandom > "$tmp/bigdisk/DRV/BOARD.CFG"
truncate -s 2G "$tmp/bigdisk/DRV/BOARD.CFG"
printf 'F2 Y N\n' > "$tmp/install.keys"
printf 'F2\n' > "$tmp/short.keys"
printf '"%s"\n' "$(head -c 40000 /dev/zero | tr '\0' a)" > "$tmp/long.keys"
printf 'Esc Hyper+Q\n' > "$tmp/bad.keys"

# Runs the installer in the background (SIGINT put back to its default,
# which a shell ignores for background commands), sends the signal once the
# big file's copy is under way, and waits.
stop_mid_copy() {  # stop_mid_copy SIGNAL ARGS...
  sig=$1; shift
  env --default-signal=INT "$bin" "$@" >"$dir/out" 2>"$dir/err" </dev/null &
  pid=$!
  i=0
  # the big file's copy: BOARD.SYS, the file before it, is in place
  while [ $i -lt 400 ] && ! { [ -f "$dir/C/NORV/DRV/BOARD.SYS" ] && [ -n "$(find "$dir/C" -name 'INST*' 2>/dev/null)" ]; }; do
    sleep 0.05; i=$((i + 1))
  done
  [ $i -lt 400 ] || fail "no copy under way to stop"
  kill -"$sig" "$pid"
  wait "$pid"
}

# name|status|stderr (grep -E)|how|arguments
# how: kill:SIG stops the big disk's installation with SIG; run runs it to
# its end; small runs it in 200 MB of address space (it needs some 20; the
# whole text in every key took 1.6 GB), but for a sanitized build, whose
# shadow memory alone is larger.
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
    small) (cd "$dir" && { [ -n "$sanitized" ] || ulimit -v 200000; } && env XDG_DATA_HOME="$dir/xdg" timeout 30 "$bin" "$@" >"$dir/out" 2>"$dir/err" </dev/null); status=$? ;;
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

# The same stop with drive C: a disk image (1 GB, sparse): once some 10 MB
# of the big file are in it, SIGTERM. The image is a sound FAT volume and
# holds no temporary file of the copy.
name=sigterm-image
dir="$tmp/$name"; mkdir -p "$dir"
mkfs.fat -C -F 16 "$dir/c.img" 1000000 >/dev/null
env --default-signal=INT "$bin" --headless --keys "$tmp/install.keys" --disk "$tmp/bigdisk" --drive "C=$dir/c.img" \
  >"$dir/out" 2>"$dir/err" </dev/null &
pid=$!
i=0
while [ $i -lt 400 ] && [ "$(du -k "$dir/c.img" | cut -f1)" -lt 10000 ]; do sleep 0.05; i=$((i + 1)); done
[ $i -lt 400 ] || fail "no copy under way to stop"
kill -TERM $pid
wait $pid; status=$?
[ "$status" -eq 143 ] || fail "status $status, expected 143: $(cat "$dir/err")"
grep -qx "$prog: stopped by SIGTERM; the program ends here" "$dir/err" || fail "stderr: $(cat "$dir/err")"
fsck.fat -n "$dir/c.img" >"$dir/fsck" 2>&1 || fail "fsck.fat: $(cat "$dir/fsck")"
files=$(mdir -/ -b -i "$dir/c.img" :: 2>&1)
echo "$files" | grep -q 'INST.*\$\$\$' && fail "a temporary file was left in the image: $files"
echo "$files" | grep -q '^::/NORV/DRV/BOARD.SYS$' || fail "the files before the stop are gone: $files"
rm -rf "$dir"

# A typed target that the form would cut at a blank or at a byte outside
# 0x21-0x7F, that names a DOS device (CON, NUL, AUX, PRN, COM1-COM4,
# LPT1-LPT3, with or without an extension, in any of its folders), or whose
# full path passes the 64 characters DOS takes after the drive, is refused
# with the installer's "Directory error!" box, nothing created, when typed
# in the form (status 0 after Esc). Given with --target it is refused before
# the run with its reason and status 2, and so is a drive that is not
# mapped or a host path. Near misses are taken.
printf '%s\n' 'Home Ctrl+End "C:\A B" F2 Enter Esc' > "$tmp/blank.keys"
printf '%s\n' 'Home Ctrl+End "C:\NUL.DIR" F2 Enter Esc' > "$tmp/device.keys"
# Only a relative path can reach that deep from the 28 characters of the
# field: two existing folders entered and declined (N) leave C:'s current
# directory at \AAAAAAAA\BBBBBBBB\CCCCCCC\DDDDDDDD\EEEEEEEE\FFFFFFFF (53
# characters), and the third target is made there. \GGGGGGGG\H makes 64;
# the list's names do not fit below it, and the report of them is answered.
deep() {
  printf '%s\n' 'Home Ctrl+End "C:\AAAAAAAA\BBBBBBBB\CCCCCCC" F2 N' \
    'Home Ctrl+End "C:DDDDDDDD\EEEEEEEE\FFFFFFFF" F2 N' "Home Ctrl+End \"C:GGGGGGGG\\$1\" F2 Enter Esc" > "$tmp/deep-$1.keys"
}
deep H; deep HH
deep_folders=AAAAAAAA/BBBBBBBB/CCCCCCC/DDDDDDDD/EEEEEEEE/FFFFFFFF/GGGGGGGG
# name|status|stderr (grep -E, - none)|how (keys:FILE, else the --target value)|folder on C: made first (-)|folder on C: made by the run (- none)
while IFS='|' read -r name want pattern how first made; do
  [ -z "$name" ] && continue
  dir="$tmp/$name"; mkdir -p "$dir/C"
  [ "$first" = - ] || mkdir -p "$dir/C/$first"
  before=$(cd "$dir/C" && find . | sort)
  case $how in
    keys:*) set -- --keys "$tmp/${how#keys:}" ;;
    *) set -- --target "$how" ;;
  esac
  timeout 30 "$bin" --headless --drive "C=$dir/C" "$@" >"$dir/out" 2>"$dir/err" </dev/null; status=$?
  [ "$status" -eq "$want" ] || fail "status $status, expected $want: $(head -3 "$dir/err")"
  if [ "$pattern" = - ]; then grep -q "installed into" "$dir/err" && fail "installed: $(cat "$dir/err")"
  else grep -qE -- "$pattern" "$dir/err" || fail "no /$pattern/ on stderr: $(head -3 "$dir/err")"; fi
  if [ "$made" = - ]; then
    [ "$(cd "$dir/C" && find . | sort)" = "$before" ] || fail "created on C: $(cd "$dir/C" && find . | sort | tr '\n' ' ')"
  else
    [ -d "$dir/C/$made" ] || fail "no folder $made on C:"
  fi
done <<TABLE
typed-blank|0|-|keys:blank.keys|-|-
target-blank|2|^$prog: --target C:.A B: a blank inside the path, where DOS would end it$|C:\A B|-|-
target-accents|2|^$prog: --target c:.yzéèàç: 'é' is not a character DOS takes in a path$|c:\yzéèàç|-|-
target-control|2|is not a character DOS takes in a path$|C:\A	B|-|-
typed-device|0|-|keys:device.keys|-|-
target-device|2|^$prog: --target C:.CON: CON is a DOS device, not a folder$|C:\CON|-|-
target-device-lower|2|^$prog: --target c:.lpt1: lpt1 is a DOS device, not a folder$|c:\lpt1|-|-
target-device-extension|2|AUX.DIR is a DOS device, not a folder$|C:\AUX.DIR|-|-
target-device-relative|2|PRN is a DOS device, not a folder$|C:PRN|-|-
target-device-inside|2|COM2 is a DOS device, not a folder$|C:\NORV\COM2\DRV|NORV/COM2|-
target-device-existing|2|COM4.X is a DOS device, not a folder$|C:\COM4.X|COM4.X|-
target-unmapped-drive|2|^$prog: --target D:.X: drive D: is not mapped \(--drive D=DIR maps it\)$|D:\X|-|-
target-no-drive|2|^$prog: --target 1:.X: '1:' is no drive$|1:\X|-|-
target-host-path|2|^$prog: --target /home/x: a host path; give a DOS path such as C:.DRIVERS \(drive C: is .*/C\)$|/home/x|-|-
target-home-path|2|a host path|~/x|-|-
target-all-blank|2|^$prog: --target    : a blank path$|   |-|-
target-blanks-around|0|^$prog: installed into .*/C/AROUND$| C:\AROUND |-|AROUND
target-near-device|0|^$prog: installed into .*/C/CONFIG$|C:\CONFIG|-|CONFIG
target-near-device-2|0|^$prog: installed into .*/C/LPT4$|C:\LPT4|-|LPT4
typed-deep-64|0|-|keys:deep-H.keys|$deep_folders|$deep_folders/H
typed-deep-65|0|-|keys:deep-HH.keys|$deep_folders|-
TABLE

# Drive C:'s default folder under the XDG rules. Each case runs in its own
# folder W with a key script and the environment given (XDG_DATA_HOME unset
# unless given).
printf 'F2 N\n' > "$tmp/install-n.keys"
plain=; [ "$(id -u)" -eq 0 ] && plain="setpriv --bounding-set=-dac_override,-dac_read_search --"
printf 'Esc\n' > "$tmp/esc.keys"
# name|status|stderr (grep -E)|environment (env arguments)|keys|folder that must exist|folder that must not
while IFS='|' read -r name want pattern envs keys there absent; do
  [ -z "$name" ] && continue
  dir="$tmp/$name"; mkdir -p "$dir/home" "$dir/ro"; : > "$dir/plainfile"; chmod 555 "$dir/ro"
  # shellcheck disable=SC2086
  # without the right to pass over file modes, which root has
  (cd "$dir" && $plain env -u XDG_DATA_HOME $(echo "$envs" | sed "s|@T|$dir|g") \
     timeout 30 "$bin" --headless --keys "$tmp/$keys" >"$dir/out" 2>"$dir/err" </dev/null); status=$?
  pattern=$(echo "$pattern" | sed "s|@T|$dir|g")
  [ "$status" -eq "$want" ] || fail "status $status, expected $want: $(head -3 "$dir/err")"
  grep -qE -- "$pattern" "$dir/err" || fail "no /$pattern/ on stderr: $(head -3 "$dir/err")"
  [ "$there" = - ] || [ -d "$dir/$there" ] || fail "no folder $there"
  [ "$absent" = - ] || [ ! -e "$dir/$absent" ] || fail "$absent was made: $(find "$dir/$absent" | head -3)"
done <<TABLE
xdg-absolute|0|^$prog: installed into @T/xdg/driverdisk/C/NORV$|HOME=@T/home XDG_DATA_HOME=@T/xdg|install-n.keys|xdg/driverdisk/C/NORV|home/.local
xdg-relative|0|^$prog: installed into @T/home/.local/share/driverdisk/C/NORV$|HOME=@T/home XDG_DATA_HOME=rel|install-n.keys|home/.local/share/driverdisk/C/NORV|rel
no-home|2|^$prog: drive C: needs a folder, and HOME is not set|-u HOME|install-n.keys|-|driverdisk
relative-home|2|^$prog: drive C: needs a folder, and HOME is not set|HOME=home|install-n.keys|-|home/.local
nothing-installed|0|^$prog: drive C: is @T/home/.local/share/driverdisk/C$|HOME=@T/home XDG_DATA_HOME=|esc.keys|home|home/.local
home-is-a-file|2|^$prog: cannot make drive C:'s folder: @T/plainfile is not a folder$|HOME=@T/plainfile|esc.keys|-|-
cannot-create|2|^$prog: cannot make drive C:'s folder @T/ro/.local: Permission denied$|HOME=@T/ro|esc.keys|-|ro/.local
TABLE

[ "$failures" -eq 0 ] || exit 1
echo "all installer conventions hold"
