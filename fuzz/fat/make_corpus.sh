#!/bin/sh
# Remakes the seeds of fat_fuzz: small images made by the host's FAT tools,
# each cut to its first 16 KB (the fuzzer pads the rest with zeros).
# Needs dosfstools and mtools (scripts/deps.sh).
set -e
cd "$(dirname "$0")"
PATH="$PATH:/usr/sbin:/sbin"
export MTOOLS_SKIP_CHECK=1
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
mkdir -p corpus "$work/stage/DIR/SUB"
printf 'hello\r\n' > "$work/stage/HELLO.TXT"
: > "$work/stage/EMPTY"
head -c 1500 /dev/zero | tr '\0' 'x' > "$work/stage/DIR/SUB/DATA.BIN"
printf 'long' > "$work/stage/DIR/Long File Name.txt"

fill() {  # image [mtools offset]
  mcopy -s -i "$1$2" "$work/stage/HELLO.TXT" "$work/stage/EMPTY" "$work/stage/DIR" ::
}
cut16() { head -c 16384 "$1" > "corpus/$2"; }

# The oldest floppy: 160 KB, one sector per cluster.
mkfs.fat -s 1 -r 64 -M 0xFE -g 1/8 -C "$work/f160.img" 160 >/dev/null
fill "$work/f160.img"
cut16 "$work/f160.img" floppy160.img
# The same without a BPB: known by its media byte.
cp "$work/f160.img" "$work/old.img"
dd if=/dev/zero of="$work/old.img" bs=512 count=1 conv=notrunc status=none
cut16 "$work/old.img" nobpb160.img
# A 1.44 MB floppy (its data starts past 16 KB: the structures alone).
mkfs.fat -n SEED -C "$work/f1440.img" 1440 >/dev/null
fill "$work/f1440.img"
cut16 "$work/f1440.img" floppy1440.img
# FAT16 in partition 1 of an MBR, one FAT and a small root so data fits.
head -c 2252800 /dev/zero > "$work/hd.img"
printf '\200\0\0\0\6\0\0\0\1\0\0\0\057\021\0\0' | dd of="$work/hd.img" bs=1 seek=446 conv=notrunc status=none
printf '\125\252' | dd of="$work/hd.img" bs=1 seek=510 conv=notrunc status=none
mkfs.fat -F 16 -s 1 -R 1 -f 1 -r 16 --offset 1 "$work/hd.img" 2199 >/dev/null
fill "$work/hd.img" @@512
cut16 "$work/hd.img" hd16.img
ls -l corpus
