/*
 * Draws one fixed desk on the screen and compares it with a stored golden image. The desk has a
 * plain progress box, a titled viewer with text, inverse text and both scroll bars, a form box
 * with key help, and a title-only box. Each of six parameters pairs an adapter mode with either
 * the colour or the mono scheme. The image name and the test name are both built from the scheme
 * and adapter_name.
 */
#include "tests/support/golden.h"
#include "tests/win/win_fixture.h"

namespace {

struct Look {
    int16_t adapter;
    bool colour;
};

class WinGolden : public WinTest, public ::testing::WithParamInterface<Look> {
protected:
    // Starts the adapter mode named by the parameter before each test.
    void SetUp() override { start(GetParam().adapter); }
};

// A desk of boxes as the installer shows them: a plain progress box, a text
// viewer with both scroll bars, a form box with key help, a title-only box.
TEST_P(WinGolden, Boxes) {
    if (GetParam().colour) {
        colour_scheme();
        setscalecolor(0, 0, 7);
    } else {
        mono_scheme();
        setscalecolor(2, 0, 15);
    }
    setcolor(1);
    setbackgroundcolor(0);
    setfillstyle(11);
    // Covers the whole screen with fill style 11, so the boxes are drawn over a patterned
    // backdrop.
    fill_graph(0, 0, gx_max, gy_max);

    GWIN* progress = gw_open3(2, 1, 34, 5, 1);
    cgw_printxyc(progress, 1, 0, "Copying files...\n DRIVER.SYS\t\t 45%", 0);

    GWIN* viewer = gw_open2(42, 30, 32, 120, "README", nullptr);
    ASSERT_NE(viewer, nullptr);
    cgw_printxyc(viewer, 0, 0, "Boards and drivers\n\xC4\xC4\xC4\xC4\xC4\xC4\xC4\xC4\xC4\xC4\n", 0);
    cgw_printxyc(viewer, 0, 2, "Memory window:", 0);
    cgw_printxyc(viewer, 1, 3, "Above 1MB", FONT_INVERSE);
    cgw_printxyc(viewer, 1, 4, "Under 1MB", 0);
    // The vertical bar's x is the pixel just past the viewer's last column less 16, which puts the
    // bar in the rightmost 16 pixels. The horizontal bar starts at the left edge, 13 rows above
    // y1, and stops 16 pixels short of the right edge.
    const int16_t v = vscale_init(static_cast<int16_t>((viewer->x1 + 1) * 8 - 16), viewer->y0, 106);
    const int16_t h = hscale_init(static_cast<int16_t>(viewer->x0 * 8), static_cast<int16_t>(viewer->y1 - 13),
                                  static_cast<int16_t>(viewer->w * 8 - 16));
    vscale(v, 30, 100);
    hscale(h, 10, 40);

    char keys[] = "F1 Help\tF2 Start\nEsc Exit";
    GWIN* form = gw_open2(8, 150, 28, 40, "Install", keys);
    ASSERT_NE(form, nullptr);
    cgw_printxyc(form, 1, 0, "Target directory:\n C:\\NORV", 0);

    ASSERT_NE(gw_open2(44, 260, 30, 0, "Installation complete.", nullptr), nullptr);

    // For example "boxes_colour_" followed by the adapter's name.
    const std::string name =
        std::string("boxes_") + (GetParam().colour ? "colour_" : "mono_") + adapter_name(GetParam().adapter);
    EXPECT_TRUE(test_support::screen_matches_golden(GOLDEN_DIR, name, GOLDEN_OUT_DIR));
}

INSTANTIATE_TEST_SUITE_P(Looks, WinGolden,
                         ::testing::Values(Look{GMODE_VGA, true}, Look{GMODE_VGA, false}, Look{GMODE_EGA, true},
                                           Look{GMODE_EGA, false}, Look{GMODE_MONO, true}, Look{GMODE_MONO, false}),
                         [](const auto& info) {
                             // Gives test names such as "Colour" or "Mono" followed by the adapter
                             // name.
                             return (info.param.colour ? "Colour" : "Mono") + adapter_name(info.param.adapter);
                         });

}  // namespace
