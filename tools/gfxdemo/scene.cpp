/*
 * Draws the demonstration picture in horizontal bands from top to bottom. The bands cover the
 * title, the fill styles, patterned lines, frames, glyph modes, and scrolled and copied blocks.
 * Each band sets the colour, background, fill style and line pattern it needs, because these
 * settings stay in the kernel between calls. colour() folds palette indices down for a two-colour
 * mode. The final band copies pixels out of the fill-style row, so it has to run after that row is
 * drawn.
 */
#include "tools/gfxdemo/scene.h"

#include <cstddef>
#include <vector>

#include "lib/graph/graph.h"

namespace {

// A 16 x 16 diamond with a hollow centre and a bar, drawn for the glyph modes.
const uint8_t kDiamond[32] = {
    0x01, 0x80, 0x03, 0xC0, 0x07, 0xE0, 0x0F, 0xF0, 0x1F, 0xF8, 0x3E, 0x7C, 0x7C, 0x3E, 0xF8, 0x1F,
    0xF8, 0x1F, 0x7C, 0x3E, 0x3E, 0x7C, 0x1F, 0xF8, 0x0F, 0xF0, 0x07, 0xE0, 0x03, 0xC0, 0xFF, 0xFF,
};

// When gcolor_max is 1, any nonzero index becomes 1, so colour(7) gives 1 and colour(0) gives 0.
// Otherwise the index is passed on unchanged.
int16_t colour(int c) { return static_cast<int16_t>(gcolor_max == 1 ? (c ? 1 : 0) : c); }

void title_band() {
    setcolor(colour(7));
    setbackgroundcolor(colour(1));
    setfillstyle(0);
    fill_graph(0, 0, 640, 40);
    setcolor(colour(15));
    ring(0, 0, 639, 39, 14, 10);
}

void fill_styles() {
    for (int16_t i = 0; i < 12; ++i) {
        // There are twelve boxes 48 wide on a 52-pixel pitch; the last starts at x 580 and ends at
        // 627.
        const int16_t x = static_cast<int16_t>(8 + i * 52);
        setcolor(colour(1 + i % 15));
        // On the monochrome card a lit background would hide most styles.
        setbackgroundcolor(gcolor_max == 1 || i % 2 ? 0 : 8);
        setfillstyle(i);
        fill_graph(x, 48, 48, 40);
        setcolor(colour(15));
        rectangle(x, 48, static_cast<int16_t>(x + 47), 87);
    }
}

void patterned_lines() {
    const uint16_t patterns[] = {0xFFFF, 0xF0F0, 0xAAAA, 0x8888, 0xFF18, 0x0F0F};
    for (int i = 0; i < 6; ++i) {
        setcolor(colour(9 + i));
        setlinepattern(patterns[i]);
        // Horizontal lines run at y 98 to 128 in steps of 6, and vertical ones at x 8 to 38, from
        // y 136 to 200.
        line(8, static_cast<int16_t>(98 + i * 6), 150, static_cast<int16_t>(98 + i * 6), 0);
        line(static_cast<int16_t>(8 + i * 6), 136, static_cast<int16_t>(8 + i * 6), 200, 0);
    }
    // A fan of sloped lines, every one restarting its pattern at the hub.
    setlinepattern(0xFFF0);
    for (int i = 0; i <= 12; ++i) {
        setcolor(colour(1 + i % 15));
        // Thirteen end points at y 98, from x 160 to 328 in steps of 14, all drawn from the hub at
        // (200, 200).
        line(200, 200, static_cast<int16_t>(160 + i * 14), 98, 0);
    }
    // The pattern is restored to solid, because later bands draw lines without setting it.
    setlinepattern(0xFFFF);
    setcolor(colour(14));
    moveCP(60, 140);
    lineto(140, 150, 0);
    lineto(100, 196, 0);
    lineto(60, 140, 0);
    setcolor(colour(15));
    line(60, 170, 140, 170, G_XOR);
}

void frames() {
    setcolor(colour(7));
    setfillstyle(1);
    fill_graph(360, 96, 272, 106);
    setcolor(colour(15));
    colorblackbox(368, 104, 460, 140);
    blackcolorbox(376, 112, 452, 132);
    pop_mark(476, 104, 60, 36);
    setcolor(colour(4));
    ring(552, 104, 624, 194, 10, 8);
    setcolor(colour(0));
    setlinepattern(0xCCCC);
    box(368, 150, 536, 194, 0);
    setlinepattern(0xFFFF);
}

void glyph_modes() {
    setcolor(colour(6));
    setbackgroundcolor(colour(0));
    setfillstyle(5);
    fill_graph(0, 208, 640, 32);
    const int16_t modes[] = {G_REPLACE, G_TRANSPARENT, G_XOR, G_OR, G_AND};
    for (int k = 0; k < 5; ++k) {
        // The first four modes use colours 12 to 15; the AND mode uses 2.
        setcolor(colour(k == 4 ? 2 : 12 + k % 4));
        setbackgroundcolor(colour(1));
        // There are six diamonds per mode, 19 pixels apart, with every second one 12 rows lower;
        // each mode's group starts 126 pixels after the last.
        for (int j = 0; j < 6; ++j)
            put_font(static_cast<int16_t>(13 + k * 126 + j * 19), static_cast<int16_t>(210 + (j % 2) * 12), 16, 16,
                     kDiamond, modes[k]);
    }
}

void scrolled_blocks() {
    // Left: stripes and a frame, scrolled up by 10 rows and right by one byte.
    setcolor(colour(3));
    setbackgroundcolor(colour(0));
    setfillstyle(8);
    fill_graph(16, 250, 288, 90);
    setcolor(colour(15));
    setlinepattern(0xFFFF);
    for (int16_t y = 255; y < 330; y += 12) line(20, y, 300, static_cast<int16_t>(y + 3), 0);
    rectangle(16, 250, 303, 339);
    setbackgroundcolor(colour(5));
    // Here 2 and 36 are the 16 and 288 of the fill above divided by 8, so these calls take x and
    // width in 8-pixel byte columns.
    gscroll_up(2, 250, 36, 90, 10);
    gscroll_right(2, 250, 36, 90, 1);
    // Right: the fill-style row copied down, once plain and once XORed over itself.
    const int16_t w = 34, h = 40;
    // Holds w x h bytes for each of g_layer.
    std::vector<uint8_t> block(static_cast<std::size_t>(w) * h * g_layer);
    // Columns 1 to 34 and rows 48 to 87 lie inside the fill-style row, so that row must already be
    // drawn.
    get_graph(1, 48, w, h, block.data());
    put_graph(42, 250, w, h, block.data(), G_REPLACE);
    put_graph(42, 296, w, h, block.data(), G_REPLACE);
    // The same block is drawn again one column to the right and XORed over the plain copy.
    put_graph(43, 296, w, h, block.data(), G_XOR);
    move(42, 250, 8, 20, 70, 320);
}

}  // namespace

void draw_demo_scene(int16_t adapter) {
    // Graphics must be brought up before any band is drawn. fill_styles must run before
    // scrolled_blocks, because the last band reads pixels from that row.
    cgmode_init(adapter);
    title_band();
    fill_styles();
    patterned_lines();
    frames();
    glyph_modes();
    scrolled_blocks();
}
