// Strings in the 8x16 and 16x18 fonts, composed into one bitmap and drawn
// with a drop shadow.
#include <cstring>

#include "lib/text/text.h"

namespace {

// Lays the glyphs of str side by side in a bitmap of n bytes per row, with
// one spare column at the right for the shadow.
void compose(const char* str, const uint8_t* font, int glyph_bytes, int rows, int n, uint8_t* bitmap) {
    const int per_row = glyph_bytes / rows;  // bytes of one glyph row
    int col = 0;
    for (const char* s = str; *s; ++s, col += per_row) {
        const uint8_t* glyph = font + static_cast<unsigned char>(*s) * glyph_bytes;
        for (int r = 0; r < rows; ++r) std::memcpy(bitmap + r * n + col, glyph + r * per_row, per_row);
    }
    for (int r = 0; r < rows; ++r) bitmap[r * n + n - 1] = 0;
}

}  // namespace

int16_t cput_8x16(int16_t x, int16_t y, const char* str, uint16_t attr) {
    const size_t n = std::strlen(str) + 1;
    if (n > 80) return -2;
    uint8_t bitmap[80 * 16];
    compose(str, font_8x16, 16, 16, static_cast<int>(n), bitmap);
    return shadow_process(x, y, static_cast<int16_t>(n), 16, bitmap, attr);
}

int16_t cput_16x18(int16_t x, int16_t y, const char* str, uint16_t attr) {
    const size_t n = 2 * std::strlen(str) + 1;
    if (n > 60) return -2;
    uint8_t bitmap[60 * 18];
    compose(str, font_16x18, 36, 18, static_cast<int>(n), bitmap);
    return shadow_process(x, y, static_cast<int16_t>(n), 18, bitmap, attr);
}
