// The primitives: clip, then call the adapter's operation from graph_command.
#include <algorithm>

#include "lib/graph/graph.h"
#include "lib/graph/ops.h"
#include "platform/video/video.h"

// These are the same values that graph_reset puts back.
uint8_t draw_color = 15, back_color = 0;
uint16_t line_pattern = 0xFFFF;
// Eight row bytes per plane for four planes. Screen row r of plane p takes byte p * 8 + (r & 7).
uint8_t fill_pattern[32];
// The current point. putpixel, line and moveCP set it, and lineto draws from it.
int16_t line_x, line_y;

// bit0_data[n] has the top n bits set. bit1_data[n] covers pixels n..7 of a byte, so x = 3 gives
// 1Fh. bit2_data[n] clears the low n bits, which v_fill uses for the right edge as bit2_data[7 -
// last pixel].
const uint8_t bit0_data[8] = {0x00, 0x80, 0xC0, 0xE0, 0xF0, 0xF8, 0xFC, 0xFE};
const uint8_t bit1_data[8] = {0xFF, 0x7F, 0x3F, 0x1F, 0x0F, 0x07, 0x03, 0x01};
const uint8_t bit2_data[8] = {0xFF, 0xFE, 0xFC, 0xF8, 0xF0, 0xE0, 0xC0, 0x80};

// Every operation here is a no-op. graph_reset puts this table back.
constexpr GraphCommand idle_command = {
    .block_read = [](int16_t, int16_t, int16_t, int16_t, uint8_t*) {},
    .pixel = [](int16_t, int16_t, uint8_t, int16_t) {},
    .move = [](int16_t, int16_t, int16_t, int16_t, int16_t, int16_t) {},
    .fill = [](int16_t, int16_t, int16_t, int16_t, const uint8_t*) {},
    .block_write = [](int16_t, int16_t, int16_t, int16_t, const uint8_t*, int32_t, int32_t, uint8_t, int16_t) {},
    .span = [](int16_t, int16_t, int16_t, uint8_t, uint16_t, int16_t) {},
    .glyph = [](int16_t, int16_t, int16_t, const uint8_t*, int16_t, int16_t, int16_t, int16_t) {},
    .mode_switch = [] {},
};
// Constant-initialised, so the primitives do nothing (rather than jump through
// null) even when called before main.
constinit GraphCommand graph_command = idle_command;

namespace {

void full_screen_clip() {
    clip_x0 = clip_y0 = clip_x0b = 0;
    clip_x1 = static_cast<int16_t>(gx_max - 1);
    clip_y1 = static_cast<int16_t>(gy_max - 1);
    clip_x1b = static_cast<int16_t>((gx_max - 1) / 8);
}

// Pixel rectangle cut to [x_lo, x_hi] x [y_lo, y_hi]; false when nothing is left.
bool cut_rect(int32_t& x, int32_t& y, int32_t& w, int32_t& h, int32_t x_lo, int32_t y_lo, int32_t x_hi, int32_t y_hi) {
    // Each overhang shortens the extent. Example: x = -5, w = 20 with x_lo 0 becomes x 0, w 15,
    // and with x_hi 9 it becomes w 10.
    if (x < x_lo) {
        w -= x_lo - x;
        x = x_lo;
    }
    if (y < y_lo) {
        h -= y_lo - y;
        y = y_lo;
    }
    if (x + w - 1 > x_hi) w = x_hi - x + 1;
    if (y + h - 1 > y_hi) h = y_hi - y + 1;
    return w > 0 && h > 0;
}

// With use_clip false the rectangle is cut only to the screen. This lets the scroll fill reach
// outside the clip box.
void pattern_fill(int32_t x, int32_t y, int32_t w, int32_t h, const uint8_t* pattern, bool use_clip) {
    const int32_t x_lo = use_clip ? clip_x0 : 0, y_lo = use_clip ? clip_y0 : 0;
    const int32_t x_hi = use_clip ? clip_right() : screen_last_x();
    const int32_t y_hi = use_clip ? clip_bottom() : screen_last_row();
    if (!cut_rect(x, y, w, h, x_lo, y_lo, x_hi, y_hi)) return;
    graph_command.fill(static_cast<int16_t>(x), static_cast<int16_t>(y), static_cast<int16_t>(w),
                       static_cast<int16_t>(h), pattern);
}

// x and w count byte columns and are cut to the byte clip box. skip_x and skip_y are taken before
// cut_rect moves bx and by, so the buffer start skips the bytes and rows that were cut off on the
// left and top.
void block_put(int16_t x, int16_t y, int16_t w, int16_t h, const uint8_t* buffer, int16_t mode, int32_t stride,
               int32_t plane_size, uint8_t planes) {
    if (h <= 0 || w <= 0) return;
    int32_t bx = x, by = y, vw = w, vh = h;
    const int32_t skip_x = bx < clip_x0b ? clip_x0b - bx : 0;
    const int32_t skip_y = by < clip_y0 ? clip_y0 - by : 0;
    if (!cut_rect(bx, by, vw, vh, clip_x0b, clip_y0, clip_right_byte(), clip_bottom())) return;
    graph_command.block_write(static_cast<int16_t>(bx), static_cast<int16_t>(by), static_cast<int16_t>(vw),
                              static_cast<int16_t>(vh), buffer + skip_y * stride + skip_x, stride, plane_size, planes,
                              mode);
}

}  // namespace

