// The title screen: a background growing denser towards the bottom in 23
// dithered bands, a header band with a raised frame, the logo mark and the
// titles; and show_process, which draws a one-bit image with a drop shadow.
#include <array>

#include "install/install.h"
#include "install/instmsg.h"
#include "lib/graph/graph.h"
#include "lib/text/text.h"
#include "platform/farheap.h"

namespace {

// The logo: a ring around an N, 40 x 34 pixels.
constexpr const char* norv_art[34] = {
    "..................####..................", ".............##############.............",
    "...........##################...........", ".........######..........######.........",
    ".......#####................#####.......", "......####....................####......",
    ".....####......................####.....", "....####...####..........####...####....",
    "....###....#####.........####....###....", "...###.....#####.........####.....###...",
    "..###......######........####......###..", "..###......#######.......####......###..",
    "..###......########......####......###..", ".###.......########......####.......###.",
    ".###.......####.####.....####.......###.", ".###.......####..####....####.......###.",
    ".###.......####...####...####.......###.", ".###.......####...####...####.......###.",
    ".###.......####....####..####.......###.", ".###.......####.....####.####.......###.",
    ".###.......####......########.......###.", "..###......####......########......###..",
    "..###......####.......#######......###..", "..###......####........######......###..",
    "...###.....####.........#####.....###...", "....###....####.........#####....###....",
    "....####...####..........####...####....", ".....####......................####.....",
    "......####....................####......", ".......#####................#####.......",
    ".........######..........######.........", "...........##################...........",
    ".............##############.............", "..................####..................",
};

// Packs each 40-pixel row into 5 bytes, leftmost pixel in the high bit. For example, row 0 has '#'
// at x = 18 to 21, all landing in byte 2 at bits 0x20, 0x10, 0x08 and 0x04, giving 0x3C.
constexpr std::array<uint8_t, 34 * 5> pack_art() {
    std::array<uint8_t, 34 * 5> bytes{};
    for (int y = 0; y < 34; ++y)
        for (int x = 0; x < 40; ++x)
            if (norv_art[y][x] == '#') bytes[y * 5 + x / 8] |= static_cast<uint8_t>(0x80 >> (x % 8));
    return bytes;
}

}  // namespace

// 170 bytes in the row-major, 5-bytes-per-row layout that show_process takes with w = 5 and h =
// 34.
const std::array<uint8_t, 34 * 5> norv_mark = pack_art();

// One 8x8 one-bit pattern per band, a byte per pattern row. welcome draws band i with entry i, so
// the last entry fills the lowest band.
const uint8_t welcome_patterns[23][8] = {
    {0x00, 0x00, 0x00, 0x00, 0x10, 0x00, 0x00, 0x00}, {0x00, 0x00, 0x00, 0x00, 0x01, 0x00, 0x00, 0x00},
    {0x00, 0x20, 0x00, 0x00, 0x00, 0x02, 0x00, 0x00}, {0x00, 0x20, 0x00, 0x02, 0x00, 0x08, 0x00, 0x00},
    {0x20, 0x00, 0x02, 0x00, 0x80, 0x00, 0x04, 0x00}, {0x20, 0x02, 0x00, 0x80, 0x08, 0x00, 0x40, 0x04},
    {0x20, 0x02, 0x80, 0x08, 0x20, 0x02, 0x80, 0x04}, {0x20, 0x84, 0x41, 0x08, 0x10, 0x42, 0x84, 0x01},
    {0x44, 0x11, 0x44, 0x11, 0x44, 0x11, 0x44, 0x11}, {0x22, 0x91, 0x88, 0xA2, 0x44, 0x15, 0x11, 0x4A},
    {0xAA, 0x44, 0xAA, 0x11, 0xAA, 0x44, 0xAA, 0x11}, {0xA2, 0x55, 0x2A, 0x55, 0xA8, 0x55, 0x8A, 0x55},
    {0x55, 0xAA, 0x55, 0xAA, 0x55, 0xAA, 0x55, 0xAA}, {0x5D, 0xAA, 0xD5, 0xAA, 0x57, 0xAA, 0x75, 0xAA},
    {0x55, 0xBB, 0x55, 0xEE, 0x55, 0xBB, 0x55, 0xEE}, {0xDD, 0x6E, 0x77, 0x5D, 0xBB, 0xEA, 0xEE, 0xB5},
    {0xBB, 0xEE, 0xBB, 0xEE, 0xBB, 0xEE, 0xBB, 0xEE}, {0xDF, 0x7B, 0xBE, 0xF7, 0xEF, 0xBD, 0x7B, 0xFE},
    {0xDF, 0xFD, 0x7F, 0xF7, 0xDF, 0xFD, 0x7F, 0xFB}, {0xDF, 0xFD, 0xFF, 0x7F, 0xF7, 0xFF, 0xBF, 0xFB},
    {0xFF, 0xDF, 0xFF, 0xFF, 0xFF, 0xFD, 0xFF, 0xFF}, {0xFF, 0xFF, 0xFF, 0xFF, 0xF7, 0xFF, 0xFF, 0xFF},
    {0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF},
};

