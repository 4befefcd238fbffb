// The two sets of raster operations behind graph_command.
#pragma once

#include "lib/graph/graph.h"

extern const GraphCommand mono_command;
extern const GraphCommand ega_vga_command;
// Installed at program load: every operation does nothing.
extern const GraphCommand idle_command;

// Last row and column any operation may touch, whatever the clip box says.
inline int16_t screen_last_row() {
    const int16_t rows = gy_max < GLINE_ROWS ? gy_max : static_cast<int16_t>(GLINE_ROWS);
    return static_cast<int16_t>(rows - 1);
}
inline int16_t screen_last_x() { return static_cast<int16_t>(gx_max - 1); }
inline bool row_in_table(int y) { return y >= 0 && y < GLINE_ROWS; }

// Moves a block of w bytes by h rows from byte column sx, row sy to dx, dy,
// in the order that never reads a byte the move has already overwritten;
// copy(src, dst) moves one byte between drawing-segment offsets. Rows
// outside the row table are skipped.
template <class Copy>
void move_block(int16_t sx, int16_t sy, int16_t w, int16_t h, int16_t dx, int16_t dy, Copy copy) {
    const bool forward = sy > dy || (sy == dy && sx > dx);
    for (int i = 0; i < h; ++i) {
        const int r = forward ? i : h - 1 - i;
        if (!row_in_table(sy + r) || !row_in_table(dy + r)) continue;
        const uint16_t src = g_posn_si(sx, static_cast<int16_t>(sy + r));
        const uint16_t dst = g_posn_di(dx, static_cast<int16_t>(dy + r));
        for (int k = 0; k < w; ++k) {
            const int j = forward ? k : w - 1 - k;
            copy(static_cast<uint16_t>(src + j), static_cast<uint16_t>(dst + j));
        }
    }
}

// The clip box as far as it lies on the screen.
inline int16_t clip_right() { return clip_x1 < screen_last_x() ? clip_x1 : screen_last_x(); }
inline int16_t clip_bottom() { return clip_y1 < screen_last_row() ? clip_y1 : screen_last_row(); }
inline int16_t clip_right_byte() {
    const int16_t last = static_cast<int16_t>(gx_maxb - 1);
    return clip_x1b < last ? clip_x1b : last;
}

// The 8 glyph bits that fall on a screen byte whose first pixel is glyph
// column gx0 (negative or past the row: those bits are 0).
inline uint8_t glyph_bits(const uint8_t* row, int row_bytes, int gx0) {
    const int k = gx0 >= 0 ? gx0 / 8 : -((7 - gx0) / 8);
    const int r = gx0 - 8 * k;
    const unsigned hi = (k >= 0 && k < row_bytes) ? row[k] : 0u;
    const unsigned lo = (k + 1 >= 0 && k + 1 < row_bytes) ? row[k + 1] : 0u;
    return static_cast<uint8_t>(r == 0 ? hi : (hi << r) | (lo >> (8 - r)));
}

// Mask of the pixels a..b (0-7, a <= b) of a byte, bit 7 being pixel 0.
inline uint8_t pixel_mask(int a, int b) { return static_cast<uint8_t>(bit1_data[a] & bit2_data[7 - b]); }

// Bits of a 16-bit line pattern for the byte column bx (anchored to x mod 16).
inline uint8_t pattern_byte(uint16_t pattern, int bx) {
    return static_cast<uint8_t>((bx & 1) ? pattern : pattern >> 8);
}
