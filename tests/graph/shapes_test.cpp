/*
 * Tests of the drawing state and of shapes built from lines. The state covers colours, line and
 * fill patterns, and the saved settings record; the shapes are clear screen, dashed boxes,
 * bevelled boxes, rings and pop marks. State tests inspect kernel globals on one adapter. Shape
 * tests run on every adapter and read pixels back, sometimes restarting graphics with
 * start_graphics(GetParam()) to compare against a fresh screen.
 */
#include <array>

#include "graph_fixture.h"

namespace {

// Colours keep their low four bits: 0x1F gives 15, and -3 (…FFFD) gives 13. The line pattern is
// stored whole.
TEST(DrawingState, ColoursAreFourBits) {
    start_graphics(GMODE_VGA);
    setcolor(0x1F);
    EXPECT_EQ(getcolor(), 15);
    setbackgroundcolor(-3);
    EXPECT_EQ(getbackgroundcolor(), 13);
    setlinepattern(0x1234);
    EXPECT_EQ(getlinepattern(), 0x1234);
}

// With colour 14 and background 1, planes 1..3 (set in the colour, clear in the background) hold
// the complement of plane 0.
TEST(DrawingState, FillStyleBuildsPlanesFromColours) {
    start_graphics(GMODE_VGA);
    setcolor(14);
    setbackgroundcolor(1);
    setfillstyle(2);
    for (int k = 0; k < 8; ++k) {
        EXPECT_EQ(fill_pattern[k], k % 2 ? 0x55 : 0xAA);
        for (int p = 1; p < 4; ++p) EXPECT_EQ(fill_pattern[p * 8 + k], k % 2 ? 0xAA : 0x55);
    }
    setbackgroundcolor(3);
    setfillstyle(0);
    const std::array<uint8_t, 32> solid3 = [] {
        std::array<uint8_t, 32> a{};
        for (int k = 0; k < 16; ++k) a[k] = 0xFF;
        return a;
    }();
    EXPECT_TRUE(std::equal(solid3.begin(), solid3.end(), fill_pattern));
    // Styles 12 and -1 leave the pattern unchanged.
    setfillstyle(12);
    setfillstyle(-1);
    EXPECT_TRUE(std::equal(solid3.begin(), solid3.end(), fill_pattern));
    // Changing the colour later does not change the pattern.
    setbackgroundcolor(0);
    EXPECT_TRUE(std::equal(solid3.begin(), solid3.end(), fill_pattern));
}

// On mono only plane 0's 8 bytes are built, so byte 8 keeps its 0x77 filler.
TEST(DrawingState, MonochromeBuildsPlaneZeroOnly) {
    start_graphics(GMODE_MONO);
    std::fill(std::begin(fill_pattern), std::end(fill_pattern), uint8_t{0x77});
    setcolor(1);
    setbackgroundcolor(0);
    setfillstyle(4);
    for (int k = 0; k < 8; ++k) EXPECT_EQ(fill_pattern[k], fill_style_tab[4][k]);
    EXPECT_EQ(fill_pattern[8], 0x77);
    uint8_t out[32] = {};
    getfillpattern(out);
    EXPECT_EQ(out[8], 0);  // 8 bytes only
}

TEST(DrawingState, SettingStoreAndRestoreRoundTrip) {
    start_graphics(GMODE_VGA);
    setcolor(9);
    setbackgroundcolor(2);
    setlinepattern(0xA5C3);
    setfillstyle(8);
    uint8_t record[GSETTING_SIZE];
    gsetting_store(record);
    // Record layout: draw colour, background, then the line pattern's low byte and high byte.
    EXPECT_EQ(record[0], 9);
    EXPECT_EQ(record[1], 2);
    EXPECT_EQ(record[2], 0xC3);
    EXPECT_EQ(record[3], 0xA5);
    std::array<uint8_t, 32> pattern;
    std::copy(std::begin(fill_pattern), std::end(fill_pattern), pattern.begin());
    setcolor(1);
    setbackgroundcolor(7);
    setlinepattern(0xFFFF);
    setfillstyle(1);
    gsetting_restore(record);
    EXPECT_EQ(draw_color, 9);
    EXPECT_EQ(back_color, 2);
    EXPECT_EQ(line_pattern, 0xA5C3);
    EXPECT_TRUE(std::equal(pattern.begin(), pattern.end(), fill_pattern));
}

TEST_P(OnAdapter, ClearScreenKeepsColourAndPattern) {
    paint_noise();
    setcolor(5);
    setfillstyle(3);
    uint8_t pattern[32];
    std::copy(std::begin(fill_pattern), std::end(fill_pattern), pattern);
    clearscreen();
    EXPECT_EQ(getcolor(), 5);
    EXPECT_TRUE(std::equal(std::begin(pattern), std::end(pattern), fill_pattern));
    for (int y = 0; y < gy_max; y += 7)
        for (int x = 0; x < gx_max; ++x) ASSERT_EQ(px(x, y), 0);
}

std::vector<std::pair<int, int>> lit_pixels(int x0, int y0, int x1, int y1) {
    std::vector<std::pair<int, int>> out;
    for (int y = y0; y <= y1; ++y)
        for (int x = x0; x <= x1; ++x)
            if (px(x, y)) out.emplace_back(x, y);
    return out;
}

// Eight pixels at each end of every edge are solid, with the screen-anchored pattern between them.
// The current position returns to the first corner and the pattern is kept.
TEST_P(OnAdapter, DashedBoxGetsSolidCornerLegs) {
    setlinepattern(0x0F0F);
    box(16, 16, 63, 47, 0);
    EXPECT_EQ(line_x, 16);
    EXPECT_EQ(line_y, 16);
    // Top edge: legs 16-23 and 56-63 solid; between them the anchored pattern.
    for (int x = 16; x <= 63; ++x) {
        const bool leg = x <= 23 || x >= 56;
        const bool dash = (0x0F0F >> (15 - (x & 15))) & 1;
        ASSERT_EQ(px(x, 16) != 0, leg || dash) << x;
    }
    for (int y = 16; y <= 47; ++y) {
        const bool leg = y <= 23 || y >= 40;
        const bool dash = (0x0F0F >> (15 - (y & 15))) & 1;
        ASSERT_EQ(px(63, y) != 0, leg || dash) << y;
    }
    EXPECT_EQ(getlinepattern(), 0x0F0F);
    // Solid pattern: just the outline.
    start_graphics(GetParam());
    box(16, 16, 63, 47, 0);
    // Outline of a 48x32 box: two rows of 48 plus two columns of 30 without the corners.
    EXPECT_EQ(lit_pixels(0, 0, 80, 60).size(), 2u * 48 + 2u * 30);
}

TEST_P(OnAdapter, DashedBoxWithNoWidthHasOnlyVerticalLegs) {
    setlinepattern(0x0000);
    // Legs run 10..17 and 23..30, each 8 long, and only the vertical edge has length.
    box(10, 10, 10, 30, 0);
    // Pattern 0 draws no outline, so only the corner legs show.
    std::vector<std::pair<int, int>> want;
    for (int y = 10; y <= 17; ++y) want.emplace_back(10, y);
    for (int y = 23; y <= 30; ++y) want.emplace_back(10, y);
    EXPECT_EQ(lit_pixels(0, 0, 40, 40), want);
}

// Swapped corners produce the same image. The right and bottom edges, drawn second in colour 0,
// win the shared corners, and the call leaves the line pattern at 0xFFFF.
TEST_P(OnAdapter, BevelsOrderCornersAndColourTheSecondEdges) {
    setcolor(static_cast<int16_t>(gcolor_max));
    setlinepattern(0x1111);
    colorblackbox(100, 50, 10, 5);
    EXPECT_EQ(getlinepattern(), 0xFFFF);
    const auto a = snapshot();
    start_graphics(GetParam());
    setcolor(static_cast<int16_t>(gcolor_max));
    colorblackbox(10, 5, 100, 50);
    EXPECT_TRUE(changed(a, snapshot()).empty());
    const int c = gcolor_max;
    EXPECT_EQ(px(50, 5), c);   // top
    EXPECT_EQ(px(10, 30), c);  // left
    EXPECT_EQ(px(100, 5), 0);  // top-right: right edge drawn second in colour 0
    EXPECT_EQ(px(10, 50), 0);  // bottom-left
    // Sunken: top-right and bottom-left take draw_color.
    paint_noise();
    blackcolorbox(200, 100, 300, 150);
    EXPECT_EQ(px(250, 100), 0);
    EXPECT_EQ(px(300, 100), c);
    EXPECT_EQ(px(200, 150), c);
    EXPECT_EQ(px(300, 125), c);
}

// Outer rim: rows 100-101 lit, columns 299-300 dark. Inner sunken rim: rows 108-109 dark, columns
// 287-288 lit. Pop mark covering x 40..59 and y 40..49: top two rows and left column lit, bottom
// two rows and right column dark.
TEST_P(OnAdapter, RingAndPopMarkFrames) {
    setcolor(static_cast<int16_t>(gcolor_max));
    paint_noise();
    ring(300, 200, 100, 100, 14, 10);  // corners given backwards
    const int c = gcolor_max;
    for (int i : {0, 1}) {
        EXPECT_EQ(px(150, 100 + i), c);       // raised outer: top lit
        EXPECT_EQ(px(300 - i, 150), 0);       // right dark
        EXPECT_EQ(px(150, 108 + i), 0);       // sunken inner at dy - 2: top dark
        EXPECT_EQ(px(300 - 12 - i, 150), c);  // right lit
    }
    paint_noise();
    pop_mark(40, 40, 20, 10);
    EXPECT_EQ(px(45, 40), c);
    EXPECT_EQ(px(45, 41), c);
    EXPECT_EQ(px(45, 49), 0);
    EXPECT_EQ(px(45, 48), 0);
    EXPECT_EQ(px(40, 45), c);
    EXPECT_EQ(px(59, 45), 0);
}

}  // namespace
