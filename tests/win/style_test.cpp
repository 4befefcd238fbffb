/*
 * Checks that style_init chooses a colour or a monochrome scheme from the requested graph type and
 * the adapter, loads the fonts from a directory and opens the full-screen window in slot 0. It
 * also checks that style_end frees the windows and fonts and leaves text mode and the cursor off.
 * The Scheme helpers read the window and scroll-bar colour globals as one value, so each case
 * compares the whole scheme at once and prints it on failure.
 */
#include <unistd.h>

#include <filesystem>

#include "lib/win/winpriv.h"
#include "tests/win/win_fixture.h"

namespace {

namespace fs = std::filesystem;

// The fixture's start maps the demo disk as drive A:, so this is its font directory.
constexpr const char* kFonts = "A:\\DOS\\BIN\\";

struct Scheme {
    // The first five fields come from win_color and the last three from the scroll-bar colour
    // globals, in the order current() reads them.
    int16_t flag, fill, back, text, header, scale_style, scale_fore, scale_back;
};
Scheme current() {
    return {win_color.flag,        win_color.win_fillstyle, win_color.background, win_color.win_char,
            win_color.header_char, win_scale_style,         win_scale_fcolor,     win_scale_bcolor};
}
bool operator==(const Scheme& a, const Scheme& b) {
    return a.flag == b.flag && a.fill == b.fill && a.back == b.back && a.text == b.text && a.header == b.header &&
           a.scale_style == b.scale_style && a.scale_fore == b.scale_fore && a.scale_back == b.scale_back;
}
std::ostream& operator<<(std::ostream& o, const Scheme& s) {
    return o << s.flag << "," << s.fill << "," << s.back << "," << s.text << "," << s.header << " / " << s.scale_style
             << "," << s.scale_fore << "," << s.scale_back;
}

// The colour scheme matches the fixture's colour_scheme, with scroll bars in style 0 and fore 0 on
// back 7; the monochrome scheme uses style 2 and fore 0 on back 15.
const Scheme kColour{1, 0, 3, 12, 14, 0, 0, 7};
const Scheme kMono{0, 2, 15, 0, 15, 2, 0, 15};

class StyleTest : public WinTest {};

TEST_F(StyleTest, SchemeFollowsTheAskAndTheAdapter) {
    struct Case {
        int16_t adapter, graph_type;
        Scheme want;
        // Expected plane count: 4 on VGA and EGA, 1 on the monochrome card.
        int16_t layers;
    };
    const Case cases[] = {
        {GMODE_VGA, 1, kColour, 4},
        {GMODE_EGA, 1, kColour, 4},
        {GMODE_VGA, 0, kMono, 4},   // monochrome look in the VGA mode
        {GMODE_MONO, 1, kMono, 1},  // a monochrome card overrules the ask
    };
    for (const Case& c : cases) {
        start(c.adapter);
        // A height other than 2, so the later check shows that style_init reset the cursor.
        gcsr_buf.ch = 7;
        EXPECT_EQ(style_init(c.graph_type, kFonts), 0);
        EXPECT_EQ(cg_mode, c.adapter);
        EXPECT_EQ(g_layer, c.layers);
        EXPECT_EQ(current(), c.want) << adapter_name(c.adapter) << " " << c.graph_type;
        ASSERT_EQ(gwstd, &gwindow[0]);
        EXPECT_EQ(gwstd->color.background, c.want.back);
        EXPECT_EQ(gwstd->font.font_ptr, font_8x16);
        EXPECT_NE(font_8x8, nullptr);
        EXPECT_EQ(gcsr_buf.ch, 2);  // the cursor was prepared
        style_end();
    }
    EXPECT_EQ(font_8x16, nullptr);
    for (const GWIN& g : gwindow) EXPECT_EQ(g.flag, 0);
}

TEST_F(StyleTest, WithoutTheSmallFontTheLibraryStillComesUp) {
    // A per-process folder that holds only 8X16.FNT and 16X18.FNT, so style_init answers -5 but
    // still sets the colour scheme, and new windows get the 8x16 font.
    const fs::path dir = fs::temp_directory_path() / ("stylefonts" + std::to_string(::getpid()));
    fs::create_directories(dir);
    for (const char* f : {"8X16.FNT", "16X18.FNT"})
        fs::copy_file(fs::path(DEMO_DISK) / "DOS" / "BIN" / f, dir / f, fs::copy_options::overwrite_existing);
    ASSERT_TRUE(platform::dos_map_drive('D', dir.string()));
    EXPECT_EQ(style_init(1, "D:\\"), -5);
    EXPECT_EQ(current(), kColour);
    GWIN* w = gw_open(10, 10, 10, 10);
    ASSERT_NE(w, nullptr);
    EXPECT_EQ(w->font.font_ptr, font_8x16);
    style_end();
    fs::remove_all(dir);
}

TEST_F(StyleTest, SettersRecolourOnlyUnderTheColourScheme) {
    ASSERT_EQ(style_init(1, kFonts), 0);
    GWIN* before = gw_open(0, 0, 10, 10);
    setwindowcharcolor(4);
    sethelpcharcolor(5);
    setmenucharcolor(6);
    setwindowheadertype(0);
    EXPECT_EQ(win_color.win_char, 4);
    EXPECT_EQ(help_char_color, 5);
    EXPECT_EQ(menu_char_color, 6);
    EXPECT_EQ(win_header_char_type, 0);
    EXPECT_EQ(before->color.win_char, 12);  // opened earlier: keeps its colour
    EXPECT_EQ(gw_open(0, 0, 10, 10)->color.win_char, 4);
    style_end();

    // Resets the style state between the colour init and the monochrome init.
    style_reset();
    ASSERT_EQ(style_init(0, kFonts), 0);
    setwindowcharcolor(4);
    sethelpcharcolor(4);
    setmenucharcolor(4);
    setwindowheadertype(0);
    EXPECT_EQ(current(), kMono);
    // Under the monochrome scheme the help and menu setters leave these at -1, and the colour
    // scheme stays unchanged.
    EXPECT_EQ(help_char_color, -1);
    EXPECT_EQ(menu_char_color, -1);
    EXPECT_EQ(win_header_char_type, 0);  // not a colour: always taken
    setscalecolor(1, 2, 3);
    EXPECT_EQ(win_scale_style, 1);
    EXPECT_EQ(win_scale_fcolor, 2);
    EXPECT_EQ(win_scale_bcolor, 3);
    style_end();
}

TEST_F(StyleTest, EndLeavesGraphicsAndTheCursorOff) {
    ASSERT_EQ(style_init(1, kFonts), 0);
    gcsr(0, 0);
    gcsr_on();
    style_end();
    EXPECT_EQ(gcsr_buf.flag, 0);
    // Mode byte 3 in the BIOS data area, and no far-heap blocks remain.
    EXPECT_EQ(platform::peekb(platform::bda::kSeg, platform::bda::kVideoMode), 3);
    EXPECT_EQ(platform::farheap_blocks(), 0u);
}

}  // namespace
