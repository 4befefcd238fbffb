// One glyph cell with effects: inverse, underline, bold, half-tone, applied
// in that order to a copy of the glyph.
#include <cstring>

#include "lib/graph/graph.h"
#include "lib/text/text.h"

void putfont(int16_t x, int16_t y, int16_t w, int16_t h, const uint8_t* glyph, uint16_t attr) {
    if ((attr & 0xFF00) == 0) {
        put_font(x, y, w, h, glyph, static_cast<int16_t>(attr));
        return;
    }
    uint8_t buffer[1024];
    const int bpr = w / 8 + (w % 8 ? 1 : 0);
    const int len = bpr * h;
    if (bpr <= 0 || h <= 0 || len > static_cast<int>(sizeof buffer)) return;  // no glyph is that large

    for (int i = 0; i < len; ++i) buffer[i] = (attr & FONT_INVERSE) ? static_cast<uint8_t>(~glyph[i]) : glyph[i];
    if (attr & FONT_UNDERLINE) std::memset(buffer + len - bpr, 0xFF, static_cast<size_t>(bpr));
    if (attr & FONT_BOLD) {
        for (int k = 0; k < len; ++k) {
            buffer[k] = static_cast<uint8_t>(buffer[k] | buffer[k] << 1);
            const bool last_of_row = (k + 1) % bpr == 0;
            if (!last_of_row && (buffer[k + 1] & 0x80)) buffer[k] |= 0x01;
        }
    }
    if (attr & FONT_HALFTONE)
        for (int r = 0; r < h; ++r)
            for (int c = 0; c < bpr; ++c) buffer[r * bpr + c] &= (r % 2 == 0) ? 0xAA : 0x55;
    put_font(x, y, w, h, buffer, static_cast<int16_t>(attr & 0xFF));
}
