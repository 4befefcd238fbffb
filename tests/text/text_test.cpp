/*
 * Tests the text library: fonts loaded from disk into the far heap and strings drawn in two font
 * sizes, with shadows or an opaque box. TextTest::start brings up a machine with the chosen
 * adapter, maps the demo disk as A:, resets the libraries and sets the graphics mode, in that
 * order. TearDown frees the fonts and unmaps the drives. TextGolden repeats one drawing on VGA,
 * EGA and mono, and compares the whole screen with a reviewed image.
 */
#include <gtest/gtest.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "lib/graph/graph.h"
#include "lib/text/text.h"
#include "platform/dos/dos.h"
#include "platform/farheap.h"
#include "platform/machine.h"
#include "tests/support/golden.h"
#include "tests/support/program_reset.h"

namespace {

namespace fs = std::filesystem;

// Maps a graphics mode code to the adapter the virtual PC must have; any code other than mono or
// EGA means VGA.
platform::Adapter adapter_of(int16_t code) {
    return code == GMODE_MONO  ? platform::Adapter::hercules
           : code == GMODE_EGA ? platform::Adapter::ega
                               : platform::Adapter::vga;
}

// Graphics up on an adapter, the demo disk as drive A:.
class TextTest : public ::testing::Test {
protected:
    void start(int16_t mode = GMODE_VGA) {
        platform::machine_start(platform::machine_with(adapter_of(mode)));
        // The drive is mapped before program_reset and cgmode_init, so that tests can load fonts
        // from A: right after start.
        ASSERT_TRUE(platform::dos_map_drive('A', DEMO_DISK));
        program_reset();
        cgmode_init(mode);
    }
    void SetUp() override { start(); }
    void TearDown() override {
        font_end();
        platform::dos_reset();
    }

