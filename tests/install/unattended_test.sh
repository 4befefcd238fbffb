#!/bin/sh
# Unattended runs (--target, --overwrite, --run-setup/--no-setup, --log) over
# a table of targets and faults: the exit status, the files the target
# holds, what the log and stderr say, and whether the emulator (a stand-in
# that records its arguments) was started. No key script: a run that waited
# for a key would end with status 4.
# Usage: unattended_test.sh INSTALL DEMO_DISK EXPANDED
set -u
. "$(dirname "$0")/../support/disk_images.sh"
bin=$(realpath "$1"); disk=$(realpath "$2"); expanded=$(realpath "$3")
. "$(dirname "$(realpath "$0")")/../support/netns.sh"
tmp=$(mktemp -d); trap 'rm -rf "$tmp"' EXIT
failures=0
fail() { echo "FAIL [$name]: $*"; failures=$((failures + 1)); }
# The emulator's settings folders go to this test's own temporary folder,
# where what a killed run leaves behind goes with the rest.
mkdir "$tmp/tmpdir"; export TMPDIR="$tmp/tmpdir"

# The stand-in emulator. With an image target (c.img in the folder it starts
# in) it records whether the image is free of locks and keeps a copy of what
# the image holds by then.
cat > "$tmp/emu" <<'EMU'
#!/bin/sh
printf '%s\n' "$@" > emu-args
if [ -f c.img ]; then
  flock -n -x c.img true && echo free > emu-lock
  cp c.img emu-saw.img
fi
EMU
chmod +x "$tmp/emu"
printf '#!/bin/sh\nprintf "%%s\\n" "$@" > emu-args\nexit 5\n' > "$tmp/emu5"
chmod +x "$tmp/emu5"
cp -r "$disk" "$tmp/disk-nocfg"; rm "$tmp/disk-nocfg/DRV/BOARD.CFG"

# The files under the target, one a line ("NAME SIZE", sorted), from the
# folder or through mtools from the image.
target_files() {
  if [ -f "$dir/c.img" ]; then
    mdir -/ -b -i "$dir/c.img$at" ::/DEMO 2>/dev/null | grep -v '/$' | sed 's|^::/DEMO/||' | sort
  else
    (cd "$dir/C/DEMO" 2>/dev/null && find . -type f | sed 's|^\./||' | sort)
  fi
}

# name|status|files in the target|last log line (grep -E)|stderr (grep -E, - for empty)|emulator started|setup|options
# setup: what drive C: is (folder, image: a hard-disk image with a partition
# table, plain-image: one without, which DOSBox cannot mount), whether
# C:\DEMO exists already (exists; in a folder with a file KEEP of the user's),
# and the disk (nocfg: BOARD.CFG missing).
while IFS='|' read -r name want files last errpat emu setup opts; do
  [ -z "$name" ] && continue
  dir="$tmp/$name"; mkdir -p "$dir/C"
  drive="$dir/C"; used_disk="$disk"; at=@@1M
  case $setup in
    *plain-image*) mkfs.fat -C -F 16 "$dir/c.img" 32768 >/dev/null; drive="$dir/c.img"; at= ;;
    *image*) make_hard_disk "$dir/c.img"; drive="$dir/c.img" ;;
  esac
  case $setup in
    *image*exists*) mmd -i "$dir/c.img$at" ::/DEMO ;;
    *exists*) mkdir -p "$dir/C/DEMO"; echo mine > "$dir/C/DEMO/KEEP" ;;
  esac
  case $setup in
    *nocfg*) used_disk="$tmp/disk-nocfg" ;;
  esac
  # shellcheck disable=SC2086
  (cd "$dir" && timeout 60 "$bin" $setup_net --headless --disk "$used_disk" --drive "C=$drive" --target 'C:\DEMO' \
     --log run.log $opts >out 2>err </dev/null)
  status=$?
  [ "$status" -eq "$want" ] || fail "status $status, expected $want: $(cat "$dir/err")"
  got=$(target_files | grep -vx 'KEEP' | wc -l)
  [ "$got" -eq "$files" ] || fail "$got files in the target, expected $files: $(target_files | tr '\n' ' ')"
  tail -n1 "$dir/run.log" | grep -qE -- "$last" || fail "log ends with '$(tail -n1 "$dir/run.log")', not /$last/"
  if [ "$errpat" = - ]; then
    grep -v '^driverdisk-install: installed into ' "$dir/err" | grep -q . && fail "stderr: $(cat "$dir/err")"
  else
    grep -qE -- "$errpat" "$dir/err" || fail "no /$errpat/ on stderr: $(cat "$dir/err")"
  fi
  if [ "$emu" = y ]; then
    [ -f "$dir/emu-args" ] && grep -qx SETUP.EXE "$dir/emu-args" || fail "the emulator was not started"
  else
    [ ! -e "$dir/emu-args" ] || fail "the emulator was started"
  fi
  case $setup in
    *image*) ;;
    *exists*) [ "$(cat "$dir/C/DEMO/KEEP")" = mine ] || fail "the target's own file was harmed" ;;
  esac
  [ -z "$(target_files | grep '\$\$\$')" ] || fail "a temporary file was left"
  # Every file line names a listed file's result.
  grep '^file' "$dir/run.log" | awk -F'\t' 'NF != 6 || $4 !~ /^[0-9]+$/ || ($5 != "expanded" && $5 != "copied") { bad = 1 } END { exit bad }' ||
    fail "a malformed file line: $(grep '^file' "$dir/run.log")"
