# Sourced by the installer's tests and benchmarks (sh): disk images made
# by the host's own tools, dosfstools and mtools.

# make_floppy_of DISK IMAGE: a 1.44 MB floppy image holding the files of
# the folder DISK.
make_floppy_of() {
  mkfs.fat -C "$2" 1440 >/dev/null && mcopy -s -i "$2" "$1"/* ::/ || { echo "cannot make the floppy image $2"; exit 1; }
}

# make_hard_disk IMAGE [MB]: a hard disk of MB megabytes (default 32) as
# fdisk lays one out: an MBR with one FAT16 partition (type 06h) from
# sector 2048 to the end. mtools reaches the volume as IMAGE@@1M.
make_hard_disk() {
  mb=${2:-32}
  sectors=$(((mb - 1) * 2048))
  dd if=/dev/zero of="$1" bs=1M count=0 seek="$mb" 2>/dev/null
  mkfs.fat --offset 2048 -F 16 "$1" $((sectors / 2)) >/dev/null 2>&1 || { echo "mkfs.fat --offset failed"; exit 1; }
  # The partition entry: active flag, CHS start, type 06h, CHS end, first
  # sector 2048, sector count (little-endian); then the boot signature.
  le32() { printf "\\$(printf %o $(($1 & 255)))\\$(printf %o $(($1 >> 8 & 255)))\\$(printf %o $(($1 >> 16 & 255)))\\$(printf %o $(($1 >> 24 & 255)))"; }
  { printf '\000\000\041\000\006\376\377\377'; le32 2048; le32 "$sectors"; } |
    dd of="$1" bs=1 seek=446 conv=notrunc 2>/dev/null
  printf '\125\252' | dd of="$1" bs=1 seek=510 conv=notrunc 2>/dev/null
}
