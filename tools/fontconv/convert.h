// Raw font files of the installer: 256 glyphs in PC code page 437 order, each
// glyph rows top to bottom, whole bytes per row, most significant bit leftmost,
// no header.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "tools/fontconv/psf.h"

namespace fontconv {

struct RawFont {
    int width = 0, height = 0;
    std::vector<uint8_t> data;  // 256 x height x ((width + 7) / 8)
    std::vector<int> missing;   // codes left blank: the source has no glyph for them

    int bytes_per_row() const { return (width + 7) / 8; }
    bool pixel(int code, int x, int y) const {
        size_t at = (static_cast<size_t>(code) * height + y) * bytes_per_row() + x / 8;
        return data[at] & (0x80 >> (x % 8));
    }
};

// Takes glyph ch from the first source whose Unicode table has it (or, with
// by_index or when a source has no table, glyph number ch) and scales it to
// width x height by nearest neighbour, which keeps edge rows and columns at the
// edges so that box-drawing strokes still meet their neighbours.
RawFont convert(const std::vector<const PsfFont*>& sources, int width, int height, bool by_index);

}  // namespace fontconv