done <<EOF
fresh|0|6|^outcome	installed	.*/C/DEMO$|-|n|folder|
fresh-and-setup|0|6|^setup	exit status 0$|-|y|folder|--run-setup --run-with $tmp/emu
setup-status|5|6|^setup	exit status 5$|-|y|folder|--run-setup --run-with $tmp/emu5
no-setup|0|6|^outcome	installed|-|n|folder|--no-setup --run-with $tmp/emu
exists|7|0|^outcome	stopped	C:.DEMO already exists|^driverdisk-install: C:.DEMO already exists \(--overwrite reuses it\)$|n|exists|--run-setup --run-with $tmp/emu
exists-overwrite|0|6|^setup	exit status 0$|-|y|exists|--overwrite --run-setup --run-with $tmp/emu
full-disk|8|1|^outcome	stopped	Can not write the target file!$|^driverdisk-install: Can not write the target file!$|n|folder|--fail-dos write:5:disk_full --run-setup --run-with $tmp/emu
missing-source|8|2|^outcome	stopped	A:.DRV.BOARD.CFG: source file not found$|^driverdisk-install: A:.DRV.BOARD.CFG: source file not found$|n|nocfg|--run-setup --run-with $tmp/emu
image|0|6|^outcome	installed	.*/c.img:.DEMO$|-|n|image|
image-and-setup|0|6|^setup	exit status 0$|-|y|image|--run-setup --run-with $tmp/emu
plain-image-and-setup|1|6|^setup	exit status 1$|-|n|plain-image|--run-setup --run-with $tmp/emu
image-exists|7|0|^outcome	stopped	C:.DEMO already exists|already exists|n|image exists|--run-setup --run-with $tmp/emu
EOF

# The log says how far a run got, file by file, at the point it stopped.
name=full-disk-log
log="$tmp/full-disk/run.log"
printf 'file\tA:\\BIN\\SETUP.EX~\tC:\\DEMO\\BIN\\SETUP.EXE\t%s\texpanded\tok\n' "$(wc -c < "$expanded/BIN/SETUP.EXE")" > "$tmp/want"
grep -c '^file' "$log" | grep -qx 2 || fail "not two file lines: $(cat "$log")"
head -n1 "$log" | cmp -s - "$tmp/want" || fail "first line '$(head -n1 "$log")'"
sed -n 2p "$log" | grep -qE '^file	A:.DRV.BOARD.SY~	C:.DEMO.DRV.BOARD.SYS	[0-9]+	expanded	failed: Can not write the target file!$' ||
  fail "second line '$(sed -n 2p "$log")'"
