// Raster operations of the 16-colour EGA/VGA: four planes behind the graphics
// controller, steered through the sequencer's map mask and the controller's
// set/reset, function select, write mode and bit mask. Every operation leaves
// the registers as the BIOS set them (write mode 0, replace, all planes, no
// set/reset, bit mask FFh).
#include <algorithm>

#include "lib/graph/graph.h"
#include "lib/graph/ops.h"
#include "platform/cpu.h"
#include "platform/ports/ports.h"
#include "platform/video/video.h"

namespace {

namespace gcr = platform::gc;

void gc_out(uint8_t index, uint8_t v) {
    platform::port_out(platform::kGcIndex, index);
    platform::port_out(platform::kGcData, v);
}
void map_mask(uint8_t v) {
    platform::port_out(platform::kSeqIndex, platform::seq::kMapMask);
    platform::port_out(platform::kSeqData, v);
}
// With the bit mask register selected, only the data port needs writing.
void bit_mask(uint8_t v) { platform::port_out(platform::kGcData, v); }
void select_bit_mask() { platform::port_out(platform::kGcIndex, gcr::kBitMask); }

uint8_t rd(uint16_t off) { return platform::vga_read(g_vga_seg, off); }
void wr(uint16_t off, uint8_t v) { platform::vga_write(g_vga_seg, off, v); }

void defaults() {
    gc_out(gcr::kEnableSetReset, 0);
    gc_out(gcr::kDataRotate, 0);
    gc_out(gcr::kMode, 0);
    gc_out(gcr::kReadMapSelect, 0);
    map_mask(platform::kAllPlanes);
    gc_out(gcr::kBitMask, 0xFF);
}

// Function select for a raster operation code; unknown codes replace.
uint8_t function_of(int16_t mode) { return gcr::data_rotate(mode >> 3 & 3); }

void v_block_read(int16_t x, int16_t y, int16_t w, int16_t h, uint8_t* buf) {
    for (uint8_t p = 0; p < 4; ++p) {
        gc_out(gcr::kReadMapSelect, p);
        for (int r = 0; r < h; ++r, buf += w) {
            if (!row_in_table(y + r)) continue;
            const uint16_t off = g_posn_si(x, static_cast<int16_t>(y + r));
            for (int j = 0; j < w; ++j) buf[j] = rd(static_cast<uint16_t>(off + j));
        }
    }
    gc_out(gcr::kReadMapSelect, 0);
}

// The present colour is the first of 0..14 that the colour compare matches.
uint8_t present_colour(uint16_t off, uint8_t bit) {
    gc_out(gcr::kMode, gcr::mode(0, 1));  // colour compare
    gc_out(gcr::kColorDontCare, platform::kAllPlanes);
    uint8_t c = 0;
    for (; c < 15; ++c) {
        gc_out(gcr::kColorCompare, c);
        if (rd(off) & bit) break;
    }
    gc_out(gcr::kMode, 0);
    return c;
}

void v_pixel(int16_t x, int16_t y, uint8_t color, int16_t mode) {
    if (x < clip_x0 || x > clip_right() || y < clip_y0 || y > clip_bottom()) return;
    const uint16_t off = g_posn_di(static_cast<int16_t>(x / 8), y);
    const uint8_t bit = static_cast<uint8_t>(0x80 >> (x & 7));
    uint8_t c = color & 0x0F;
    if (mode == G_AND || mode == G_OR || mode == G_XOR) {
        const uint8_t now = present_colour(off, bit);
        c = mode == G_AND ? (now & c) : mode == G_OR ? (now | c) : (now ^ c);
    }
    gc_out(gcr::kSetReset, c);
    gc_out(gcr::kEnableSetReset, platform::kAllPlanes);
    gc_out(gcr::kBitMask, bit);
    rd(off);
    wr(off, 0xFF);
    defaults();
}

// Write mode 1 stores the latches: all four planes move in one pass.
void v_move(int16_t sx, int16_t sy, int16_t w, int16_t h, int16_t dx, int16_t dy) {
    gc_out(gcr::kMode, 1);
    move_block(sx, sy, w, h, dx, dy, [](uint16_t src, uint16_t dst) {
        rd(src);
        wr(dst, 0);
    });
    gc_out(gcr::kMode, 0);
}

void v_fill(int16_t x, int16_t y, int16_t w, int16_t h, const uint8_t* pattern) {
    const int first = x / 8, last = (x + w - 1) / 8;
    uint8_t lmask = bit1_data[x & 7];
    uint8_t rmask = bit2_data[7 - ((x + w - 1) & 7)];
    if (first == last) lmask = rmask = static_cast<uint8_t>(lmask & rmask);
    select_bit_mask();
    for (uint8_t p = 0; p < 4; ++p) {
        map_mask(static_cast<uint8_t>(1 << p));
        for (int r = y; r < y + h; ++r) {
            const uint8_t pat = pattern[p * 8 + (r & 7)];
            const uint16_t off = gline_tab[r];
            if (lmask != 0xFF || first == last) {
                bit_mask(lmask);
                rd(static_cast<uint16_t>(off + first));
                wr(static_cast<uint16_t>(off + first), pat);
            }
            if (first == last) continue;
            bit_mask(0xFF);
            for (int bx = lmask != 0xFF ? first + 1 : first; bx < last; ++bx) wr(static_cast<uint16_t>(off + bx), pat);
            bit_mask(rmask);
            rd(static_cast<uint16_t>(off + last));
            wr(static_cast<uint16_t>(off + last), pat);
        }
    }
    defaults();
}

void v_block_write(int16_t x, int16_t y, int16_t w, int16_t h, const uint8_t* src, int32_t stride, int32_t plane_size,
                   uint8_t planes, int16_t mode) {
    const uint8_t func = function_of(mode);
    gc_out(gcr::kDataRotate, func);
    for (uint8_t p = 0; p < 4; ++p) {
        if (!(planes >> p & 1)) continue;
        map_mask(static_cast<uint8_t>(1 << p));
        const uint8_t* s = src + p * plane_size;
        for (int r = 0; r < h; ++r, s += stride) {
            const uint16_t off = g_posn_di(x, static_cast<int16_t>(y + r));
            for (int j = 0; j < w; ++j) {
                // Only a combining write needs the screen byte in the latches.
                if (func) rd(static_cast<uint16_t>(off + j));
                wr(static_cast<uint16_t>(off + j), s[j]);
            }
        }
    }
    defaults();
}

// Colour write mode: one write per byte sets all planes under the bit mask.
void v_span(int16_t x0, int16_t x1, int16_t y, uint8_t color, uint16_t pattern, int16_t mode) {
    gc_out(gcr::kMode, gcr::mode(2));
    gc_out(gcr::kDataRotate, function_of(mode));
    select_bit_mask();
    const uint16_t off = gline_tab[y];
    for (int bx = x0 / 8; bx <= x1 / 8; ++bx) {
        const int a = std::max<int>(x0, bx * 8) - bx * 8;
        const int b = std::min<int>(x1, bx * 8 + 7) - bx * 8;
        const uint8_t m = static_cast<uint8_t>(pixel_mask(a, b) & pattern_byte(pattern, bx));
        if (!m) continue;
        bit_mask(m);
        rd(static_cast<uint16_t>(off + bx));
        wr(static_cast<uint16_t>(off + bx), color);
    }
    defaults();
}

// One pass of a glyph: set/reset colour under the bit mask of the glyph's 1
// bits (or of its 0 bits), combined by the function select.
void glyph_pass(int16_t x, int16_t y, int16_t h, const uint8_t* src, int16_t row_bytes, int16_t vx0, int16_t vx1,
                uint8_t colour, int function, bool zero_bits) {
    gc_out(gcr::kSetReset, colour);
    gc_out(gcr::kEnableSetReset, platform::kAllPlanes);
    gc_out(gcr::kDataRotate, gcr::data_rotate(function));
    select_bit_mask();
    for (int r = 0; r < h; ++r, src += row_bytes) {
        const uint16_t off = gline_tab[y + r];
        for (int bx = vx0 / 8; bx <= vx1 / 8; ++bx) {
            const int a = std::max<int>(vx0, bx * 8) - bx * 8;
            const int b = std::min<int>(vx1, bx * 8 + 7) - bx * 8;
            const uint8_t cell = pixel_mask(a, b);
            const uint8_t g = glyph_bits(src, row_bytes, bx * 8 - x);
            const uint8_t m = static_cast<uint8_t>((zero_bits ? ~g : g) & cell);
            if (!m) continue;
            bit_mask(m);
            rd(static_cast<uint16_t>(off + bx));
            wr(static_cast<uint16_t>(off + bx), 0xFF);
        }
    }
}

// Opaque glyph on byte boundaries, wholly visible across: every plane byte is
// known from the glyph and the two colours, so each plane is written once.
void glyph_by_planes(int16_t x, int16_t y, int16_t h, const uint8_t* src, int16_t row_bytes, uint8_t fg, uint8_t bg) {
    for (uint8_t p = 0; p < 4; ++p) {
        map_mask(static_cast<uint8_t>(1 << p));
        const uint8_t on = (fg >> p & 1) ? 0xFF : 0x00, off = (bg >> p & 1) ? 0xFF : 0x00;
        const uint8_t* row = src;
        for (int r = 0; r < h; ++r, row += row_bytes) {
            const uint16_t at = static_cast<uint16_t>(gline_tab[y + r] + x / 8);
            for (int j = 0; j < row_bytes; ++j)
                wr(static_cast<uint16_t>(at + j), static_cast<uint8_t>((row[j] & on) | (~row[j] & off)));
        }
    }
}

void v_glyph(int16_t x, int16_t y, int16_t h, const uint8_t* src, int16_t row_bytes, int16_t vx0, int16_t vx1,
             int16_t mode) {
    const uint8_t fg = draw_color & 0x0F, bg = back_color & 0x0F;
    if (mode == G_REPLACE && (x & 7) == 0 && vx0 == x && vx1 == x + row_bytes * 8 - 1) {
        glyph_by_planes(x, y, h, src, row_bytes, fg, bg);
        defaults();
        return;
    }
    switch (mode) {
    case G_TRANSPARENT: glyph_pass(x, y, h, src, row_bytes, vx0, vx1, fg, gcr::kFunctionReplace, false); break;
    case G_XOR: glyph_pass(x, y, h, src, row_bytes, vx0, vx1, fg, gcr::kFunctionXor, false); break;
    case G_OR: glyph_pass(x, y, h, src, row_bytes, vx0, vx1, fg, gcr::kFunctionOr, false); break;
    case G_AND:
        glyph_pass(x, y, h, src, row_bytes, vx0, vx1, static_cast<uint8_t>(~fg & 0x0F), gcr::kFunctionAnd, true);
        break;
    default:
        glyph_pass(x, y, h, src, row_bytes, vx0, vx1, fg, gcr::kFunctionReplace, false);
        glyph_pass(x, y, h, src, row_bytes, vx0, vx1, bg, gcr::kFunctionReplace, true);
        break;
    }
    defaults();
}

void v_mode_switch() { platform::video_bios_set_mode(g_bios_mode); }

}  // namespace

const GraphCommand ega_vga_command = {
    .block_read = v_block_read,
    .pixel = v_pixel,
    .move = v_move,
    .fill = v_fill,
    .block_write = v_block_write,
    .span = v_span,
    .glyph = v_glyph,
    .mode_switch = v_mode_switch,
};

void VGA_16bit_seg(uint16_t segment) { g_vga_seg = segment; }

void setpalette(int16_t index, int16_t value) {
    platform::Regs r;
    r.ax = 0x1000;
    r.bx = static_cast<uint16_t>((value & 0xFF) << 8 | (index & 0xFF));
    platform::int86(0x10, r);
}

void setallpalette(const uint8_t* table) {
    platform::Regs r;
    r.ax = 0x1002;
    r.far_buf = const_cast<uint8_t*>(table);  // the service only reads it
    platform::int86(0x10, r);
}
