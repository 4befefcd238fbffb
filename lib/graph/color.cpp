// Drawing state: colours, line and fill patterns, fill styles, and saving the
// whole state around a piece of drawing.
#include <cstring>

#include "lib/graph/graph.h"

// Each style is eight row bytes, and a set bit marks a foreground pixel. Rows 0 and 1 are the
// same, but setfillstyle uses the background colour as the foreground for style 0, so that style
// fills with plain background.
const uint8_t fill_style_tab[12][8] = {
    {0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF},  // 0: background colour
    {0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF},  // 1: solid
    {0x55, 0xAA, 0x55, 0xAA, 0x55, 0xAA, 0x55, 0xAA},  // 2: checkerboard
    {0x22, 0x88, 0x22, 0x88, 0x22, 0x88, 0x22, 0x88},  // 3: one in four
    {0x01, 0x02, 0x04, 0x08, 0x10, 0x20, 0x40, 0x80},  // 4: thin rising diagonals
    {0x11, 0x22, 0x44, 0x88, 0x11, 0x22, 0x44, 0x88},  // 5: rising diagonals
    {0x80, 0x40, 0x20, 0x10, 0x08, 0x04, 0x02, 0x01},  // 6: thin falling diagonals
    {0x88, 0x44, 0x22, 0x11, 0x88, 0x44, 0x22, 0x11},  // 7: falling diagonals
    {0x80, 0x41, 0x22, 0x14, 0x08, 0x14, 0x22, 0x41},  // 8: cross-hatch
    {0x11, 0x00, 0x44, 0x00, 0x11, 0x00, 0x44, 0x00},  // 9: sparse dots
    {0x01, 0x00, 0x00, 0x00, 0x10, 0x00, 0x00, 0x00},  // 10: very sparse dots
    {0x81, 0x00, 0x00, 0x18, 0x18, 0x00, 0x00, 0x81},  // 11: small squares
};

void setcolor(int16_t colour) { draw_color = static_cast<uint8_t>(colour & 0x0F); }
int16_t getcolor() { return draw_color; }
void setbackgroundcolor(int16_t colour) { back_color = static_cast<uint8_t>(colour & 0x0F); }
int16_t getbackgroundcolor() { return back_color; }
void setlinepattern(uint16_t pattern) { line_pattern = pattern; }
uint16_t getlinepattern() { return line_pattern; }

// Copies 8 row bytes for each of g_layer planes, so the buffer must hold 8 * g_layer bytes. With
// one layer only the first plane's bytes move, and the rest of fill_pattern is kept.
void setfillpattern(const uint8_t* buffer) { std::memcpy(fill_pattern, buffer, static_cast<size_t>(8 * g_layer)); }
void getfillpattern(uint8_t* buffer) { std::memcpy(buffer, fill_pattern, static_cast<size_t>(8 * g_layer)); }

void setfillstyle(int16_t style) {
    // A style outside 0..11 leaves fill_pattern as it was.
    if (style < 0 || style > 11) return;
    const uint8_t bg = back_color;
    const uint8_t fg = style == 0 ? bg : draw_color;
    for (int j = 0; j < g_layer; ++j) {
        // bgbyte is this plane's bit of the background colour, spread over all 8 pixels.
        const uint8_t bgbyte = (bg >> j & 1) ? 0xFF : 0x00;
        for (int k = 0; k < 8; ++k) {
            const uint8_t t = fill_style_tab[style][k];
            // A plane whose foreground bit is set gets the pattern bits plus the background.
            // Otherwise the pattern bits clear the plane. Example with fg 12, bg 1 and style 2:
            // plane 0 gets ~55h & FFh = AAh and plane 2 gets 55h, so the pattern pixels read 12
            // and the others read 1.
            fill_pattern[j * 8 + k] =
                (fg >> j & 1) ? static_cast<uint8_t>(t | bgbyte) : static_cast<uint8_t>(~t & bgbyte);
        }
    }
}

// The record is 36 bytes: colour, background, the line pattern low byte then high byte, then all
// 32 fill bytes whatever g_layer is. gsetting_restore reads the same layout.
void gsetting_store(uint8_t* record) {
    record[0] = draw_color;
    record[1] = back_color;
    record[2] = static_cast<uint8_t>(line_pattern);
    record[3] = static_cast<uint8_t>(line_pattern >> 8);
    std::memcpy(record + 4, fill_pattern, 32);
}

void gsetting_restore(const uint8_t* record) {
    draw_color = record[0];
    back_color = record[1];
    line_pattern = static_cast<uint16_t>(record[2] | record[3] << 8);
    std::memcpy(fill_pattern, record + 4, 32);
}