// A window fill style of 2 means the monochrome style, so the marked colour settings take their
// monochrome values before anything is drawn.
void welcome() {
    if (gwstd && gwstd->color.win_fillstyle == 2) {
        G_win_pattern = 2;
        G_window_back = 15;
        G_window_char = 0;
        G_hint_char = 0;
        G_logo_norv = 15;
        G_logo_char = 15;
    } else {
        setmenucharcolor(G_hint_char);
    }
    clearscreen();

    // 23 bands fill 23 of the 24 parts below the header, densest at the bottom.
    const int16_t header = static_cast<int16_t>(3 * gchar_h + 8);
    const int16_t a = static_cast<int16_t>(gy_max - header);
    // Band height is a / 24 rounded up. For example, with gy_max 479 and gchar_h 16, header is 56,
    // a is 423 and h is 18. Bands then run from y = 461 up to y = 65, and the part between the
    // header and 65 stays as cleared.
    const int16_t h = static_cast<int16_t>(a / 24 + (a % 24 ? 1 : 0));
    int16_t y = static_cast<int16_t>(gy_max - h);
    for (int i = 22; i >= 0; --i) {
        // Four planes of 8 rows. Plane k gets the band pattern only where bit k of G_window_back
        // is set; with 3, planes 0 and 1 get it and planes 2 and 3 stay zero.
        uint8_t pattern[32] = {};
        for (int k = 0; k < 4; ++k)
            if (G_window_back >> k & 1)
                for (int j = 0; j < 8; ++j) pattern[8 * k + j] = welcome_patterns[i][j];
        setfillpattern(pattern);
        fill_graph(0, y, gx_max, h);
        y = static_cast<int16_t>(y - h);
    }
    // An empty hook here; a variant may set its own pattern.
    setup_background_pattern();

    setcolor(G_window_char);
    setbackgroundcolor(G_window_back);
    setfillstyle(G_win_pattern);
    fill_graph(0, 0, gx_max, header);
    // The frame takes the bright form of the background colour, for example 3 becomes 11. A
    // background of 0 has no bright form, so gcolor_max is used.
    setcolor(G_window_back ? static_cast<int16_t>(G_window_back | 8) : gcolor_max);
    ring(0, 0, static_cast<int16_t>(gx_max - 1), static_cast<int16_t>(3 * gchar_h + 7), 14, 10);

    // With gchar_h 16 the logo's top is at y = 11.
    put_10yr_norv(8, static_cast<int16_t>((3 * gchar_h - 26) / 2), G_logo_norv);
    // Character heights under 11 put the titles 2 pixels below the first text row, others 4. For
    // example, 8 gives 10 and 16 gives 20.
    const int16_t ty = static_cast<int16_t>(gchar_h + 4 < 15 ? gchar_h + 2 : gchar_h + 4);
    cput_16x18(24, ty, msg_logo_01, static_cast<uint16_t>(G_logo_char));
    cput_8x16(54, static_cast<int16_t>(ty + 2), msg_logo_02, static_cast<uint16_t>(G_logo_char));

    // Goes back to the standard window's own colours for the boxes drawn after the title screen.
    if (gwstd) {
        setcolor(gwstd->color.win_char);
        setbackgroundcolor(gwstd->color.background);
    }
    setfillstyle(0);
    setwindowcharcolor(G_window_char);
    sethelpcharcolor(G_help_char);
}

// Returns show_process's result: -1 when the work buffer could not be had, else 0.
int16_t put_10yr_norv(int16_t x0, int16_t y0, int16_t color) {
    return show_process(x0, y0, 5, 34, norv_mark.data(), static_cast<uint16_t>(color));
}

// Builds h + 1 rows per plane, the extra row holding the shadow, which lies one row below the
// image. If any of color's top four bits is set, plane n starts as all ones when bit 8 + n is set
// and as zeros otherwise; with none set, the screen area itself is read in. The shadow is applied
// before the ink, so the image overwrites its own shadow where they overlap.
int16_t show_process(int16_t x0, int16_t y0, int16_t w, int16_t h, const uint8_t* char_ptr, uint16_t color) {
    const int32_t size = static_cast<int32_t>(h + 1) * w;
    uint8_t* buf = platform::farmalloc(static_cast<uint32_t>(size * g_layer));
    if (!buf) return -1;
    if (color & 0xF000) {
        for (int n = 0; n < g_layer; ++n) {
            if (color >> (8 + n) & 1)
                fill_mem(buf + n * size, static_cast<uint16_t>(size), 0xFF);
            else
                clr_mem(buf + n * size, static_cast<uint16_t>(size));
        }
    } else {
        get_graph(x0, y0, w, static_cast<int16_t>(h + 1), buf);
    }
    const bool coloured = (color & 0x0F) != 0;  // colour 0 gets a shadow in colour 15
    for (int n = 0; n < g_layer; ++n) {
        uint8_t* plane = buf + n * size;
        for (int i = 0; i < h * w; ++i) {
            // Index i + w is the same pixel one row down, so this writes the image shifted down by
            // one row.
            uint8_t& below = plane[i + w];
            below = coloured ? static_cast<uint8_t>(below & ~char_ptr[i]) : static_cast<uint8_t>(below | char_ptr[i]);
        }
        // Bit n of the colour decides whether plane n gets the image's pixels set or cleared.
        const bool ink = color >> n & 1;
        for (int i = 0; i < h * w; ++i)
            plane[i] =
                ink ? static_cast<uint8_t>(plane[i] | char_ptr[i]) : static_cast<uint8_t>(plane[i] & ~char_ptr[i]);
    }
    // Replace mode writes the whole buffer, shadow row included, over the screen area.
    put_graph(x0, y0, w, static_cast<int16_t>(h + 1), buf, G_REPLACE);
    platform::farfree(buf);
    return 0;
}

// Hooks a variant of the installer can fill; this one needs neither.
void setup_background_pattern() {}
void save_setup_pattern(int, char**) {}
