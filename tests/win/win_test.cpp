#include <unistd.h>

#include <filesystem>
#include <fstream>

#include "tests/win/win_fixture.h"

namespace {

namespace fs = std::filesystem;

// The current drive C: mapped to a fresh temporary folder, where save files go.
class WinCoreTest : public WinTest {
protected:
    void SetUp() override {
        WinTest::SetUp();
        map_drive_c();
    }
    void map_drive_c(platform::DriveOptions options = {}) {
        dir = fs::temp_directory_path() / ("wintest" + std::to_string(::getpid()));
        fs::create_directories(dir);
        ASSERT_TRUE(platform::dos_map_drive('C', dir.string(), nullptr, options));
        platform::dos_setdrive(2);
    }
    void TearDown() override {
        WinTest::TearDown();
        fs::remove_all(dir);
    }
    fs::path save_file(int slot) const { return dir / ("WTMP" + std::to_string(slot) + ".$$$"); }
    fs::path dir;
};

TEST_F(WinCoreTest, WinInitOpensTheFullScreenInSlotZero) {
    colour_scheme();
    ASSERT_EQ(gwstd, &gwindow[0]);
    EXPECT_EQ(gwstd->flag, GW_USED);
    EXPECT_EQ(gwstd->x0, 0);
    EXPECT_EQ(gwstd->x1, 79);
    EXPECT_EQ(gwstd->y0, 0);
    EXPECT_EQ(gwstd->y1, gy_max - 1);
    EXPECT_EQ(gwstd->color.background, 3);
    EXPECT_EQ(gwstd->font.font_ptr, font_8x16);
    EXPECT_EQ(gwstd->font.font_len, 16);
    EXPECT_EQ(gwstd->font.gchar_h, 19);
    EXPECT_EQ(gwstd->font.gchar_w, 8);

    GWIN* w = gw_open(10, 20, 30, 40);
    ASSERT_EQ(w, &gwindow[1]);
    EXPECT_EQ(w->x1, 39);
    EXPECT_EQ(w->y1, 59);
    EXPECT_EQ(w->csr_x, 0);
    EXPECT_EQ(w->csr_y, 0);
    EXPECT_EQ(w->color.win_char, 12);

    // Called again, it frees every window and every scroll bar.
    EXPECT_EQ(vscale_init(0, 0, 100), 0);
    EXPECT_EQ(hscale_init(0, 200, 100), 0);
    gw_open(0, 0, 1, 1);
    const WINCOLOR mono{0, 2, 15, 0, 15};
    win_init(&mono);
    EXPECT_EQ(gwstd, &gwindow[0]);
    EXPECT_EQ(gwindow[1].flag, 0);
    EXPECT_EQ(gwindow[2].flag, 0);
    EXPECT_EQ(vscale_init(0, 0, 100), 0);
    EXPECT_EQ(hscale_init(0, 200, 100), 0);
    win_end();
    for (const GWIN& g : gwindow) EXPECT_EQ(g.flag, 0);
}

TEST_F(WinCoreTest, SlotsAreReusedAndAFullTableAnswersNull) {
    colour_scheme();
    GWIN* a = gw_open(0, 0, 5, 5);
    GWIN* b = gw_open(0, 0, 5, 5);
    GWIN* c = gw_open(0, 0, 5, 5);
    EXPECT_EQ(gw_slot(c), 3);
    gw_close(b);
    EXPECT_EQ(gw_open(1, 1, 2, 2), b);
    EXPECT_EQ(gw_slot(a), 1);
    for (int i = 4; i < GW_SLOTS; ++i) ASSERT_NE(gw_open(0, 0, 5, 5), nullptr);

    // A thirteenth window: nullptr, and every operation takes it quietly.
    GWIN* none = gw_open(0, 0, 5, 5);
    EXPECT_EQ(none, nullptr);
    paint_noise();
    const auto before = snapshot();
    gw_store(none);
    gw_scrollup(none);
    gw_scrolldown(none);
    board(none, 1, 1, 2, 2);
    gw_restore(none);
    gw_close(none);
    EXPECT_EQ(snapshot(), before);
    EXPECT_EQ(platform::farheap_blocks(), 3u);  // the fonts only
}

// Under a window: open, save, draw over, restore. The picture comes back and
// whatever held the copy is released.
void scribble(const GWIN* w) {
    setcolor(9);
    setfillstyle(8);
    fill_graph(static_cast<int16_t>(w->x0 * 8), w->y0, static_cast<int16_t>(w->w * 8), w->h);
}

TEST_F(WinCoreTest, SaveAndRestoreInFarMemory) {
    for (int16_t mode : {GMODE_VGA, GMODE_EGA, GMODE_MONO}) {
        start(mode);
        colour_scheme();
        paint_noise();
        const auto before = snapshot();
        const uint32_t left = platform::farcoreleft();
        GWIN* w = gw_open(5, 30, 10, 100);
        gw_store(w);
        ASSERT_NE(w->buf, nullptr);
        EXPECT_EQ(w->flag, GW_USED | GW_SAVED);
        const uint32_t size = 10u * 100 * g_layer;  // DOS charges whole paragraphs and a header
        EXPECT_EQ(left - platform::farcoreleft(), ((size + 15) & ~15u) + 16) << adapter_name(mode);
        scribble(w);
        EXPECT_NE(snapshot(), before);
        gw_restore(w);
        EXPECT_EQ(snapshot(), before) << adapter_name(mode);
        EXPECT_EQ(w->buf, nullptr);
        EXPECT_EQ(w->flag, GW_USED);
        EXPECT_EQ(platform::farcoreleft(), left);
        EXPECT_FALSE(fs::exists(save_file(1)));
        gw_close(w);
    }
}

TEST_F(WinCoreTest, SaveFileWhenAskedOrWhenMemoryIsShort) {
    for (int16_t mode : {GMODE_VGA, GMODE_MONO}) {
        for (bool forced : {true, false}) {
            start(mode);
            map_drive_c();
            colour_scheme();
            paint_noise();
            const auto before = snapshot();
            gw_open(0, 0, 2, 2);
            gw_open(0, 0, 2, 2);
            GWIN* w = gw_open(3, 17, 12, 45);  // slot 3
            if (forced) {
                gw_store_flag = 1;
            } else {
                ASSERT_NE(platform::farmalloc(platform::farcoreleft() - 16 - 100), nullptr);  // 100 bytes left
            }
            gw_store(w);
            EXPECT_EQ(w->buf, nullptr);
            EXPECT_EQ(w->flag & GW_SAVED, GW_SAVED);
            ASSERT_TRUE(fs::exists(save_file(3)));
            EXPECT_EQ(fs::file_size(save_file(3)), 12u * 45 * g_layer);
            // Record i is row i read as a one-row block.
            std::ifstream in(save_file(3), std::ios::binary);
            std::vector<char> rec(12 * g_layer);
            in.read(rec.data(), static_cast<std::streamsize>(rec.size()));  // row 17
            in.read(rec.data(), static_cast<std::streamsize>(rec.size()));  // row 18
            std::vector<uint8_t> row(rec.size());
            get_graph(3, 18, 12, 1, row.data());
            EXPECT_TRUE(std::equal(row.begin(), row.end(), reinterpret_cast<uint8_t*>(rec.data())));
            in.close();

            scribble(w);
            gw_restore(w);
            EXPECT_EQ(snapshot(), before) << adapter_name(mode) << forced;
            EXPECT_FALSE(fs::exists(save_file(3)));
            EXPECT_EQ(w->flag, GW_USED);
            gw_store_flag = 0;
        }
    }
}

TEST_F(WinCoreTest, ASaveFileThatFailsTouchesOnlyTheWindow) {
    colour_scheme();
    paint_noise();
    gw_store_flag = 1;
    GWIN* w = gw_open(20, 100, 8, 60);

    // Read back short: the rows that were read come back, the rest stays as
    // drawn, nothing outside changes and the file goes.
    auto before = snapshot();
    gw_store(w);
    fs::resize_file(save_file(1), 8 * 4 * 25);  // 25 rows of 60
    scribble(w);
    const auto drawn = snapshot();
    gw_restore(w);
    EXPECT_TRUE(all_inside(changed(before, snapshot()), 160, 125, 223, 159));
    EXPECT_EQ(pixels(160, 100, 64, 25), region(before, 160, 100, 64, 25));
    EXPECT_EQ(pixels(160, 125, 64, 35), region(drawn, 160, 125, 64, 35));
    EXPECT_FALSE(fs::exists(save_file(1)));

    // Gone before the restore: nothing is put back.
    before = snapshot();
    gw_store(w);
    fs::remove(save_file(1));
    scribble(w);
    const auto scribbled = snapshot();
    gw_restore(w);
    EXPECT_EQ(snapshot(), scribbled);
    EXPECT_EQ(w->flag, GW_USED);

    // A window wider than a row buffer is not saved to file at all, and a
    // stale file of its slot is not taken for its rows.
    std::ofstream(save_file(2), std::ios::binary) << std::string(4000, '\x77');
    GWIN* wide = gw_open(0, 0, 120, 4);
    before = snapshot();
    gw_store(wide);
    EXPECT_FALSE(fs::exists(save_file(2)));
    gw_restore(wide);
    EXPECT_EQ(snapshot(), before);
    gw_close(wide);

    // A longer file of the same name is written over and read back correctly.
    std::ofstream(save_file(2), std::ios::binary) << std::string(100000, '\x77');
    GWIN* again = gw_open(40, 300, 6, 30);
    before = snapshot();
    gw_store(again);
    EXPECT_EQ(fs::file_size(save_file(2)), 100000u);  // not shortened
    scribble(again);
    gw_restore(again);
    EXPECT_EQ(snapshot(), before);
    EXPECT_FALSE(fs::exists(save_file(2)));
    gw_close(again);

    // Closed without a restore: the file does not outlive the window.
    gw_store(w);
    EXPECT_TRUE(fs::exists(save_file(1)));
    gw_close(w);
    EXPECT_FALSE(fs::exists(save_file(1)));
}

TEST_F(WinCoreTest, ASaveFileThatCannotBeWrittenLeavesNoFile) {
    map_drive_c({.write_protected = true});
    colour_scheme();
    paint_noise();
    gw_store_flag = 1;
    GWIN* w = gw_open(20, 100, 8, 60);
    const auto before = snapshot();
    testing::internal::CaptureStderr();  // the default critical-error handler reports
    gw_store(w);
    scribble(w);
    gw_restore(w);
    testing::internal::GetCapturedStderr();
    EXPECT_TRUE(all_inside(changed(before, snapshot()), 160, 100, 223, 159));
    EXPECT_TRUE(fs::is_empty(dir));
    EXPECT_EQ(w->flag, GW_USED);
}

TEST_F(WinCoreTest, ScrollingMovesByTheFontPitchAndKeepsTheBackground) {
    colour_scheme();
    paint_noise();
    GWIN* w = gw_open(10, 50, 20, 100);  // font pitch 19 on VGA
    setbackgroundcolor(6);
    const auto before = snapshot();
    gw_scrollup(w);
    EXPECT_EQ(getbackgroundcolor(), 6);
    EXPECT_TRUE(all_inside(changed(before, snapshot()), 80, 50, 239, 149));
    EXPECT_EQ(pixels(80, 50, 160, 81), region(before, 80, 69, 160, 81));
    EXPECT_EQ(pixels(80, 131, 160, 19), std::vector<uint8_t>(160 * 19, 3));

    gw_scrolldown(w);
    EXPECT_EQ(getbackgroundcolor(), 6);
    EXPECT_EQ(pixels(80, 50, 160, 19), std::vector<uint8_t>(160 * 19, 3));
    EXPECT_EQ(pixels(80, 69, 160, 62), region(before, 80, 69, 160, 62));

    // A window lower than one line is cleared, and nothing above or below it.
    GWIN* low = gw_open(40, 300, 4, 10);
    const auto under = snapshot();
    gw_scrollup(low);
    EXPECT_TRUE(all_inside(changed(under, snapshot()), 320, 300, 351, 309));
    EXPECT_EQ(pixels(320, 300, 32, 10), std::vector<uint8_t>(32 * 10, 3));
    paint_noise();
    const auto again = snapshot();
    gw_scrolldown(low);
    EXPECT_TRUE(all_inside(changed(again, snapshot()), 320, 300, 351, 309));
}

TEST_F(WinCoreTest, BoardFillsAndDrawsTwoOutlines) {
    colour_scheme();
    paint_noise();
    const auto state = drawing_state();
    const auto before = snapshot();
    board(gwstd, 10, 100, 20, 50);
    EXPECT_EQ(drawing_state(), state);
    EXPECT_TRUE(all_inside(changed(before, snapshot()), 78, 98, 241, 151));
    EXPECT_EQ(pixels(81, 101, 158, 48), std::vector<uint8_t>(158 * 48, 3));
    for (int x : {80, 239, 78, 241}) {
        for (int y = 98; y <= 151; ++y) {
            if (x == 78 || x == 241 || (y >= 100 && y <= 149)) {
                ASSERT_EQ(px(x, y), 0) << x << "," << y;
            }
        }
    }
    for (int y : {100, 149, 98, 151}) EXPECT_EQ(pixels(80, y, 160, 1), std::vector<uint8_t>(160, 0));
    EXPECT_EQ(px(79, 99), before[99 * gx_max + 79]);  // between the outlines
}

}  // namespace
