/*
 * Tests for the box openers gw_open2 and gw_open3 and their closes. Each test opens boxes over a
 * screen that SetUp has coloured and filled with noise, then checks the text-area fields, the
 * rectangle of pixels that changed and chosen pixels. After the closes, expect_clean compares the
 * screen and farcoreleft with the values SetUp recorded and checks that slots 1 and up are free.
 * Nested boxes are closed in reverse order of opening, and a seeded random run covers boxes that
 * reach past the screen edges.
 */
#include <unistd.h>

#include <climits>
#include <filesystem>
#include <cstring>
#include <string>

#include "tests/win/win_fixture.h"

namespace {

// The minimum edges start at INT_MAX and the maximum edges at INT_MIN, so the first match sets all
// four. If count stays 0, the edges stay crossed and any position check on them fails.
struct Bounds {
    int x0 = INT_MAX, y0 = INT_MAX, x1 = INT_MIN, y1 = INT_MIN, count = 0;
};
// Where pixels of one colour lie within a rectangle.
Bounds colour_bounds(int colour, int x0, int y0, int x1, int y1) {
    Bounds b;
    // Both ranges are inclusive. For example, 200..439 covers 240 pixel columns.
    for (int y = y0; y <= y1; ++y)
        for (int x = x0; x <= x1; ++x)
            if (px(x, y) == colour) {
                b.x0 = std::min(b.x0, x);
                b.y0 = std::min(b.y0, y);
                b.x1 = std::max(b.x1, x);
                b.y1 = std::max(b.y1, y);
                ++b.count;
            }
    return b;
}

// Each test starts on a painted, noisy screen, so a close that restores too little or too much
// shows up as changed pixels.
class BoxTest : public WinTest {
protected:
    // The order matters. The scheme and the noise come before the snapshot, so before holds the
    // painted screen. The heap is read last, so only allocations made by boxes count against it.
    void SetUp() override {
        WinTest::SetUp();
        colour_scheme();
        paint_noise();
        before = snapshot();
        heap = platform::farcoreleft();
    }
    // Closing put back every pixel and every byte of far memory.
    void expect_clean() {
        EXPECT_EQ(snapshot(), before);
        EXPECT_EQ(platform::farcoreleft(), heap);
        // Slot 0 is skipped. The streamed index names the slot that is still flagged.
        for (int i = 1; i < GW_SLOTS; ++i) EXPECT_EQ(gwindow[i].flag, 0) << i;
    }
    // The screen bytes as SetUp left them, the reference for every restore check.
    std::vector<uint8_t> before;
    uint32_t heap = 0;
};

// A title of 20 bytes in a box asked to be 24 columns wide. The asserts show the width grows to 30
// and x0 moves from 28 to 25, half of the 6 added columns.
TEST_F(BoxTest, TitleOnlyMessageBox) {
    const auto state = drawing_state();
    GWIN* w = gw_open2(28, 200, 24, 0,
                       "\xDB"
                       "234567890123456789\xDB",
                       nullptr);  // 20 bytes
    ASSERT_NE(w, nullptr);
    EXPECT_EQ(drawing_state(), state);
    EXPECT_EQ(w->x0, 25);
    EXPECT_EQ(w->w, 30);
    EXPECT_EQ(w->y0, 200);
    EXPECT_EQ(w->h, 0);
    EXPECT_EQ(w->flag, GW_USED | GW_SAVED);
    const auto d = changed(before, snapshot());
    // The touched area is 240 × 40 pixels. 240 is 30 columns × 8, and the left edge 200 is 25 × 8.
    EXPECT_TRUE(all_inside(d, 200, 200, 439, 239));
    EXPECT_EQ(px(200, 200), 11);  // the ring's raised outer edge in the frame colour
    EXPECT_EQ(px(439, 239), 0);
    // The message in the title colour starts at column 30, row 212.
    const Bounds t = colour_bounds(14, 200, 200, 439, 239);
    // 240 = 30 × 8, five columns right of the box's left column 25.
    EXPECT_EQ(t.x0, 240);
    EXPECT_EQ(t.y0, 212);
    // Twenty 8-pixel cells give 160 pixels, so the last ink column is 240 + 159.
    EXPECT_EQ(t.x1, 240 + 20 * 8 - 1);
    EXPECT_EQ(t.y1, 212 + 15);
    gw_close2(w);
    expect_clean();
}

// For a box asked at row 100 the frame starts 10 rows higher. At row 400 the frame is lifted to
// 360 so its bottom row, 360 + 119 = 479, matches the case data, and the text area follows it to
// 402.
TEST_F(BoxTest, TextAreaBoxAndItsPlaceAtTheBottom) {
    struct Case {
        int16_t y;
        int top, text_top;
    };
    for (const Case& c : {Case{100, 90, 132}, Case{400, 360, 402}}) {
        GWIN* w = gw_open2(20, c.y, 30, 60, nullptr, nullptr);
        ASSERT_NE(w, nullptr);
        EXPECT_EQ(w->x0, 20);
        EXPECT_EQ(w->x1, 49);
        EXPECT_EQ(w->y0, c.text_top);
        EXPECT_EQ(w->y1, c.text_top + 59);
        EXPECT_EQ(w->h, 60);
        EXPECT_EQ(w->w, 30);
        EXPECT_EQ(w->font.gchar_h, 19);
        EXPECT_EQ(w->flag, GW_USED | GW_SAVED);
        // The frame spans 36 columns from column 17 (136 = 17 × 8): three columns on each side of
        // the 30-column text area that starts at column 20.
        EXPECT_TRUE(all_inside(changed(before, snapshot()), 136, c.top, 136 + 36 * 8 - 1, c.top + 119)) << c.y;
        EXPECT_EQ(px(140, c.top), 11);
        EXPECT_EQ(px(140, c.top + 119), 0);
        // The text area's face: plain background, ready for window text.
        EXPECT_EQ(pixels(160, c.text_top, 240, 60), std::vector<uint8_t>(240 * 60, 3));
        gw_close2(w);
        expect_clean();
    }
}

TEST_F(BoxTest, KeyHelpSizesTheBoxAndTheCloseRestoresIt) {
    // The buffer is writable because gw_open2 rewrites the help text where it lies.
    char two[] = "F1\tHelp\r\nEsc Quit";  // the tab becomes a space in place
    GWIN* w = gw_open2(20, 100, 30, 38, "Help", two);
    ASSERT_NE(w, nullptr);
    EXPECT_STREQ(two, "F1 Help\r\nEsc Quit");
    // With two help lines the flag carries 0x10. With eight it carries 0x70, which fits a count of
    // lines minus one kept from bit 4 upward.
    EXPECT_EQ(w->flag, GW_USED | GW_SAVED | GW_KEYHELP | 0x10);
    // H = 137 rows.
    const int top = 90, H = 40 + 58 + 20 + 19;
    EXPECT_TRUE(all_inside(changed(before, snapshot()), 136, top, 423, top + H - 1));
    EXPECT_EQ(px(140, top + H - 1), 0);
    // Two lines of key help, centred on the longer (8 bytes), G apart.
    const int first = top + H - 1 - 25 - 19;
    const Bounds keys = colour_bounds(14, 136, top + 52 + 38, 423, top + H - 1);
    // Column 20 + 15 − 4 = 31, so pixel 248. The 8-byte line fills columns 31 to 38 and ends
    // before pixel 312.
    EXPECT_GE(keys.x0, (20 + 15 - 4) * 8);
    EXPECT_LT(keys.x1, (20 + 15 - 4 + 8) * 8);
    EXPECT_GE(keys.y0, first);
    EXPECT_LT(keys.y0, first + 4);
    EXPECT_GE(keys.y1, first + 19);
    EXPECT_LT(keys.y1, first + 19 + 16);
    gw_close2(w);
    expect_clean();

    // Eight lines fill the flag; more are cut to eight and still close cleanly.
    for (int lines : {8, 11}) {
        std::string text;
        // Newline-separated lines with no trailing newline, such as "key 0\nkey 1".
        for (int i = 0; i < lines; ++i) text += (i ? "\n" : "") + std::string("key ") + std::to_string(i);
        // A mutable copy, since the open may write into the help text.
        std::vector<char> help(text.begin(), text.end());
        help.push_back('\0');
        w = gw_open2(10, 20, 40, 40, "Keys", help.data());
        ASSERT_NE(w, nullptr);
        EXPECT_EQ(w->flag & (GW_KEYHELP | GW_KEYLINES), GW_KEYHELP | 0x70) << lines;
        gw_close2(w);
        expect_clean();
    }
}

TEST_F(BoxTest, TitleFontFollowsTheHeaderType) {
    // Two full blocks: the title's ink is exactly its glyph cells.
    for (int16_t type : {0, 1}) {
        setwindowheadertype(type);
        GWIN* w = gw_open2(20, 100, 40, 40, "\xDB\xDB", nullptr);
        // The search area is the 46-column frame of a 40-column box, 32 rows down from pixel row
        // 90.
        const Bounds t = colour_bounds(14, 136, 90, 136 + 46 * 8 - 1, 90 + 31);
        if (type) {  // 16x18, two columns a character: column 20 + 20 - 2
            // 304 = 38 × 8. The two-byte title is 32 pixels wide, and its glyph ends on row 90 +
            // 11 + 17 because the font is 18 rows high.
            EXPECT_EQ(t.x0, 38 * 8);
            EXPECT_EQ(t.x1, 38 * 8 + 31);
            EXPECT_EQ(t.y1, 90 + 11 + 17);
        } else {  // 8x16: column 20 + 20 - 2 + 1
            // 312 = 39 × 8. The ink is 16 pixels wide, two 8-pixel cells.
            EXPECT_EQ(t.x0, 39 * 8);
            EXPECT_EQ(t.x1, 39 * 8 + 15);
            EXPECT_EQ(t.y1, 90 + 11 + 15);
        }
        EXPECT_EQ(t.y0, 90 + 11);
        gw_close2(w);
        expect_clean();
    }
}

TEST_F(BoxTest, PlainBoxGeometry) {
    const auto state = drawing_state();
    // The arguments are in text cells: column 6, row 8, 70 columns, 6 rows, with a saved
    // background. With G = 19 the frame covers pixels 48..607 by 152..265.
    GWIN* w = gw_open3(6, 8, 70, 6, 1);
    ASSERT_NE(w, nullptr);
    EXPECT_EQ(drawing_state(), state);
    // The text area sits one column inside the frame on each side: columns 7 to 74, so 68 wide.
    EXPECT_EQ(w->x0, 7);
    EXPECT_EQ(w->x1, 74);
    EXPECT_EQ(w->w, 68);
    // 161 is 9 rows below the frame top 152. The height 95 is the frame's 6 × 19 = 114 rows less
    // 19, which leaves 10 rows below y1 = 255.
    EXPECT_EQ(w->y0, 161);
    EXPECT_EQ(w->h, 95);
    EXPECT_EQ(w->y1, 255);
    EXPECT_TRUE(all_inside(changed(before, snapshot()), 48, 152, 607, 265));
    EXPECT_EQ(px(48, 152), 11);
    EXPECT_EQ(px(607, 265), 0);
    // 56 = 7 × 8 and 544 = 68 × 8, the text area's pixel width.
    EXPECT_EQ(pixels(56, 161, 544, 95), std::vector<uint8_t>(544 * 95, 3));
    gw_close3(w);
    expect_clean();

    // Unsaved: the close leaves the box on the screen.
    w = gw_open3(1, 1, 10, 3, 0);
    EXPECT_EQ(w->flag, GW_USED);
    const auto drawn = snapshot();
    gw_close3(w);
    EXPECT_EQ(snapshot(), drawn);
    // w points into the static slot array, so it can still be read after the close.
    EXPECT_EQ(w->flag, 0);
}

TEST_F(BoxTest, MonochromeSchemeShowsPlainFaces) {
    for (int16_t mode : {GMODE_VGA, GMODE_MONO}) {
        start(mode);
        mono_scheme();
        // The ink index for white differs by mode: 1 under GMODE_MONO and 15 under VGA.
        const int white = mode == GMODE_MONO ? 1 : 15;
        GWIN* m = gw_open2(10, 100, 30, 60, "Title", nullptr);
        // The text area sits on a plain board: columns 9-40, rows 128-195.
        EXPECT_EQ(pixels(73, 129, 254, 66), std::vector<uint8_t>(254 * 66, white)) << adapter_name(mode);
        EXPECT_EQ(px(72, 128), 0);  // its two outlines
        EXPECT_EQ(px(70, 126), 0);
        // Outside the board the face is the checkerboard of style 2.
        EXPECT_NE(px(76, 93), px(77, 93));
        gw_close2(m);

        GWIN* p = gw_open3(10, 10, 20, 5, 1);
        // y is given in text rows, so the frame's top pixel row is 10 × G.
        const int G = gchar_h, py = 10 * G;
        // The plain face is inset 7 pixels on the left, 8 on the right, 6 at the top and 7 at the
        // bottom of the 20 × 5 cell frame.
        EXPECT_EQ(pixels(80 + 7, py + 6, 160 - 15, 5 * G - 13), std::vector<uint8_t>(145 * (5 * G - 13), white));
        EXPECT_NE(px(80 + 3, py + 2), px(80 + 4, py + 2));  // the frame's face is patterned
        gw_close3(p);
    }
}

TEST_F(BoxTest, NoFreeSlotNoBox) {
    // Fills every free slot with a tiny plain window until gw_open returns null.
    while (gw_open(0, 0, 1, 1)) {}
    const auto state = drawing_state();
    char help[] = "x";
    // With no slot free, all three openers return null without drawing, touching drawing state or
    // allocating. Both closes accept null.
    EXPECT_EQ(gw_open2(10, 10, 10, 0, "t", nullptr), nullptr);
    EXPECT_EQ(gw_open2(10, 10, 10, 20, "t", help), nullptr);
    EXPECT_EQ(gw_open3(1, 1, 10, 3, 1), nullptr);
    gw_close2(nullptr);
    gw_close3(nullptr);
    EXPECT_EQ(snapshot(), before);
    EXPECT_EQ(drawing_state(), state);
    EXPECT_EQ(platform::farcoreleft(), heap);
}

TEST_F(BoxTest, NestedBoxesCloseInReverse) {
    // A temporary directory named with the process id serves as drive C for the save file.
    const std::filesystem::path dir = std::filesystem::temp_directory_path() / ("boxtest" + std::to_string(::getpid()));
    std::filesystem::create_directories(dir);
    ASSERT_TRUE(platform::dos_map_drive('C', dir.string()));
    GWIN* a = gw_open3(2, 2, 40, 10, 1);
    cgw_printxyc(a, 0, 0, "Copying...", 0);
    const auto with_a = snapshot();
    char help[] = "Y Yes\nN No";
    GWIN* b = gw_open2(20, 120, 30, 40, "Question", help);
    // Only box c is opened while gw_store_flag is set, and the flag is cleared again before any
    // close.
    gw_store_flag = 1;  // the third through the save file
    GWIN* c = gw_open2(30, 200, 20, 0, "Sure?", nullptr);
    gw_store_flag = 0;
    gw_close2(c);
    gw_close2(b);
    // with_a includes a's text, so this shows that c and b put back exactly what they covered.
    EXPECT_EQ(snapshot(), with_a);
    gw_close3(a);
    expect_clean();
    // An empty directory shows the save file was removed by the close.
    EXPECT_TRUE(std::filesystem::is_empty(dir));
    std::filesystem::remove_all(dir);
}

// Boxes anywhere, also partly off the screen, with text run past their
// edges: the close gives back exactly what was there.
TEST_F(BoxTest, BoxesAnywhereCloseCleanly) {
    // A fixed seed gives the same 40 cases on every run.
    uint32_t seed = 12345;
    auto next = [&](int lo, int hi) {
        seed = seed * 1103515245u + 12345u;
        // This returns a value from lo to hi inclusive, using the seed bits above bit 7. For
        // example, next(1, 90) takes a remainder modulo 90.
        return static_cast<int16_t>(lo + static_cast<int>((seed >> 8) % static_cast<uint32_t>(hi - lo + 1)));
    };
    for (int i = 0; i < 40; ++i) {
        // The help text is declared inside the loop, so each open gets fresh tabs to rewrite.
        char help[] = "Enter\tAccept\nEsc\tCancel\nF1\tHelp";
        const int16_t x = next(-4, 84), y = next(-30, 500), w = next(1, 90), h = next(0, 300);
        // Every third case (i % 3 == 2) is a plain box. Odd i give the titled box key help.
        GWIN* box = i % 3 == 2 ? gw_open3(next(-2, 82), next(-2, 30), next(2, 85), next(2, 30), 1)
                               : gw_open2(x, y, w, h, "Title of a box", i % 2 ? help : nullptr);
        ASSERT_NE(box, nullptr);
        cgw_printxyc(box, 0, 0, "A line that is longer than many of the boxes\nand a second\n\n\n\n\n\n\nend", 0);
        if (i % 3 == 2)
            gw_close3(box);
        else
            gw_close2(box);
        const auto d = changed(before, snapshot());
        // The message is streamed only when the assertion fails, so d[0] and d.back() are read
        // only when d is non-empty.
        ASSERT_TRUE(d.empty()) << i << ": " << x << "," << y << " " << w << "x" << h << " first " << d[0].first << ","
                               << d[0].second << " last " << d.back().first << "," << d.back().second << " n "
                               << d.size();
        ASSERT_EQ(platform::farcoreleft(), heap) << i;
    }
}

}  // namespace