    // Reads through getpixel, so it gives colours as the library reports them, row by row.
    std::vector<int16_t> pixels(int x0, int y0, int w, int h) {
        std::vector<int16_t> v;
        for (int y = y0; y < y0 + h; ++y)
            for (int x = x0; x < x0 + w; ++x) v.push_back(getpixel(static_cast<int16_t>(x), static_cast<int16_t>(y)));
        return v;
    }
    std::vector<int16_t> screen() { return pixels(0, 0, gx_max, gy_max); }
};

// Files are checked in a fixed order (8X16, 16X18, 8X8), and the first missing or short one
// decides the code: -1, -3 or -5. A file counts as short below 256 glyphs, 4096 bytes for 8x16 and
// 9216 for 16x18. Running out of far heap on the first or second font gives -2 or -4.
TEST_F(TextTest, FontInitReportsTheFirstFileThatFails) {
    const fs::path dir = fs::temp_directory_path() / ("fonts" + std::to_string(::getpid()));
    fs::create_directories(dir);
    ASSERT_TRUE(platform::dos_map_drive('D', dir.string()));
    auto put = [&](const char* name, size_t size) {
        std::ofstream(dir / name, std::ios::binary) << std::string(size, '\x55');
    };
    EXPECT_EQ(font_init("D:\\"), -1);
    put("8X16.FNT", 4095);  // shorter than 256 glyphs
    EXPECT_EQ(font_init("D:\\"), -1);
    EXPECT_EQ(font_8x16, nullptr);
    put("8X16.FNT", 4096);
    EXPECT_EQ(font_init("D:\\"), -3);
    // A font that loaded stays loaded after a later file fails.
    EXPECT_NE(font_8x16, nullptr);  // what loaded stays loaded
    put("16X18.FNT", 9215);
    EXPECT_EQ(font_init("D:\\"), -3);
    put("16X18.FNT", 9216);
    EXPECT_EQ(font_init("D:\\"), -5);
    put("8X8.FNT", 2048);
    EXPECT_EQ(font_init("D:\\"), 0);
    const uint32_t blocks = platform::farheap_blocks();
    // A second font_init reuses the fonts already loaded and allocates nothing.
    EXPECT_EQ(font_init("D:\\"), 0);  // nothing loaded twice
    EXPECT_EQ(platform::farheap_blocks(), blocks);
    font_end();
    // A second font_end frees nothing more. Three blocks were freed in all, one per font.
    font_end();
    EXPECT_EQ(font_16x18, nullptr);
    EXPECT_EQ(platform::farheap_blocks(), blocks - 3);

    // 5000 bytes hold the 4096-byte font but not the next one, so the failure moves to the second
    // allocation.
    platform::farheap_reset(5000);  // room for the first font only
    EXPECT_EQ(font_init("D:\\"), -4);
    font_end();
    platform::farheap_reset(100);
    EXPECT_EQ(font_init("D:\\"), -2);
    fs::remove_all(dir);
}

// Nothing draws from the 8x8 font: any length of file loads, an empty one too,
// and the block holds exactly the file's bytes.
TEST_F(TextTest, EightByEightFontLoadsWhateverItsLength) {
    const fs::path dir = fs::temp_directory_path() / ("fonts8" + std::to_string(::getpid()));
    fs::create_directories(dir);
    ASSERT_TRUE(platform::dos_map_drive('D', dir.string()));
    std::ofstream(dir / "8X16.FNT", std::ios::binary) << std::string(256 * 16, '\x55');
    std::ofstream(dir / "16X18.FNT", std::ios::binary) << std::string(256 * 36, '\x55');
    // The sizes include 0 and sizes on both sides of 2048. The byte pattern k*7+1 varies, so the
    // block must hold exactly the file's bytes in order.
    for (const size_t size : {0, 1, 7, 2047, 2048, 3000, 40000, 65535}) {
        std::string bytes(size, '\0');
        for (size_t k = 0; k < size; ++k) bytes[k] = static_cast<char>(k * 7 + 1);
        std::ofstream(dir / "8X8.FNT", std::ios::binary) << bytes;
        EXPECT_EQ(font_init("D:\\"), 0) << size;
        ASSERT_NE(font_8x8, nullptr) << size;
        EXPECT_EQ(std::string(reinterpret_cast<const char*>(font_8x8), size), bytes) << size;
        const uint32_t blocks = platform::farheap_blocks();
        font_end();
        EXPECT_EQ(platform::farheap_blocks(), blocks - 3) << size;
    }
    fs::remove_all(dir);
}

TEST_F(TextTest, StringLengthLimits) {
    ASSERT_EQ(font_init("A:\\DOS\\BIN\\"), 0);
    const auto before = screen();
    // 80 narrow or 30 wide characters are refused with -2 and draw nothing; 79 and 29 are
    // accepted.
    EXPECT_EQ(cput_8x16(0, 0, std::string(80, 'W').c_str(), 15), -2);
    EXPECT_EQ(cput_16x18(0, 0, std::string(30, 'W').c_str(), 15), -2);
    EXPECT_EQ(screen(), before);
    EXPECT_EQ(cput_8x16(0, 0, std::string(79, 'W').c_str(), 15), 0);
    EXPECT_EQ(cput_16x18(0, 100, std::string(29, 'W').c_str(), 15), 0);
    EXPECT_NE(screen(), before);
    // The far heap is left empty, so drawing fails with -1 because it needs a block from that
    // heap.
    uint8_t* hog = platform::farmalloc(platform::farcoreleft() - 16);  // all but the block header: nothing left
    ASSERT_NE(hog, nullptr);
    EXPECT_EQ(cput_8x16(0, 200, "A", 15), -1);
    platform::farfree(hog);
}

TEST_F(TextTest, ShadowFallsOneRowDownAndUpToThreePixelsRight) {
    // One ink pixel at the right edge of byte 0, row 0: its shadow spills into byte 1.
    const uint8_t bitmap[2 * 2] = {0x01, 0x00, 0x00, 0x00};
    const uint16_t opaque_on_blue = TEXT_OPAQUE | 0x0100;
    // x counts 8-pixel columns, so column 1 starts at pixel 8. The attribute's high byte is the
    // box colour (1) and its low byte the ink (14). The box covers one row more than the bitmap,
    // so it also holds the shadow.
    ASSERT_EQ(shadow_process(1, 10, 2, 2, bitmap, opaque_on_blue | 14), 0);
    // Rectangle 16 x 3 pixels at (8, 10): background 1, ink 14, shadow 0.
    std::vector<int16_t> want(16 * 3, 1);
    // The ink at index 7 is pixel 15. Its shadow falls on row 1, at pixels 16 to 18, inside the
    // next byte.
    want[0 * 16 + 7] = 14;
    for (int x : {8, 9, 10}) want[1 * 16 + x] = 0;
    EXPECT_EQ(pixels(8, 10, 16, 3), want);

    ASSERT_EQ(shadow_process(1, 10, 2, 2, bitmap, opaque_on_blue | 0), 0);  // colour 0 text
    want[0 * 16 + 7] = 0;
    // Colour 0 ink is drawn with its shadow in colour 15.
    for (int x : {8, 9, 10}) want[1 * 16 + x] = 15;
    EXPECT_EQ(pixels(8, 10, 16, 3), want);
}

TEST_F(TextTest, TransparentTextKeepsTheScreenAroundAndEmptyStringChangesNothing) {
    ASSERT_EQ(font_init("A:\\DOS\\BIN\\"), 0);
    setcolor(5);
    setfillstyle(1);
    fill_graph(0, 0, 640, 40);
    const auto before = screen();
    EXPECT_EQ(cput_8x16(2, 4, "", 15), 0);
    EXPECT_EQ(screen(), before);
    // An empty string drawn opaque still fills one cell of 8 by 17 pixels in the box colour. It
    // starts at column 2, which is pixel 16.
    EXPECT_EQ(cput_8x16(2, 4, "", TEXT_OPAQUE | 0x0200 | 15), 0);
    EXPECT_EQ(pixels(16, 4, 8, 17), std::vector<int16_t>(8 * 17, 2));
}

TEST_F(TextTest, HighCodesDrawTheirOwnGlyphs) {
    ASSERT_EQ(font_init("A:\\DOS\\BIN\\"), 0);
    ASSERT_EQ(cput_8x16(0, 0, "\xDB", TEXT_OPAQUE | 15), 0);  // full block
    EXPECT_EQ(pixels(0, 0, 8, 16), std::vector<int16_t>(8 * 16, 15));
}

TEST_F(TextTest, PutfontEffects) {
    // An 8 x 4 glyph: a vertical stroke in pixel column 4.
    const uint8_t stroke[4] = {0x08, 0x08, 0x08, 0x08};
    // getpixel is non-zero only where colour 15 was drawn, since the background is 0.
    setcolor(15);
    setbackgroundcolor(0);
    auto cell = [&](uint16_t attr) {
        putfont(16, 0, 8, 4, stroke, attr);
        std::vector<std::string> rows;
        for (int y = 0; y < 4; ++y) {
            std::string r;
            for (int x = 16; x < 24; ++x) r += getpixel(static_cast<int16_t>(x), static_cast<int16_t>(y)) ? '#' : '.';
            rows.push_back(r);
        }
        return rows;
    };
    using Rows = std::vector<std::string>;
    EXPECT_EQ(cell(0), (Rows{"....#...", "....#...", "....#...", "....#..."}));
    // Inverse swaps ink and background, and underline sets the whole bottom row.
    EXPECT_EQ(cell(FONT_INVERSE | FONT_UNDERLINE), (Rows{"####.###", "####.###", "####.###", "########"}));
    // Bold adds each ink pixel's left neighbour, so the stroke widens to columns 3 and 4.
    EXPECT_EQ(cell(FONT_BOLD), (Rows{"...##...", "...##...", "...##...", "...##..."}));
    // Halftone with inverse masks the inverted cell with a checkerboard, while the stroke column
    // itself stays off.
    EXPECT_EQ(cell(FONT_INVERSE | FONT_HALFTONE), (Rows{"#.#...#.", ".#.#.#.#", "#.#...#.", ".#.#.#.#"}));

    // Bold carries a stroke at the left edge of a byte into the byte before it.
    const uint8_t wide[2] = {0x00, 0x80};
    // The stroke is at pixel 40, the top bit of the second byte. Bold sets pixel 39 in the first
    // byte as well.
    putfont(32, 8, 16, 1, wide, FONT_BOLD);
    EXPECT_EQ(pixels(32, 8, 16, 1), (std::vector<int16_t>{0, 0, 0, 0, 0, 0, 0, 15, 15, 0, 0, 0, 0, 0, 0, 0}));
}

class TextGolden : public TextTest, public ::testing::WithParamInterface<int16_t> {
protected:
    void SetUp() override { start(GetParam()); }
};

TEST_P(TextGolden, TitlesInBothFontsWithShadows) {
    ASSERT_EQ(font_init("A:\\DOS\\BIN\\"), 0);
    setcolor(3);
    setfillstyle(1);
    // The screen is filled first so that transparent text, shadows and opaque boxes all show up
    // against colour 3.
    fill_graph(0, 0, gx_max, gy_max);
    ASSERT_EQ(cput_16x18(16, 20, "INSTALLATION", 10), 0);
    ASSERT_EQ(cput_8x16(33, 50, "KVT-232 V1.1", 10), 0);
    ASSERT_EQ(cput_8x16(4, 90, "Colour 0 text: its shadow is in the top colour", 0), 0);
    ASSERT_EQ(cput_8x16(4, 120, " Opaque: blue box, white text ", TEXT_OPAQUE | 0x0100 | 15), 0);
    ASSERT_EQ(
        cput_8x16(4, 150, "\xC9\xCD\xCD\xCB\xCD\xCD\xBB \xDA\xC4\xC4\xC2\xC4\xC4\xBF \xB0\xB1\xB2\xDB\xDC\xDF", 14), 0);
    ASSERT_EQ(
        cput_8x16(4, 166, "\xC8\xCD\xCD\xCA\xCD\xCD\xBC \xC0\xC4\xC4\xC1\xC4\xC4\xD9 \x82\x87\xA4\xE1\xE3\xF1", 14), 0);
    ASSERT_EQ(cput_16x18(4, 200, "Abc \xC9\xCD\xBB\xB2", TEXT_OPAQUE | 0x0400 | 15), 0);
    const std::string name = GetParam() == GMODE_MONO  ? "titles_Mono"
                             : GetParam() == GMODE_EGA ? "titles_Ega"
                                                       : "titles_Vga";
    // Each adapter has its own reviewed image, named after its mode.
    EXPECT_TRUE(test_support::screen_matches_golden(GOLDEN_DIR, name, GOLDEN_OUT_DIR));
}

INSTANTIATE_TEST_SUITE_P(
    Adapters, TextGolden, ::testing::Values(GMODE_VGA, GMODE_EGA, GMODE_MONO), [](const auto& info) {
        // Names the instances after the adapter, giving one golden image per name.
        return std::string(info.param == GMODE_MONO ? "Mono" : info.param == GMODE_EGA ? "Ega" : "Vga");
    });

}  // namespace
