#!/bin/sh
# Regenerates the demo disk's font files from the Linux console fonts of
# Debian's console-setup-linux package (public domain / permissive; the
# package's font copyright notes are kept beside the fonts as FONTS.LIC).
# Usage: tools/fontconv/make-demo-fonts.sh [FONTCONV]   (default build/tools/fontconv/fontconv)
set -e
cd "$(dirname "$0")/../.."
fontconv="${1:-build/tools/fontconv/fontconv}"
src=/usr/share/consolefonts
out=demo/disk/DOS/BIN
[ -f "$src/FullGreek-VGA16.psf.gz" ] || { echo "install console-setup-linux first" >&2; exit 1; }
mkdir -p "$out"
# The FullGreek faces have the double-line box characters; the Uni2 faces
# fill in the few Latin letters and symbols they lack.
"$fontconv" "$src/FullGreek-VGA16.psf.gz" --fallback "$src/Uni2-VGA16.psf.gz" -s 8x16 -o "$out/8X16.FNT"
# 8 x 18 faces doubled across give 16 x 18.
"$fontconv" "$src/FullGreek-Fixed18.psf.gz" --fallback "$src/Uni2-Fixed18.psf.gz" -s 16x18 -o "$out/16X18.FNT"
"$fontconv" "$src/Uni2-VGA8.psf.gz" -s 8x8 -o "$out/8X8.FNT"
{
  echo "The font files 8X16.FNT, 16X18.FNT and 8X8.FNT in this folder were made"
  echo "by tools/fontconv from the console fonts FullGreek-VGA16, Uni2-VGA16,"
  echo "FullGreek-Fixed18, Uni2-Fixed18 and Uni2-VGA8 of Debian's"
  echo "console-setup-linux package. Its copyright notes for the fonts follow."
  echo
  cat /usr/share/doc/console-setup-linux/copyright
  echo
  zcat /usr/share/doc/console-setup-linux/copyright.fonts.gz
} > "$out/FONTS.LIC"
echo "wrote $out/8X16.FNT $out/16X18.FNT $out/8X8.FNT $out/FONTS.LIC"