name=missing-source-log
grep -qE '^file	A:.DRV.BOARD.CFG	C:.DEMO.DRV.BOARD.CFG	0	copied	missing$' "$tmp/missing-source/run.log" ||
  fail "no line for the missing file: $(cat "$tmp/missing-source/run.log")"
name=image-and-setup-args
grep -qxF "imgmount c \"$tmp/image-and-setup/c.img\" -size 512,63,255,5" "$tmp/image-and-setup/emu-args" ||
  fail "the image is not mounted by its geometry: $(cat "$tmp/image-and-setup/emu-args")"
name=image-as-the-emulator-saw-it
[ "$(cat "$tmp/image-and-setup/emu-lock" 2>/dev/null)" = free ] || fail "the image was still locked"
[ "$(mdir -/ -b -i "$tmp/image-and-setup/emu-saw.img@@1M" ::/DEMO | grep -vc '/$')" -eq 6 ] ||
  fail "the image did not hold the six files yet: $(mdir -/ -b -i "$tmp/image-and-setup/emu-saw.img@@1M" ::/DEMO)"
name=plain-image-message
grep -q "c.img has no partition table, which DOSBox needs for a hard-disk image" "$tmp/plain-image-and-setup/out" ||
  fail "no reason told: $(cat "$tmp/plain-image-and-setup/out")"
name=image-files
mcopy -n -i "$tmp/image/c.img@@1M" ::/DEMO/DRV/BOARD.SYS "$tmp/got" 2>/dev/null
cmp -s "$expanded/DRV/BOARD.SYS" "$tmp/got" || fail "BOARD.SYS in the image differs"
dd if="$tmp/image/c.img" of="$tmp/part.img" bs=512 skip=2048 2>/dev/null
fsck.fat -n "$tmp/part.img" >"$tmp/fsck" 2>&1 || fail "fsck.fat finds faults: $(tail -5 "$tmp/fsck")"

name=settings-removed
[ -z "$(ls "$TMPDIR")" ] || fail "the emulator's settings folders were left: $(ls "$TMPDIR")"

# A run that is killed (here by its emulator, while SETUP.EXE would run)
# leaves a log of how far it got: every line was put out as it was known.
name=killed
dir="$tmp/$name"; mkdir -p "$dir/C"
printf '#!/bin/sh\nkill -KILL $PPID\n' > "$dir/killer"; chmod +x "$dir/killer"
status=$(cd "$dir" && timeout 60 "$bin" $setup_net --headless --disk "$disk" --drive "C=$dir/C" --target 'C:\DEMO' --run-setup \
   --run-with "$dir/killer" --log run.log >out 2>err; echo $?)
[ "$status" -eq 137 ] || fail "status $status, expected 137 (killed)"
[ "$(grep -c '	ok$' "$dir/run.log")" -eq 6 ] || fail "not six files logged: $(cat "$dir/run.log")"
tail -n1 "$dir/run.log" | grep -q '^outcome	installed' || fail "log ends with '$(tail -n1 "$dir/run.log")'"

# An answer option in an attended run answers its question; the others are
# still asked: here the key script runs out at the last question (status 4),
# and the log says the run ended there.
name=attended-overwrite
dir="$tmp/$name"; mkdir -p "$dir/C/DEMO"
printf '%s\n' 'Ctrl+End "C:\\DEMO" F2' > "$dir/keys"
(cd "$dir" && timeout 60 "$bin" --headless --keys keys --disk "$disk" --drive "C=$dir/C" --overwrite --log run.log >out 2>err)
status=$?
[ "$status" -eq 4 ] || fail "status $status, expected 4: $(cat "$dir/err")"
[ "$(grep -c '	ok$' "$dir/run.log")" -eq 6 ] || fail "not six files installed: $(cat "$dir/run.log")"
tail -n1 "$dir/run.log" | grep -qx 'outcome	ended before completion' || fail "log ends with '$(tail -n1 "$dir/run.log")'"

[ "$failures" -eq 0 ] || exit 1
echo "all unattended runs as expected"
