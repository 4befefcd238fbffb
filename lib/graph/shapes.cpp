// Shapes built on lines and fills: clear screen, rectangles with corner marks,
// the raised and sunken bevels, the double frame and the pop-up mark.
#include <cstring>
#include <utility>

#include "lib/graph/graph.h"

// The fill pattern and draw_color are saved and put back, so the only lasting effect is the screen
// filled with colour 0 under fill style 1.
void clearscreen() {
    uint8_t saved_pattern[32];
    getfillpattern(saved_pattern);
    const uint8_t saved_color = draw_color;
    setcolor(0);
    setfillstyle(1);
    fill_graph(0, 0, gx_max, gy_max);
    draw_color = saved_color;
    setfillpattern(saved_pattern);
}

void rectangle(int16_t x0, int16_t y0, int16_t x1, int16_t y1) { box(x0, y0, x1, y1, G_REPLACE); }

namespace {
// The sum wraps to 16 bits, as the coordinates do.
int16_t add(int16_t a, int b) { return static_cast<int16_t>(a + b); }
}  // namespace

// The corner legs always use G_REPLACE, whatever mode the frame uses. A box of zero width or
// height skips the legs along that axis.
void box(int16_t x0, int16_t y0, int16_t x1, int16_t y1, int16_t mode) {
    if (line_pattern != 0xFFFF) {
        // Solid 8-pixel legs at every corner, so a dashed frame still shows its corners.
        const uint16_t saved = line_pattern;
        line_pattern = 0xFFFF;
        if (x1 != x0) {
            // With s=±7 each leg covers 8 pixels, so x0=10, x1=50 gives legs 10..17 and 43..50.
            const int s = x1 > x0 ? 7 : -7;
            line(x0, y0, add(x0, s), y0, G_REPLACE);
            line(add(x1, -s), y0, x1, y0, G_REPLACE);
            line(x0, y1, add(x0, s), y1, G_REPLACE);
            line(add(x1, -s), y1, x1, y1, G_REPLACE);
        }
        if (y1 != y0) {
            const int s = y1 > y0 ? 7 : -7;
            line(x0, y0, x0, add(y0, s), G_REPLACE);
            line(x1, y0, x1, add(y0, s), G_REPLACE);
            line(x0, add(y1, -s), x0, y1, G_REPLACE);
            line(x1, add(y1, -s), x1, y1, G_REPLACE);
        }
        line_pattern = saved;
    }
    // One line and then three lineto calls close the frame back at x0,y0.
    line(x0, y0, x1, y0, mode);
    lineto(x1, y1, mode);
    lineto(x0, y1, mode);
    lineto(x0, y0, mode);
}

namespace {

// The compare is unsigned, so a negative coordinate sorts after any positive one: x0=-1, x1=5
// swaps to x0=5, x1=-1.
void order_unsigned(int16_t& x0, int16_t& y0, int16_t& x1, int16_t& y1) {
    if (static_cast<uint16_t>(x0) > static_cast<uint16_t>(x1)) std::swap(x0, x1);
    if (static_cast<uint16_t>(y0) > static_cast<uint16_t>(y1)) std::swap(y0, y1);
}

// Top and left edges in one colour, then right and bottom in the other.
void bevel(int16_t x0, int16_t y0, int16_t x1, int16_t y1, uint8_t first, uint8_t second) {
    order_unsigned(x0, y0, x1, y1);
    // This is not undone, so the solid line pattern stays in force after the call.
    setlinepattern(0xFFFF);
    const uint8_t saved = draw_color;
    draw_color = first;
    line(x0, y0, x1, y0, G_REPLACE);
    line(x0, y1, x0, y0, G_REPLACE);
    // The right and bottom edges are drawn last, so corners x1,y0 and x0,y1 take the second
    // colour.
    draw_color = second;
    line(x1, y0, x1, y1, G_REPLACE);
    line(x1, y1, x0, y1, G_REPLACE);
    draw_color = saved;
}

}  // namespace

void colorblackbox(int16_t x0, int16_t y0, int16_t x1, int16_t y1) { bevel(x0, y0, x1, y1, draw_color, 0); }
void blackcolorbox(int16_t x0, int16_t y0, int16_t x1, int16_t y1) { bevel(x0, y0, x1, y1, 0, draw_color); }

// The order here is signed, and bevel orders again unsigned. x0=0, x1=100, dx=5 gives outlines at
// 0..100 and 1..99 and sunken ones at 3..97 and 4..96.
void ring(int16_t x0, int16_t y0, int16_t x1, int16_t y1, int16_t dx, int16_t dy) {
    if (x0 > x1) std::swap(x0, x1);
    if (y0 > y1) std::swap(y0, y1);
    colorblackbox(x0, y0, x1, y1);
    colorblackbox(add(x0, 1), add(y0, 1), add(x1, -1), add(y1, -1));
    blackcolorbox(add(x0, dx - 2), add(y0, dy - 2), add(x1, -dx + 2), add(y1, -dy + 2));
    blackcolorbox(add(x0, dx - 1), add(y0, dy - 1), add(x1, -dx + 1), add(y1, -dy + 1));
}

// Two nested raised outlines fill a box of w by h pixels: for x=0 and w=10 they span 0..9 and
// 1..8.
void pop_mark(int16_t x, int16_t y, int16_t w, int16_t h) {
    colorblackbox(x, y, add(x, w - 1), add(y, h - 1));
    colorblackbox(add(x, 1), add(y, 1), add(x, w - 2), add(y, h - 2));
}