// The unsigned compare also rejects negatives, and an edge may equal gx_max. Example with gx_max
// 640: clip(10, 20, 700, 100) stores x0 and y0, then x1 fails and the whole screen becomes the
// clip box.
void clip(int16_t x0, int16_t y0, int16_t x1, int16_t y1) {
    // Each edge is stored as soon as it passes; the first bad one resets all.
    if (static_cast<uint16_t>(x0) > static_cast<uint16_t>(gx_max)) return full_screen_clip();
    clip_x0 = x0;
    clip_x0b = static_cast<int16_t>(x0 / 8);
    if (static_cast<uint16_t>(y0) > static_cast<uint16_t>(gy_max)) return full_screen_clip();
    clip_y0 = y0;
    if (static_cast<uint16_t>(x1) > static_cast<uint16_t>(gx_max)) return full_screen_clip();
    clip_x1 = x1;
    clip_x1b = static_cast<int16_t>(x1 / 8);
    if (static_cast<uint16_t>(y1) > static_cast<uint16_t>(gy_max)) return full_screen_clip();
    clip_y1 = y1;
}

// A point outside the clip box is moved onto its nearest edge instead of being dropped. The
// clamped point becomes the current point.
void putpixel(int16_t x, int16_t y, int16_t mode) {
    x = std::max(x, clip_x0);
    x = std::min(x, clip_x1);
    y = std::max(y, clip_y0);
    y = std::min(y, clip_y1);
    line_x = x;
    line_y = y;
    graph_command.pixel(x, y, draw_color, mode);
}

// The BIOS read ignores the clip box.
int16_t getpixel(int16_t x, int16_t y) {
    return static_cast<int16_t>(platform::video_bios_read_pixel(static_cast<uint16_t>(x), static_cast<uint16_t>(y)));
}

void fill_graph(int16_t x, int16_t y, int16_t w, int16_t h) { pattern_fill(x, y, w, h, fill_pattern, true); }

void moveCP(int16_t x, int16_t y) {
    line_x = x;
    line_y = y;
}

void line(int16_t x0, int16_t y0, int16_t x1, int16_t y1, int16_t mode) {
    // The current point moves to the end even when nothing is drawn, so lineto carries on from
    // there.
    line_x = x1;
    line_y = y1;
    if (x0 == x1) {
        if (y0 > y1) std::swap(y0, y1);
        if (x0 < clip_x0 || x0 > clip_right() || y1 < clip_y0 || y0 > clip_bottom()) return;
        y0 = std::max(y0, clip_y0);
        y1 = std::min(y1, clip_bottom());
        // The pattern bit depends on y mod 16, high bit first, so dashes keep to the same screen
        // rows whatever y0 is.
        for (int y = y0; y <= y1; ++y)
            if (line_pattern >> (15 - (y & 15)) & 1) graph_command.pixel(x0, static_cast<int16_t>(y), draw_color, mode);
        return;
    }
    if (y0 == y1) {
        if (x0 > x1) std::swap(x0, x1);
        if (y0 < clip_y0 || y0 > clip_bottom() || x1 < clip_x0 || x0 > clip_right()) return;
        x0 = std::max(x0, clip_x0);
        x1 = std::min(x1, clip_right());
        // A horizontal line goes to the adapter in one call, which applies the line pattern.
        graph_command.span(x0, x1, y0, draw_color, line_pattern, mode);
        return;
    }
    // Bresenham stepping. A sloped line is not cut to the clip box here, so each pixel goes to the
    // pixel operation as computed.
    const int32_t dx = x1 - x0, dy = y1 - y0;
    const int32_t sx = dx > 0 ? 1 : -1, sy = dy > 0 ? 1 : -1;
    const bool x_major = std::abs(dx) >= std::abs(dy);
    const int32_t major = x_major ? std::abs(dx) : std::abs(dy);
    const int32_t minor = x_major ? std::abs(dy) : std::abs(dx);
    // Example dx 5, dy 2: err starts at -1. The steps are x-only, diagonal, x-only, diagonal,
    // x-only, plotting (0,0) (1,0) (2,1) (3,1) (4,2) (5,2), which is six pixels ending on the
    // endpoint.
    int32_t err = 2 * minor - major;
    int32_t x = x0, y = y0;
    int bit = 15;
    for (int32_t i = 0; i <= major; ++i) {
        if (line_pattern >> bit & 1)
            graph_command.pixel(static_cast<int16_t>(x), static_cast<int16_t>(y), draw_color, mode);
        // Counts the pattern bit down from 15 and wraps from 0 back to 15. The first point always
        // uses the high bit.
        bit = (bit + 15) & 15;
        if (err < 0) {
            if (x_major)
                x += sx;
            else
                y += sy;
            err += 2 * minor;
        } else {
            x += sx;
            y += sy;
            err += 2 * minor - 2 * major;
        }
    }
}

