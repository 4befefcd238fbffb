/*
 * Tests of the kernel's low-level drawing primitives: clip box, single pixels, lines and spans,
 * rectangle fills and glyphs. Each test brings a virtual PC up through the fixture, either
 * directly or through OnAdapter::SetUp for the mono, EGA and VGA runs. It then draws and reads the
 * result back with px, snapshot and changed, so checks see only what reached video memory. Clip
 * edges, the current position line_x/line_y, colours and patterns are globals that persist between
 * calls, so a test sets what it relies on before drawing.
 */
#include <array>

#include "graph_fixture.h"

namespace {

// --- clip -------------------------------------------------------------------

struct ClipCase {
    int16_t x0, y0, x1, y1;
    std::array<int16_t, 6> want;  // x0, y0, x1, y1, x0b, x1b
};

// Each expected row shows x0b and x1b as the byte columns of x0 and x1 (100/8 = 12, 639/8 = 79).
// Any negative or too-large edge leaves the whole 640x480 screen as the box, even when earlier
// edges were valid.
TEST(Clip, EdgesStoredUntilTheFirstBadOne) {
    start_graphics(GMODE_VGA);
    const ClipCase cases[] = {
        {8, 16, 100, 200, {8, 16, 100, 200, 1, 12}},
        {0, 0, 640, 480, {0, 0, 640, 480, 0, 80}},  // equal to the size is accepted
        {-1, 5, 10, 10, {0, 0, 639, 479, 0, 79}},   // negative is a huge unsigned value
        {8, 481, 10, 10, {0, 0, 639, 479, 0, 79}},
        {8, -2, 10, 10, {0, 0, 639, 479, 0, 79}},
        {8, 16, -640, 10, {0, 0, 639, 479, 0, 79}},
        {8, 16, 100, -1, {0, 0, 639, 479, 0, 79}},
        {100, 50, 20, 10, {100, 50, 20, 10, 12, 2}},  // no ordering check
    };
    for (const ClipCase& c : cases) {
        // Presetting a distinct box proves a rejected call installs the full screen rather than
        // keeping the previous box.
        clip(1, 2, 3, 4);
        clip(c.x0, c.y0, c.x1, c.y1);
        const std::array<int16_t, 6> got = {clip_x0, clip_y0, clip_x1, clip_y1, clip_x0b, clip_x1b};
        EXPECT_EQ(got, c.want) << c.x0 << "," << c.y0 << "," << c.x1 << "," << c.y1;
    }
}

// A box of 640x480 is accepted, so this checks that no primitive writes beyond row 479 or column
// 639. With 80 bytes per row, offset 480*80 in each plane is the first byte after the screen.
TEST(Clip, EdgeBeyondScreenNeverLetsDrawingLeaveIt) {
    start_graphics(GMODE_VGA);
    clip(0, 0, 640, 480);
    const std::array<uint8_t, 4> after_screen = {platform::vga_plane(0)[480 * 80], platform::vga_plane(1)[480 * 80],
                                                 platform::vga_plane(2)[480 * 80], platform::vga_plane(3)[480 * 80]};
    // Every call below reaches past the right or bottom edge: the fill runs to 699,569, the lines
    // to x 700 or y 600, the 16x16 glyph to 651,485, and the single pixel lies wholly outside.
    setfillstyle(1);
    fill_graph(600, 470, 100, 100);
    line(0, 479, 700, 479, 0);
    line(639, 0, 639, 600, 0);
    line(600, 440, 700, 540, 0);
    const uint8_t glyph[32] = {0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF,
                               0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF,
                               0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF};
    put_font(636, 470, 16, 16, glyph, 0);
    putpixel(700, 700, 0);
    uint8_t block[4 * 2 * 20] = {};
    std::fill(std::begin(block), std::end(block), uint8_t{0xFF});
    put_graph(79, 470, 2, 20, block, 0);
    for (int p = 0; p < 4; ++p) EXPECT_EQ(platform::vga_plane(p)[480 * 80], after_screen[p]);
    // Nothing spilled into the start of the next row either.
    for (int y = 440; y < 479; ++y) EXPECT_EQ(px(0, y), 0) << y;
    EXPECT_EQ(px(639, 479), 15);
}

// --- pixels -----------------------------------------------------------------

TEST_P(OnAdapter, PutpixelMovesOutsidePointsOntoTheClipBox) {
    // A point outside the box is clamped onto its nearest edge, both when drawn and in the stored
    // current position: (-5,50) becomes (10,50), and (500,5) becomes (100,20).
    clip(10, 20, 100, 200);
    putpixel(-5, 50, 0);
    EXPECT_EQ(line_x, 10);
    EXPECT_EQ(line_y, 50);
    EXPECT_NE(px(10, 50), 0);
    putpixel(500, 5, 0);
    EXPECT_NE(px(100, 20), 0);
    EXPECT_EQ(line_x, 100);
    EXPECT_EQ(line_y, 20);
}

// Worked modes: AND 13&6 = 4, OR 9|6 = 15, XOR 12^6 = 10 and 15^15 = 0, while transparent just
// puts colour 4. The neighbour at x 14 shares the byte and must keep its start colour.
TEST(Pixel, SixteenColourModesCombineWithPresentColour) {
    start_graphics(GMODE_VGA);
    struct Case {
        int16_t mode;
        int start, colour, want;
    };
    const Case cases[] = {{G_REPLACE, 9, 6, 6}, {G_AND, 13, 6, 4},  {G_OR, 9, 6, 15},
                          {G_XOR, 12, 6, 10},   {G_XOR, 15, 15, 0}, {G_TRANSPARENT, 3, 4, 4}};
    for (const Case& c : cases) {
        setcolor(static_cast<int16_t>(c.start));
        putpixel(13, 7, 0);
        putpixel(14, 7, 0);
        setcolor(static_cast<int16_t>(c.colour));
        putpixel(13, 7, c.mode);
        EXPECT_EQ(px(13, 7), c.want) << "mode " << c.mode;
        EXPECT_EQ(px(14, 7), c.start);
        EXPECT_EQ(getpixel(13, 7), c.want);
    }
}

// On the monochrome card any nonzero colour acts as 1: replace with 7 gives 1, XOR with 2 clears a
// set pixel, AND with 4 keeps it. The unlisted mode 40 with colour 0 yields 0.
TEST(Pixel, MonochromeRules) {
    start_graphics(GMODE_MONO);
    struct Case {
        int16_t mode;
        int start, colour, want;
    };
    const Case cases[] = {
        {G_REPLACE, 0, 7, 1}, {G_REPLACE, 1, 0, 0}, {G_XOR, 1, 2, 0}, {G_XOR, 1, 0, 1}, {G_AND, 1, 0, 0},
        {G_AND, 1, 4, 1},     {G_OR, 0, 4, 1},      {G_OR, 0, 0, 0},  {40, 1, 0, 0},
    };
    for (const Case& c : cases) {
        setcolor(static_cast<int16_t>(c.start));
        putpixel(30, 9, 0);
        setcolor(static_cast<int16_t>(c.colour));
        putpixel(30, 9, c.mode);
        EXPECT_EQ(px(30, 9), c.want) << "mode " << c.mode << " colour " << c.colour;
    }
}

// --- lines ------------------------------------------------------------------

std::vector<int> lit_on_row(int y, int x0, int x1) {
    // Returns the lit x positions of one row, both ends inclusive.
    std::vector<int> out;
    for (int x = x0; x <= x1; ++x)
        if (px(x, y)) out.push_back(x);
    return out;
}

// Inclusive a..b, so range(10, 20) has 11 entries.
std::vector<int> range(int a, int b) {
    std::vector<int> out;
    for (int i = a; i <= b; ++i) out.push_back(i);
    return out;
}

// Pattern bit 15 - (x & 15) decides each pixel, so with 0x0F0F columns 4-7, 12-15 and so on are
// lit. A line starting at 6 lights 6 and 7, not the pattern's first four bits.
TEST_P(OnAdapter, HorizontalPatternIsAnchoredToTheScreen) {
    setlinepattern(0x0F0F);
    line(0, 3, 31, 3, 0);
    std::vector<int> want;
    for (int base : {4, 12, 20, 28})
        for (int x = base; x < base + 4; ++x) want.push_back(x);
    EXPECT_EQ(lit_on_row(3, 0, 40), want);
    line(31, 4, 6, 4, 0);  // reversed ends, starting at 6
    std::vector<int> from6 = {6, 7};
    for (int base : {12, 20, 28})
        for (int x = base; x < base + 4; ++x) from6.push_back(x);
    EXPECT_EQ(lit_on_row(4, 0, 40), from6);
}

TEST_P(OnAdapter, VerticalSinglePointUsesPatternBitOfY) {
    // Vertical lines index the pattern by y: bit 10 lights y 5, and bit 9, which is clear, leaves
    // y 6 dark.
    setlinepattern(static_cast<uint16_t>(1u << 10));  // bit 15 - 5
    line(10, 5, 10, 5, 0);
    EXPECT_NE(px(10, 5), 0);
    line(12, 6, 12, 6, 0);
    EXPECT_EQ(px(12, 6), 0);
    setlinepattern(0xFFFF);
    line(20, 30, 20, 10, 0);
    for (int y = 10; y <= 30; ++y) EXPECT_NE(px(20, y), 0);
    EXPECT_EQ(px(20, 9), 0);
    EXPECT_EQ(px(20, 31), 0);
}

// With dx 4 and dy 2 the error is exactly zero at x 1, and the line steps diagonally there, giving
// (1,1) instead of (1,0).
TEST_P(OnAdapter, BresenhamStepsDiagonallyOnZeroError) {
    line(0, 0, 4, 2, 0);
    const std::vector<std::pair<int, int>> want = {{0, 0}, {1, 1}, {2, 1}, {3, 2}, {4, 2}};
    std::vector<std::pair<int, int>> got;
    for (int y = 0; y < 4; ++y)
        for (int x = 0; x < 8; ++x)
            if (px(x, y)) got.emplace_back(x, y);
    EXPECT_EQ(got, want);
}

// Unlike horizontal and vertical lines, a sloped line counts pattern bits from its own first
// pixel. With 0x8000 only every 16th pixel is lit: 101 pixels give indices 0 to 96, which is 7
// pixels.
TEST_P(OnAdapter, SlopedPatternRestartsAtTheStartPoint) {
    setlinepattern(0x8000);
    line(5, 100, 105, 150, 0);  // x-major, 101 pixels
    int lit = 0;
    for (int y = 100; y <= 150; ++y) lit += static_cast<int>(lit_on_row(y, 0, 120).size());
    EXPECT_EQ(lit, 7);  // pixels 0, 16, ..., 96
    EXPECT_NE(px(5, 100), 0);
    // y-major line going up and left, pattern from its own start.
    line(300, 300, 290, 268, 0);
    EXPECT_NE(px(300, 300), 0);
    int lit2 = 0;
    for (int y = 268; y <= 300; ++y) lit2 += static_cast<int>(lit_on_row(y, 280, 310).size());
    EXPECT_EQ(lit2, 3);  // 33 pixels: 0, 16, 32
}

// A line wholly off screen draws nothing yet still moves the current position to its end, which
// lineto then starts from.
TEST_P(OnAdapter, CurrentPositionFollowsEvenInvisibleLines) {
    line(-50, -50, -10, -20, 0);
    EXPECT_EQ(line_x, -10);
    EXPECT_EQ(line_y, -20);
    moveCP(10, 10);
    lineto(20, 10, 0);
    lineto(20, 15, 0);
    EXPECT_EQ(line_x, 20);
    EXPECT_EQ(line_y, 15);
    EXPECT_EQ(lit_on_row(10, 0, 30), range(10, 20));
    EXPECT_NE(px(20, 15), 0);
}

TEST_P(OnAdapter, LinesClipToTheClipBox) {
    clip(100, 100, 200, 200);
    line(0, 150, 639, 150, 0);
    EXPECT_EQ(lit_on_row(150, 0, 639), range(100, 200));
    // Rows 99 and 201 lie just outside the box, and row 120 avoids the horizontal line drawn on
    // row 150.
    line(50, 50, 250, 250, 0);  // sloped: only the inside pixels
    EXPECT_EQ(lit_on_row(99, 0, 639), std::vector<int>{});
    EXPECT_EQ(lit_on_row(120, 0, 639), (std::vector<int>{120}));
    EXPECT_EQ(lit_on_row(201, 0, 639), std::vector<int>{});
}

// Worked spans: 0..20 lit, then XOR over 5..30 with the top colour leaves 0..4 and 21..30. The VGA
// tail ANDs 12 with 6 to get 4 on 0..7, while x 8 in the next byte keeps 12.
TEST(Span, XorAndUniformModesOnBothAdapters) {
    for (int16_t code : {GMODE_VGA, GMODE_MONO}) {
        start_graphics(code);
        setcolor(static_cast<int16_t>(gcolor_max));
        line(0, 0, 20, 0, 0);
        setcolor(0);
        line(5, 0, 30, 0, G_XOR);  // colour 0: XOR changes nothing
        EXPECT_EQ(lit_on_row(0, 0, 40), range(0, 20)) << code;
        setcolor(static_cast<int16_t>(gcolor_max));
        line(5, 0, 30, 0, G_XOR);
        std::vector<int> want = range(0, 4);
        for (int x = 21; x <= 30; ++x) want.push_back(x);
        EXPECT_EQ(lit_on_row(0, 0, 40), want);
        setcolor(0);
        line(0, 0, 2, 0, G_AND);  // AND with 0 darkens
        EXPECT_EQ(px(1, 0), 0);
        EXPECT_NE(px(3, 0), 0);
        setcolor(1);
        line(0, 0, 2, 0, G_OR);
        EXPECT_EQ(px(1, 0), 1);
    }
    start_graphics(GMODE_VGA);
    setcolor(12);
    line(0, 2, 15, 2, 0);
    setcolor(6);
    line(0, 2, 7, 2, G_AND);
    EXPECT_EQ(px(0, 2), 4);
    EXPECT_EQ(px(8, 2), 12);
}

// --- fill -------------------------------------------------------------------

TEST_P(OnAdapter, FillIsClippedAndPatternStaysAnchored) {
    uint8_t pattern[32];
    for (int p = 0; p < 4; ++p)
        for (int r = 0; r < 8; ++r) pattern[p * 8 + r] = static_cast<uint8_t>(0x80 >> r | (p == 1 ? 0x01 : 0));
    setfillpattern(pattern);
    clip(20, 30, 300, 300);
    paint_noise();
    const auto before = snapshot();
    // Arguments are corner, width and height: x 3..42 and y 5..34, cut by the box at 20,30.
    fill_graph(3, 5, 40, 30);  // only 20..42 x 30..34 is visible
    const auto diff = changed(before, snapshot());
    for (const auto& [x, y] : diff) {
        EXPECT_GE(x, 20);
        EXPECT_LE(x, 42);
        EXPECT_GE(y, 30);
        EXPECT_LE(y, 34);
    }
    for (int y = 30; y <= 34; ++y)
        for (int x = 20; x <= 42; ++x) {
            int want = 0;
            for (int p = 0; p < g_layer; ++p) want |= (pattern[p * 8 + (y & 7)] >> (7 - (x & 7)) & 1) << p;
            ASSERT_EQ(px(x, y), want) << x << "," << y;
        }
}

TEST_P(OnAdapter, FillOfNothingDrawsNothing) {
    setfillstyle(1);
    paint_noise();
    const auto before = snapshot();
    // Zero width, negative height, a start past the right edge, and a rectangle ending at x -11
    // each change nothing.
    fill_graph(10, 10, 0, 20);
    fill_graph(10, 10, 20, -3);
    fill_graph(700, 10, 20, 20);
    fill_graph(-40, 10, 30, 20);
    EXPECT_TRUE(changed(before, snapshot()).empty());
}

// --- glyphs -----------------------------------------------------------------

const uint8_t kGlyph16x4[8] = {0xF0, 0x0F, 0x81, 0x18, 0xAA, 0x55, 0x00, 0xFF};

// Two bytes per glyph row, with the most significant bit leftmost.
bool glyph_bit(int gx, int gy) { return kGlyph16x4[gy * 2 + gx / 8] >> (7 - gx % 8) & 1; }

// Every 1 bit gets the draw colour and every 0 bit the background, with nothing changed outside
// the cell. On mono, colour 15 shows as 1. Start 101 is 5 pixels into a byte; start 96 is
// byte-aligned.
TEST_P(OnAdapter, OpaqueGlyphChangesExactlyItsCell) {
    setcolor(static_cast<int16_t>(gcolor_max == 1 ? 15 : 14));
    setbackgroundcolor(gcolor_max == 1 ? 0 : 3);
    const int fg = gcolor_max == 1 ? 1 : 14, bg = gcolor_max == 1 ? 0 : 3;
    for (int16_t x0 : {101, 96}) {  // inside a byte, and on a byte boundary
        paint_noise();
        const auto before = snapshot();
        put_font(x0, 50, 16, 4, kGlyph16x4, 0);
        for (const auto& [x, y] : changed(before, snapshot())) {
            EXPECT_GE(x, x0);
            EXPECT_LE(x, x0 + 15);
            EXPECT_GE(y, 50);
            EXPECT_LE(y, 53);
        }
        for (int gy = 0; gy < 4; ++gy)
            for (int gx = 0; gx < 16; ++gx)
                ASSERT_EQ(px(x0 + gx, 50 + gy), glyph_bit(gx, gy) ? fg : bg) << x0 << ": " << gx << "," << gy;
    }
}

// Clipping hides the glyph's left four columns and top row but does not shift it: each visible
// pixel keeps its unclipped position.
TEST_P(OnAdapter, GlyphClippedAtTopLeftKeepsItsPlace) {
    clip(105, 51, 639, static_cast<int16_t>(gy_max - 1));
    setbackgroundcolor(0);
    put_font(101, 50, 16, 4, kGlyph16x4, 0);
    for (int gy = 0; gy < 4; ++gy)
        for (int gx = 0; gx < 16; ++gx) {
            const bool visible = 101 + gx >= 105 && 50 + gy >= 51;
            ASSERT_EQ(px(101 + gx, 50 + gy) != 0, visible && glyph_bit(gx, gy)) << gx << "," << gy;
        }
    put_font(-8, -2, 16, 4, kGlyph16x4, 0);  // wholly outside the box: nothing
}

TEST(Glyph, SixteenColourModes) {
    start_graphics(GMODE_VGA);
    const uint8_t glyph[1] = {0xF0};
    struct Case {
        int16_t mode;
        int on1, on0;  // pixel under a 1 bit / under a 0 bit, screen colour 9, fg 6, bg 2
    };
    const Case cases[] = {{0, 6, 2}, {G_TRANSPARENT, 6, 9}, {G_XOR, 15, 9}, {G_OR, 15, 9}, {G_AND, 9, 9}};
    // Row 0 is repainted in 9 before each case so modes do not stack; pixels 3 and 12 lie just
    // outside the glyph's 4..11.
    for (const Case& c : cases) {
        setcolor(9);
        line(0, 0, 15, 0, 0);
        setcolor(6);
        setbackgroundcolor(2);
        put_font(4, 0, 8, 1, glyph, c.mode);
        EXPECT_EQ(px(4, 0), c.on1) << "mode " << c.mode;
        EXPECT_EQ(px(8, 0), c.on0) << "mode " << c.mode;
        EXPECT_EQ(px(3, 0), 9);
        EXPECT_EQ(px(12, 0), 9);
    }
    // AND clears the foreground's bits under the 0 bits: 13 & ~6 = 9.
    setcolor(13);
    line(0, 1, 15, 1, 0);
    setcolor(6);
    put_font(0, 1, 8, 1, glyph, G_AND);
    EXPECT_EQ(px(0, 1), 13);
    EXPECT_EQ(px(4, 1), 9);
}

// Worked rows from 0x3C: XOR gives 0x3C^0xF0 = 0xCC even with colour 0, AND with 15 gives 0x30,
// and OR and transparent give 0xFC.
TEST(Glyph, MonochromeModes) {
    start_graphics(GMODE_MONO);
    const uint8_t glyph[1] = {0xF0};
    auto row = [] {
        int bits = 0;
        for (int x = 0; x < 8; ++x) bits = bits << 1 | px(x, 0);
        return bits;
    };
    struct Case {
        int start;  // screen bits before
        int16_t mode;
        int draw, back, want;
    };
    const Case cases[] = {
        {0x3C, 0, 15, 0, 0xF0},
        {0x3C, 0, 0, 7, 0x0F},
        {0x3C, 0, 5, 5, 0x0F},
        {0x3C, G_XOR, 0, 0, 0xCC},
        {0x3C, G_AND, 15, 0, 0x30},
        {0x3C, G_OR, 0, 0, 0xFC},
        {0x3C, G_TRANSPARENT, 0, 0, 0xFC},
    };
    for (const Case& c : cases) {
        // Writes the first screen byte directly; row() reads it back as x 0..7 of row 0, with x 0
        // in the high bit.
        platform::pokeb(g_mono_seg, 0, static_cast<uint8_t>(c.start));
        setcolor(static_cast<int16_t>(c.draw));
        setbackgroundcolor(static_cast<int16_t>(c.back));
        put_font(0, 0, 8, 1, glyph, c.mode);
        EXPECT_EQ(row(), c.want) << "mode " << c.mode << " draw " << c.draw << " back " << c.back;
    }
}

// The one instantiation of the adapter-parameterised tests of every file.
INSTANTIATE_TEST_SUITE_P(Adapters, OnAdapter, ::testing::Values(GMODE_MONO, GMODE_EGA, GMODE_VGA), adapter_param_name);

}  // namespace
