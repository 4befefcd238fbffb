/*
 * Tests the window text writers. cgw_printxyc acts on line feed, tab, backspace and carriage
 * return, and draws other bytes as glyphs. cgw_putsxyc draws every byte as a glyph. Windows come
 * from gw_open through text_window. cell_is rebuilds each expected cell from the window's own font
 * bitmap, bit 7 leftmost, and compares it pixel by pixel. The tests cover cursor moves, wrapping,
 * scrolling at the bottom line, inverse text, the shorter EGA line pitch and a null window.
 */
#include <numeric>
#include <string>

#include "tests/win/win_fixture.h"

namespace {

class GwTextTest : public WinTest {
protected:
    void SetUp() override {
        WinTest::SetUp();
        colour_scheme();
    }
};

// The text cell at a window's column and line shows glyph ch of the window's
// font: ink in win_char, the rest in background, min(pitch, 16) rows.
::testing::AssertionResult cell_is(const GWIN* w, int col, int line, uint8_t ch, uint16_t attr = 0) {
    // Cells are 8 pixels wide from column x0. Lines are pitch pixels apart from pixel row y0, so
    // under EGA, with pitch 14, only 14 of the 16 glyph rows are compared.
    const int pitch = w->font.gchar_h;
    const int rows = std::min(pitch, 16);
    const int x = (w->x0 + col) * 8, y = w->y0 + line * pitch;
    for (int r = 0; r < rows; ++r) {
        // Each glyph takes font_len bytes, one byte per pixel row.
        uint8_t bits = w->font.font_ptr[ch * w->font.font_len + r];
        if (attr & FONT_INVERSE) bits = static_cast<uint8_t>(~bits);
        for (int b = 0; b < 8; ++b) {
            const int want = (bits >> (7 - b) & 1) ? w->color.win_char : w->color.background;
            if (px(x + b, y + r) != want)
                return ::testing::AssertionFailure() << "glyph " << int(ch) << " at column " << col << " line " << line
                                                     << ": pixel " << b << "," << r << " is " << px(x + b, y + r);
        }
    }
    return ::testing::AssertionSuccess();
}

// x0 and w are in columns and y0 in pixels. The area is filled with the window's background, so
// rows no glyph covers read as background.
GWIN* text_window(int16_t x0, int16_t y0, int16_t w, int16_t lines) {
    GWIN* win = gw_open(x0, y0, w, static_cast<int16_t>(lines * gchar_h));
    setcolor(win->color.background);
    setfillstyle(1);
    fill_graph(static_cast<int16_t>(x0 * 8), y0, static_cast<int16_t>(w * 8), win->h);
    return win;
}

TEST_F(GwTextTest, LineFeedStartsTheNextLineAtTheLeftEdge) {
    GWIN* w = text_window(10, 40, 20, 4);
    setcolor(5);
    setbackgroundcolor(6);
    // The colours are set beforehand and checked afterwards, to show that printing leaves the
    // current colour and background as it found them.
    cgw_printxyc(w, 0, 0, "AB\nD", 0);
    EXPECT_EQ(w->csr_x, 1);
    EXPECT_EQ(w->csr_y, 1);
    EXPECT_TRUE(cell_is(w, 0, 0, 'A'));
    EXPECT_TRUE(cell_is(w, 1, 0, 'B'));
    EXPECT_TRUE(cell_is(w, 0, 1, 'D'));  // pixel row y0 + 19
    EXPECT_EQ(getcolor(), 5);
    EXPECT_EQ(getbackgroundcolor(), 6);
}

TEST_F(GwTextTest, ControlCharacters) {
    struct Case {
        int16_t w, col;
        const char* str;
        int16_t csr_x;
    };
    // Tab stops are every 8 columns: 3 → 8 and 9 → 16. In a 9-column window the stop at 8 is x1
    // itself, so the cursor stays at 3.
    const Case cases[] = {
        {10, 3, "\t", 8},                             // next stop, left of x1
        {9, 3, "\t", 3},                              // the stop would be x1 itself: stays
        {20, 9, "\t", 16},      {20, 0, "\b", 0},     // never left of x0
        {20, 0, "AB\b\bC", 1},  {20, 5, "AB\rC", 1},  // back to x0, not to the start column
        {20, 0, "\x01\x1B", 2},                       // other control codes are glyphs
    };
    for (const Case& c : cases) {
        GWIN* w = text_window(2, 300, c.w, 2);
        cgw_printxyc(w, c.col, 0, c.str, 0);
        EXPECT_EQ(w->csr_x, c.csr_x) << c.w << " " << c.col << " " << testing::PrintToString(c.str);
        EXPECT_EQ(w->csr_y, 0);
        gw_close(w);
    }
    GWIN* w = text_window(2, 300, 20, 2);
    // C overwrites A after two backspaces. The carriage return goes back to column 0, where D
    // overwrites C, and 0x01 lands in column 1.
    cgw_printxyc(w, 0, 0, "AB\b\bC\rD\x01", 0);
    EXPECT_TRUE(cell_is(w, 0, 0, 'D'));
    EXPECT_TRUE(cell_is(w, 1, 0, 0x01));
}

TEST_F(GwTextTest, WrapsAfterTheLastColumnAndScrollsAtTheBottom) {
    paint_noise();
    GWIN* w = text_window(30, 100, 5, 3);
    const auto outside = snapshot();
    cgw_printxyc(w, 0, 0, "abcde", 0);  // e stands in column x1
    EXPECT_EQ(w->csr_x, 5);
    EXPECT_EQ(w->csr_y, 0);
    cgw_printxyc(w, 0, 0, "ABCDEFG", 0);
    EXPECT_EQ(w->csr_x, 2);
    EXPECT_EQ(w->csr_y, 1);
    EXPECT_TRUE(cell_is(w, 4, 0, 'E'));
    EXPECT_TRUE(cell_is(w, 1, 1, 'G'));

    // The three-line window scrolls up one line on the feed after 3, so the lines show 2, 3 and 4.
    cgw_printxyc(w, 0, 0, "1\n2\n3\n4", 0);  // the last line feed scrolls
    EXPECT_EQ(w->csr_x, 1);
    EXPECT_EQ(w->csr_y, 2);
    EXPECT_TRUE(cell_is(w, 0, 0, '2'));
    EXPECT_TRUE(cell_is(w, 0, 1, '3'));
    EXPECT_TRUE(cell_is(w, 0, 2, '4'));
    EXPECT_TRUE(cell_is(w, 1, 2, ' '));  // the freed line is background

    cgw_putsxyc(w, 3, 2, "xyz", 0);  // wrap on the bottom line scrolls too
    EXPECT_EQ(w->csr_x, 1);
    EXPECT_EQ(w->csr_y, 2);
    EXPECT_TRUE(cell_is(w, 3, 1, 'x'));
    EXPECT_TRUE(cell_is(w, 0, 2, 'z'));
    // Pixels 240..279 are columns 30 to 34, and the window is 3 × 19 rows high, so nothing outside
    // it changed.
    EXPECT_TRUE(all_inside(changed(outside, snapshot()), 240, 100, 279, 100 + 3 * 19 - 1));
}

TEST_F(GwTextTest, PutsDrawsControlBytesAsGlyphs) {
    GWIN* w = text_window(0, 0, 40, 2);
    // All six bytes become glyphs in columns 1 to 6, leaving the cursor at 7: the line feed in
    // column 2 and the carriage return in column 6.
    cgw_putsxyc(w, 1, 0, "A\nB\t\b\r", 0);
    EXPECT_EQ(w->csr_x, 7);
    EXPECT_EQ(w->csr_y, 0);
    EXPECT_TRUE(cell_is(w, 2, 0, 0x0A));
    EXPECT_TRUE(cell_is(w, 6, 0, 0x0D));
}

TEST_F(GwTextTest, HighBytesComeFromTheWindowFont) {
    // A font of the window's own in which every glyph row is its code.
    std::vector<uint8_t> own(256 * 16);
    // Every row of glyph i is i, so a cell drawn from the wrong glyph shows a different bit
    // pattern.
    for (int i = 0; i < 256 * 16; ++i) own[i] = static_cast<uint8_t>(i / 16);
    GWIN* w = text_window(0, 0, 80, 4);
    w->font.font_ptr = own.data();
    std::string high;
    for (int c = 0x81; c <= 0xFF; ++c) high += static_cast<char>(c);
    cgw_putsxyc(w, 0, 0, high.c_str(), 0);
    for (int c = 0x81; c <= 0xFF; ++c)
        EXPECT_TRUE(cell_is(w, (c - 0x81) % 80, (c - 0x81) / 80, static_cast<uint8_t>(c)));
    EXPECT_EQ(w->csr_x, 127 - 80);
    EXPECT_EQ(w->csr_y, 1);
}

TEST_F(GwTextTest, InverseAndTheShortEgaLine) {
    GWIN* w = text_window(4, 200, 10, 2);
    cgw_printxyc(w, 2, 1, "Q", FONT_INVERSE);
    EXPECT_TRUE(cell_is(w, 2, 1, 'Q', FONT_INVERSE));

    start(GMODE_EGA);
    colour_scheme();
    paint_noise();
    w = text_window(4, 200, 10, 2);
    const auto before = snapshot();
    cgw_printxyc(w, 0, 1, "\xDB", 0);  // full block: its 16 rows cut to the 14-row line
    EXPECT_TRUE(all_inside(changed(before, snapshot()), 32, 214, 39, 227));
    EXPECT_EQ(pixels(32, 214, 8, 14), std::vector<uint8_t>(8 * 14, 12));
}

TEST_F(GwTextTest, NoWindowNoText) {
    const auto before = snapshot();
    // A null window draws nothing with either writer.
    cgw_printxyc(nullptr, 0, 0, "abc", 0);
    cgw_putsxyc(nullptr, 0, 0, "abc", 0);
    EXPECT_EQ(snapshot(), before);
}

}  // namespace