void lineto(int16_t x, int16_t y, int16_t mode) { line(line_x, line_y, x, y, mode); }

void put_font(int16_t x, int16_t y, int16_t w, int16_t h, const uint8_t* glyph, int16_t mode) {
    // w is rounded down to whole bytes for the glyph rows, but the visible columns are cut using w
    // as given.
    const int16_t row_bytes = static_cast<int16_t>(w / 8);
    if (row_bytes <= 0 || h <= 0 || !glyph) return;
    int32_t vx = x, vy = y, vw = w, vh = h;
    if (!cut_rect(vx, vy, vw, vh, clip_x0, clip_y0, clip_right(), clip_bottom())) return;
    // x stays uncut so glyph bits are addressed from the glyph's own left edge. vx..vx+vw-1 gives
    // the visible columns, and src skips the rows cut off at the top.
    graph_command.glyph(x, static_cast<int16_t>(vy), static_cast<int16_t>(vh), glyph + (vy - y) * row_bytes, row_bytes,
                        static_cast<int16_t>(vx), static_cast<int16_t>(vx + vw - 1), mode);
}

void get_graph(int16_t x, int16_t y, int16_t w, int16_t h, uint8_t* buffer) {
    if (w <= 0 || h <= 0) return;
    // There is no clipping here. The buffer gets whatever layout block_read writes.
    graph_command.block_read(x, y, w, h, buffer);
}

void put_graph(int16_t x, int16_t y, int16_t w, int16_t h, const uint8_t* buffer, int16_t mode) {
    // The buffer is packed plane after plane, each w * h bytes. The plane mask is the low g_layer
    // bits, so four layers give 0Fh.
    block_put(x, y, w, h, buffer, mode, w, static_cast<int32_t>(w) * h, static_cast<uint8_t>((1 << g_layer) - 1));
}

void put_v_graph(int16_t x, int16_t y, int16_t w, int16_t h, const uint8_t* buffer, int16_t mode, int16_t planes,
                 int16_t stride) {
    // With plane_size 0 every selected plane takes the same source bytes. A one-plane screen
    // always writes plane 0. planes 0 on a planar screen means a packed put.
    if (g_layer == 1 || planes != 0)
        block_put(x, y, w, h, buffer, mode, stride, 0, static_cast<uint8_t>(g_layer == 1 ? 1 : planes & 0x0F));
    else
        put_graph(x, y, w, h, buffer, mode);
}

// Only the bytes whose source and destination both lie on the screen move:
// past the last column a row runs on into the next one, and below the last
// row the row table leads back to row 0.
void move(int16_t sx, int16_t sy, int16_t w, int16_t h, int16_t dx, int16_t dy) {
    // Columns are byte columns.
    if (w <= 0 || h <= 0 || (sx == dx && sy == dy)) return;
    const int32_t cols = gx_maxb, rows = screen_last_row() + 1;
    // j0..j1 and r0..r1 are the offsets where both source and destination lie on the screen.
    // Example sx -2, dx 5, w 10, 80 columns: j0 2, j1 10, so 8 columns move from column 0 to
    // column 7.
    const int32_t j0 = std::max({0, -sx, -dx});
    const int32_t j1 = std::min({static_cast<int32_t>(w), cols - sx, cols - dx});
    const int32_t r0 = std::max({0, -sy, -dy});
    const int32_t r1 = std::min({static_cast<int32_t>(h), rows - sy, rows - dy});
    if (j0 >= j1 || r0 >= r1) return;
    graph_command.move(static_cast<int16_t>(sx + j0), static_cast<int16_t>(sy + r0), static_cast<int16_t>(j1 - j0),
                       static_cast<int16_t>(r1 - r0), static_cast<int16_t>(dx + j0), static_cast<int16_t>(dy + r0));
}

