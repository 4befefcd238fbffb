// Raster operations of the monochrome Hercules-class card: one plane in real
// memory at B000h (or B800h), rows interleaved through gline_tab.
#include <algorithm>
#include <array>

#include "lib/graph/graph.h"
#include "lib/graph/ops.h"
#include "platform/memory.h"
#include "platform/ports/ports.h"
#include "platform/video/video.h"

namespace {

uint8_t& vmem(uint16_t off) { return *platform::real_ptr(g_mono_seg, off); }

bool in_clip(int16_t x, int16_t y) { return x >= clip_x0 && x <= clip_right() && y >= clip_y0 && y <= clip_bottom(); }

// Each row moves buf on by w bytes even when the row is outside the row table, so a skipped row
// leaves its w bytes of buf as they were and later rows stay at their place in the block.
void m_block_read(int16_t x, int16_t y, int16_t w, int16_t h, uint8_t* buf) {
    for (int r = 0; r < h; ++r, buf += w) {
        if (!row_in_table(y + r)) continue;
        const uint16_t off = g_posn_si(x, static_cast<int16_t>(y + r));
        for (int j = 0; j < w; ++j) buf[j] = vmem(static_cast<uint16_t>(off + j));
    }
}

// Colour 0 is unlit and any other colour is lit. x=13 gives byte column 1 and bit 0x04. XOR with
// colour 0, AND with a nonzero colour and OR with colour 0 leave the pixel as it is.
void m_pixel(int16_t x, int16_t y, uint8_t color, int16_t mode) {
    if (!in_clip(x, y)) return;
    uint8_t& b = vmem(g_posn_di(static_cast<int16_t>(x / 8), y));
    const uint8_t bit = static_cast<uint8_t>(0x80 >> (x & 7));
    switch (mode) {
    case G_XOR:
        if (color) b ^= bit;
        break;
    case G_AND:
        if (!color) b &= static_cast<uint8_t>(~bit);
        break;
    case G_OR:
        if (color) b |= bit;
        break;
    default: b = color ? (b | bit) : (b & static_cast<uint8_t>(~bit)); break;
    }
}

// Both offsets lie in the one monochrome plane, so each step of the move copies a single byte.
void m_move(int16_t sx, int16_t sy, int16_t w, int16_t h, int16_t dx, int16_t dy) {
    move_block(sx, sy, w, h, dx, dy, [](uint16_t src, uint16_t dst) { vmem(dst) = vmem(src); });
}

// x=3, w=10 gives first=0 and last=1, lmask=1Fh (pixels 3-7) and rmask=F8h (pixels 8-12). When
// first equals last, both masks apply to the same byte. Only the first 8 bytes of pattern, plane
// 0, are read, by row r mod 8.
void m_fill(int16_t x, int16_t y, int16_t w, int16_t h, const uint8_t* pattern) {
    const int first = x / 8, last = (x + w - 1) / 8;
    const uint8_t lmask = bit1_data[x & 7];
    const uint8_t rmask = bit2_data[7 - ((x + w - 1) & 7)];
    for (int r = y; r < y + h; ++r) {
        const uint8_t pat = pattern[r & 7];
        const uint16_t off = gline_tab[r];
        for (int bx = first; bx <= last; ++bx) {
            uint8_t m = 0xFF;
            if (bx == first) m &= lmask;
            if (bx == last) m &= rmask;
            uint8_t& b = vmem(static_cast<uint16_t>(off + bx));
            // A byte fully inside the rectangle takes the pattern byte as it is; an edge byte
            // keeps its pixels outside the mask.
            b = m == 0xFF ? pat : static_cast<uint8_t>((b & ~m) | (pat & m));
        }
    }
}

// AND combines like the other operations (it does not store as replace does).
void m_block_write(int16_t x, int16_t y, int16_t w, int16_t h, const uint8_t* src, int32_t stride, int32_t, uint8_t,
                   int16_t mode) {
    // The function-select bits map G_AND to 1, G_OR to 2 and G_XOR to 3. G_REPLACE, and
    // G_TRANSPARENT (32), come out as 0 and store.
    const int func = (mode >> 3) & 3;
    // src steps by stride, not w, so the source rows may be wider than the w bytes written.
    for (int r = 0; r < h; ++r, src += stride) {
        const uint16_t off = g_posn_di(x, static_cast<int16_t>(y + r));
        for (int j = 0; j < w; ++j) {
            uint8_t& b = vmem(static_cast<uint16_t>(off + j));
            switch (func) {
            case 1: b &= src[j]; break;
            case 2: b |= src[j]; break;
            case 3: b ^= src[j]; break;
            default: b = src[j]; break;
            }
        }
    }
}

// x0=5, x1=10 gives mask 07h in byte 0 and E0h in byte 1, each ANDed with the pattern byte of its
// column. Colour 0 clears masked pixels only in AND and replace.
void m_span(int16_t x0, int16_t x1, int16_t y, uint8_t color, uint16_t pattern, int16_t mode) {
    const uint16_t off = gline_tab[y];
    for (int bx = x0 / 8; bx <= x1 / 8; ++bx) {
        const int a = std::max<int>(x0, bx * 8) - bx * 8;
        const int b = std::min<int>(x1, bx * 8 + 7) - bx * 8;
        const uint8_t m = static_cast<uint8_t>(pixel_mask(a, b) & pattern_byte(pattern, bx));
        uint8_t& v = vmem(static_cast<uint16_t>(off + bx));
        switch (mode) {
        case G_XOR:
            if (color) v ^= m;
            break;
        case G_AND:
            if (!color) v &= static_cast<uint8_t>(~m);
            break;
        case G_OR:
            if (color) v |= m;
            break;
        default: v = color ? (v | m) : (v & static_cast<uint8_t>(~m)); break;
        }
    }
}

void m_glyph(int16_t x, int16_t y, int16_t h, const uint8_t* src, int16_t row_bytes, int16_t vx0, int16_t vx1,
             int16_t mode) {
    for (int r = 0; r < h; ++r, src += row_bytes) {
        const uint16_t off = gline_tab[y + r];
        for (int bx = vx0 / 8; bx <= vx1 / 8; ++bx) {
            const int a = std::max<int>(vx0, bx * 8) - bx * 8;
            const int b = std::min<int>(vx1, bx * 8 + 7) - bx * 8;
            const uint8_t m = pixel_mask(a, b);
            // bx*8-x is the glyph column of this byte's first pixel. For x=3 and bx=0 it is -3, so
            // the byte gets row[0]>>3 and glyph bit 7 lands on pixel 3.
            const uint8_t g = static_cast<uint8_t>(glyph_bits(src, row_bytes, bx * 8 - x) & m);
            uint8_t& v = vmem(static_cast<uint16_t>(off + bx));
            switch (mode) {
            case 0: {
                // The higher colour number shows lit; equal colours light the 0 bits.
                const uint8_t lit = back_color < draw_color ? g : static_cast<uint8_t>(~g & m);
                v = static_cast<uint8_t>((v & ~m) | lit);
                break;
            }
            case G_XOR: v ^= g; break;
            // Clears the visible pixels whose glyph bit is 0 and leaves the rest.
            case G_AND: v &= static_cast<uint8_t>(~(~g & m)); break;
            // G_OR and G_TRANSPARENT set only the glyph's 1 bits.
            default: v |= g; break;
            }
        }
    }
}

void m_mode_switch() {
    using namespace platform::herc;
    // Allows graphics mode and page 1 before the mode register selects them.
    platform::port_out(kConfigPort, kConfigGraphics | kConfigPage1);
    // Video off while the CRTC changes.
    platform::port_out(kModePort, kModePage1 | kModeGraphics);
    // The index is a uint8_t, so the CRTC table must hold fewer than 256 values. The registers are
    // written in index order.
    for (uint8_t i = 0; i < kCrtcGraphics640x408.size(); ++i) {
        platform::port_out(kCrtcIndexPort, i);
        platform::port_out(kCrtcDataPort, kCrtcGraphics640x408[i]);
    }
    // g_mono_ctl chooses the page shown and whether video is on once the CRTC is set.
    platform::port_out(kModePort, g_mono_ctl);
}

}  // namespace

const GraphCommand mono_command = {
    .block_read = m_block_read,
    .pixel = m_pixel,
    .move = m_move,
    .fill = m_fill,
    .block_write = m_block_write,
    .span = m_span,
    .glyph = m_glyph,
    .mode_switch = m_mode_switch,
};

// This only changes variables. The card shows page 1 only when g_mono_ctl is next written, by
// mono_scrn_on or m_mode_switch.
void mono_page() {
    g_mono_ctl = platform::herc::kModePage1 | platform::herc::kModeVideoOn | platform::herc::kModeGraphics;
    g_mono_seg = 0xB800;
}

void mono_scrn_on() { platform::port_out(platform::herc::kModePort, g_mono_ctl); }
// Only the video-on bit is cleared, so the page and graphics bits stay as they were.
void mono_scrn_off() {
    platform::port_out(platform::herc::kModePort, static_cast<uint8_t>(g_mono_ctl & ~platform::herc::kModeVideoOn));
}
