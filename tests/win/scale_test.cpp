#include "lib/win/winpriv.h"
#include "tests/win/win_fixture.h"

namespace {

class ScaleTest : public WinTest {};

void scale_colors(int16_t style, int16_t fore, int16_t back) {
    win_scale_style = style;
    win_scale_fcolor = fore;
    win_scale_bcolor = back;
}

TEST_F(ScaleTest, ThumbPositions) {
    struct Case {
        int16_t len, pos, total, want;  // want: thumb offset from the bar's top (left)
    };
    // Vertical: 12 + pos x (len - 36) / total, or len - 24 at the bottom.
    const Case vcases[] = {
        {136, 0, 100, 12},    {136, 50, 100, 62},   {136, 99, 100, 111},
        {136, 100, 100, 112}, {136, 500, 100, 112}, {400, 30000, 32000, 12 + 341},  // 30000 x 364 needs 32 bits
        {136, -5, 100, 12},   {136, -1, 0, 112},  // a negative position counts as 0; no division by 0
    };
    for (const Case& c : vcases) {
        scale_reset();
        const int16_t n = vscale_init(100, 20, c.len);
        vscale(n, c.pos, c.total);
        EXPECT_EQ(vscale_tab[n].thumb, 20 + c.want) << c.len << " " << c.pos << "/" << c.total;
    }
    // Horizontal: 16 + pos x (len - 48) / total, or len - 32 at the right end.
    const Case hcases[] = {
        {200, 0, 100, 16}, {200, 50, 100, 16 + 76}, {200, 100, 100, 168}, {200, 7, 3, 168}, {600, 1000, 3000, 16 + 184},
    };
    for (const Case& c : hcases) {
        scale_reset();
        const int16_t n = hscale_init(40, 300, c.len);
        hscale(n, c.pos, c.total);
        EXPECT_EQ(hscale_tab[n].thumb, 40 + c.want) << c.len << " " << c.pos << "/" << c.total;
    }
}

// Moving the thumb erases it and mends the groove exactly: a thumb moved away
// and back leaves the same picture, so neither the groove ends nor the bevels
// under the arrows were overdrawn.
TEST_F(ScaleTest, MovingTheThumbAndBackRestoresThePicture) {
    for (int16_t mode : {GMODE_VGA, GMODE_EGA, GMODE_MONO}) {
        start(mode);
        if (mode == GMODE_MONO) scale_colors(2, 0, 15);
        paint_noise();
        const int16_t v = vscale_init(600, 40, 200);
        const int16_t h = hscale_init(16, 300, 400);
        const auto fresh = snapshot();
        const auto state = drawing_state();
        for (int16_t pos : {50, 100, 0, 99, 0, 33, 1, 0}) {
            vscale(v, pos, 100);
            hscale(h, pos, 100);
        }
        const auto back = changed(fresh, snapshot());
        EXPECT_TRUE(back.empty()) << adapter_name(mode) << " first at " << back[0].first << "," << back[0].second;
        vscale(v, 40, 100);
        hscale(h, 40, 100);
        const auto moved = changed(fresh, snapshot());
        EXPECT_FALSE(moved.empty());
        // Only the thumbs' old and new places changed, inside the tracks.
        for (auto [x, y] : moved) {
            const bool in_v = x >= 602 && x <= 613 && y >= 52 && y <= 40 + 200 - 13;
            const bool in_h = y >= 302 && y <= 311 && x >= 32 && x <= 16 + 400 - 17;
            EXPECT_TRUE(in_v || in_h) << x << "," << y;
        }
        EXPECT_EQ(drawing_state(), state);
    }
}

TEST_F(ScaleTest, FaceArrowsGrooveAndBevelColours) {
    scale_colors(0, 1, 7);  // style 0: the face in the background colour 7
    const int16_t x = 200, y = 100, len = 120;
    vscale_init(x, y, len);
    EXPECT_EQ(px(x + 3, y + 40), 7);  // face beside the groove
    for (int c : {6, 7, 8}) EXPECT_EQ(px(x + c, y + 40), 0) << c;
    EXPECT_EQ(px(x + 9, y + 40), 15);  // light colour 7 | 8
    EXPECT_EQ(px(x + 8, y + 2), 1);    // tip of the up arrow, in the fore colour
    EXPECT_EQ(px(x + 7, y + 2), 7);
    EXPECT_EQ(px(x + 8, y + len - 3), 1);  // tip of the down arrow
    EXPECT_EQ(px(x, y + 5), 0);            // outer bevel: left edge dark
    EXPECT_EQ(px(x + 15, y + 5), 15);      // and right edge light
    EXPECT_EQ(px(x + 2, y + 12), 15);      // thumb raised: top-left light
    EXPECT_EQ(px(x + 13, y + 23), 0);      // bottom-right dark
    EXPECT_EQ(px(x + 7, y + 17), 7);       // no groove under the thumb
    EXPECT_EQ(px(x + 7, y + 26), 0);       // but below it

    // A black background makes the light colour the mode's top colour.
    scale_colors(0, 4, 0);
    hscale_init(10, 400, 100);
    EXPECT_EQ(px(10 + 60, 400 + 8), 15);
    EXPECT_EQ(px(10 + 60, 400 + 6), 0);
    EXPECT_EQ(px(10 + 60, 400 + 3), 0);  // face
    EXPECT_EQ(px(10 + 4, 400 + 6), 4);   // left arrow's point
}

TEST_F(ScaleTest, TablesHandOutTheLowestFreeEntry) {
    EXPECT_EQ(vscale_init(0, 0, 100), 0);
    EXPECT_EQ(vscale_init(20, 0, 100), 1);
    vscale_end(0);
    EXPECT_EQ(vscale_init(40, 0, 100), 0);
    EXPECT_EQ(hscale_init(0, 200, 100), 0);  // the directions count apart
    for (int i = 2; i < SCALE_SLOTS; ++i) EXPECT_EQ(vscale_init(static_cast<int16_t>(i * 20), 0, 100), i);

    // A full table answers -1 and draws nothing; -1 and freed bars are ignored.
    const auto before = snapshot();
    EXPECT_EQ(vscale_init(0, 300, 100), -1);
    vscale(-1, 5, 10);
    hscale(-1, 5, 10);
    hscale_end(0);
    hscale(0, 5, 10);
    vscale(SCALE_SLOTS, 5, 10);
    EXPECT_EQ(snapshot(), before);

    // Colours are the bar's own from its creation on.
    scale_colors(2, 5, 6);
    EXPECT_EQ(vscale_tab[3].fore, 0);
    EXPECT_EQ(vscale_tab[3].back, 7);
    hscale_end(0);
    EXPECT_EQ(hscale_init(0, 300, 100), 0);
    EXPECT_EQ(hscale_tab[0].style, 2);
    EXPECT_EQ(hscale_tab[0].fore, 5);
    EXPECT_EQ(hscale_tab[0].back, 6);
}

}  // namespace