namespace {

// A scroll region cut to the screen: byte columns x..x+w-1, rows y..y+h-1.
struct ScrollArea {
    int32_t x, y, w, h;
};

// The part of a scroll region on the screen; false when none of it is.
bool scroll_area(int16_t x, int16_t y, int16_t w, int16_t h, ScrollArea& a) {
    a = {x, y, w, h};
    // The region is cut to byte columns 0..gx_maxb-1 and the screen's rows.
    return cut_rect(a.x, a.y, a.w, a.h, 0, 0, gx_maxb - 1, screen_last_row());
}

// n limited to 0..extent: scrolling by more than the region holds leaves
// only background, and a negative n scrolls nothing.
int32_t scroll_count(int16_t n, int32_t extent) { return std::clamp<int32_t>(n, 0, extent); }

// The uncovered strip of a scroll: back_color, whatever fill_pattern holds.
void scroll_fill(int32_t x, int32_t y, int32_t w, int32_t h) {
    uint8_t pattern[32];
    // All four planes are filled with the background bits, whatever g_layer is.
    for (int p = 0; p < 4; ++p)
        std::fill(pattern + p * 8, pattern + p * 8 + 8, (back_color >> p & 1) ? uint8_t{0xFF} : uint8_t{0});
    pattern_fill(x, y, w, h, pattern, false);
}

}  // namespace

// The scrolls work on the part of their region that lies on the screen, so
// neither the move nor the fill leaves it. Every value fits 16 bits once cut.
void gscroll_up(int16_t x, int16_t y, int16_t w, int16_t h, int16_t n) {
    ScrollArea a;
    if (!scroll_area(x, y, w, h, a)) return;
    // Example h 10, n 3: rows y+3..y+9 move up to y, then the bottom 3 rows are filled. When n is
    // at least h the move is empty and returns, and the whole region is filled.
    const int32_t k = scroll_count(n, a.h);
    move(static_cast<int16_t>(a.x), static_cast<int16_t>(a.y + k), static_cast<int16_t>(a.w),
         static_cast<int16_t>(a.h - k), static_cast<int16_t>(a.x), static_cast<int16_t>(a.y));
    // Byte columns are scaled to pixels for the fill.
    scroll_fill(8 * a.x, a.y + a.h - k, 8 * a.w, k);
}

void gscroll_down(int16_t x, int16_t y, int16_t w, int16_t h, int16_t n) {
    ScrollArea a;
    if (!scroll_area(x, y, w, h, a)) return;
    // The top k rows are moved down by k and then filled.
    const int32_t k = scroll_count(n, a.h);
    move(static_cast<int16_t>(a.x), static_cast<int16_t>(a.y), static_cast<int16_t>(a.w), static_cast<int16_t>(a.h - k),
         static_cast<int16_t>(a.x), static_cast<int16_t>(a.y + k));
    scroll_fill(8 * a.x, a.y, 8 * a.w, k);
}

void gscroll_left(int16_t x, int16_t y, int16_t w, int16_t h, int16_t n) {
    ScrollArea a;
    if (!scroll_area(x, y, w, h, a)) return;
    // The count is in byte columns: the region shifts left by k bytes and the right k bytes are
    // filled.
    const int32_t k = scroll_count(n, a.w);
    move(static_cast<int16_t>(a.x + k), static_cast<int16_t>(a.y), static_cast<int16_t>(a.w - k),
         static_cast<int16_t>(a.h), static_cast<int16_t>(a.x), static_cast<int16_t>(a.y));
    scroll_fill(8 * (a.x + a.w - k), a.y, 8 * k, a.h);
}

void gscroll_right(int16_t x, int16_t y, int16_t w, int16_t h, int16_t n) {
    ScrollArea a;
    if (!scroll_area(x, y, w, h, a)) return;
    // The region shifts right by k byte columns, and the left k columns are filled.
    const int32_t k = scroll_count(n, a.w);
    move(static_cast<int16_t>(a.x), static_cast<int16_t>(a.y), static_cast<int16_t>(a.w - k), static_cast<int16_t>(a.h),
         static_cast<int16_t>(a.x + k), static_cast<int16_t>(a.y));
    scroll_fill(8 * a.x, a.y, 8 * k, a.h);
}
