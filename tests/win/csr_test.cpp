#include "tests/win/win_fixture.h"

namespace {

class CsrTest : public WinTest {
protected:
    void SetUp() override {
        WinTest::SetUp();
        paint_noise();
        gcsr_init();
    }
};

TEST_F(CsrTest, InitKeepsPositionAndSetsTheNormalShape) {
    gcsr_buf.x = 40;
    gcsr_buf.y = 50;
    gcsr_buf.flag = 3;
    gcsr_buf.ch = 9;
    gcsr_init();
    EXPECT_EQ(gcsr_buf.flag, 0);
    EXPECT_EQ(gcsr_buf.ch, 2);
    EXPECT_EQ(gcsr_buf.cw, 8);
    EXPECT_EQ(gcsr_buf.flash_cnt, 0);
    EXPECT_EQ(get_csr_x(), 40);
    EXPECT_EQ(get_csr_y(), 50);
    EXPECT_EQ(get_csr_h(), 2);
}

TEST_F(CsrTest, BarIsAnXorAtTheBottomOfTheCellAndOffPutsTheScreenBack) {
    const auto before = snapshot();
    const auto state = drawing_state();
    gcsr(80, 100);
    EXPECT_EQ(snapshot(), before);  // still off
    gcsr_on();
    const auto on = snapshot();
    auto d = changed(before, on);
    EXPECT_EQ(d.size(), 8u * 2);  // 80-87, rows 100 + 19 - 2 and + 1
    EXPECT_TRUE(all_inside(d, 80, 117, 87, 118));
    for (auto [x, y] : d) EXPECT_EQ(px(x, y), before[static_cast<size_t>(y) * gx_max + x] ^ 15);
    EXPECT_EQ(drawing_state(), state);

    gcsr(160, 200);  // moves the bar: old place clean, new place shows it
    d = changed(before, snapshot());
    EXPECT_EQ(d.size(), 16u);
    EXPECT_TRUE(all_inside(d, 160, 217, 167, 218));

    gcsr_high(17);  // insert shape: rows y + 2 to y + 18
    d = changed(before, snapshot());
    EXPECT_EQ(d.size(), 8u * 17);
    EXPECT_TRUE(all_inside(d, 160, 202, 167, 218));

    gcsr_width(16);
    EXPECT_EQ(changed(before, snapshot()).size(), 16u * 17);

    gcsr_off();
    EXPECT_EQ(snapshot(), before);
    EXPECT_EQ(gcsr_buf.flag, 0);
}

TEST_F(CsrTest, ASecondDrawOrEraseChangesNothing) {
    const auto before = snapshot();
    gcsr(8, 8);
    gcsr_on();
    const auto on = snapshot();
    gcsr_set();
    gcsr_set();
    EXPECT_EQ(snapshot(), on);

    // A saved record that claims a shown bar, put back after the bar was
    // erased: the next erase is a no-op and the draw after it shows the bar.
    G_Csr save;
    get_csr_setting(&save);
    gcsr_off();
    EXPECT_EQ(snapshot(), before);
    set_csr_setting(&save);
    EXPECT_EQ(gcsr_buf.flag, GCSR_ON | GCSR_SHOWN);
    EXPECT_EQ(snapshot(), before);
    gcsr_clr();
    EXPECT_EQ(snapshot(), before);
    gcsr_set();
    EXPECT_EQ(snapshot(), on);
    gcsr_end();
    EXPECT_EQ(snapshot(), before);
    EXPECT_EQ(gcsr_buf.flag, 0);
}

TEST_F(CsrTest, BlinkTogglesEveryThreeTicksOnlyWhileOn) {
    auto set_tick = [](uint8_t t) { platform::pokeb(platform::bda::kSeg, platform::bda::kTickCount, t); };
    const auto before = snapshot();
    gcsr(0, 0);
    set_tick(250);
    gcsr_ctl();  // off: nothing counted
    EXPECT_EQ(gcsr_buf.flash_cnt, 0);

    gcsr_on();
    const auto on = snapshot();
    set_tick(1);
    gcsr_ctl();  // the tick seen while off was not remembered: 1 - 0 = 1
    EXPECT_EQ(gcsr_buf.flash_cnt, 1);
    EXPECT_EQ(snapshot(), on);
    set_tick(2);
    gcsr_ctl();
    EXPECT_EQ(snapshot(), on);
    set_tick(3);
    gcsr_ctl();  // third tick: erased
    EXPECT_EQ(gcsr_buf.flash_cnt, 0);
    EXPECT_EQ(snapshot(), before);
    EXPECT_EQ(gcsr_buf.flag, GCSR_ON);
    set_tick(255);
    gcsr_ctl();  // 252 ticks at once: drawn again
    EXPECT_EQ(snapshot(), on);
    set_tick(2);
    gcsr_ctl();  // 255 -> 2 wraps: 3 ticks
    EXPECT_EQ(snapshot(), before);
}

TEST_F(CsrTest, MonochromeLinePitchPlacesTheBar) {
    start(GMODE_MONO);
    paint_noise();
    gcsr_init();
    const auto before = snapshot();
    gcsr(80, 100);
    gcsr_on();
    const auto d = changed(before, snapshot());
    EXPECT_EQ(d.size(), 16u);
    EXPECT_TRUE(all_inside(d, 80, 114, 87, 115));  // G = 16
    gcsr_off();
    EXPECT_EQ(snapshot(), before);
}

}  // namespace
