#include <vector>

#include "graph_fixture.h"
#include "platform/machine.h"
#include "platform/ports/ports.h"

namespace {

std::vector<uint8_t> block_of(int w, int h) { return std::vector<uint8_t>(static_cast<size_t>(w) * h * g_layer); }

TEST_P(OnAdapter, GetThenPutRestoresTheScreenInEveryMode) {
    paint_noise();
    const auto screen = snapshot();
    auto buf = block_of(7, 33);
    get_graph(3, 11, 7, 33, buf.data());
    put_graph(3, 11, 7, 33, buf.data(), G_REPLACE);
    EXPECT_TRUE(changed(screen, snapshot()).empty());
    put_graph(3, 11, 7, 33, buf.data(), G_AND);
    put_graph(3, 11, 7, 33, buf.data(), G_OR);
    EXPECT_TRUE(changed(screen, snapshot()).empty());
    put_graph(3, 11, 7, 33, buf.data(), G_XOR);
    for (int y = 11; y < 44; ++y)
        for (int x = 24; x < 80; ++x) ASSERT_EQ(px(x, y), 0);
    put_graph(3, 11, 7, 33, buf.data(), G_XOR);
    EXPECT_TRUE(changed(screen, snapshot()).empty());
    // And the block moved elsewhere shows the same picture there.
    put_graph(40, 200, 7, 33, buf.data(), G_REPLACE);
    for (int y = 0; y < 33; ++y)
        for (int x = 0; x < 56; ++x) ASSERT_EQ(px(320 + x, 200 + y), screen[(11 + y) * gx_max + 24 + x]);
}

TEST(Blocks, OneRowBlockIsEachPlaneInTurn) {
    start_graphics(GMODE_VGA);
    setcolor(5);  // planes 0 and 2
    line(16, 9, 23, 9, 0);
    setcolor(10);  // planes 1 and 3
    line(24, 9, 31, 9, 0);
    uint8_t buf[4 * 3] = {};
    get_graph(2, 9, 3, 1, buf);
    const uint8_t want[12] = {0xFF, 0x00, 0x00, 0x00, 0xFF, 0x00, 0xFF, 0x00, 0x00, 0x00, 0xFF, 0x00};
    EXPECT_EQ(std::vector<uint8_t>(buf, buf + 12), std::vector<uint8_t>(want, want + 12));
}

TEST_P(OnAdapter, PutClippedTakesVisibleColumnsFromTheirPlaces) {
    // Block of 4 x 3 bytes; byte j of row r of plane p = 16 p + 4 r + j (all planes non-zero patterns).
    const int w = 4, h = 3;
    auto buf = block_of(w, h);
    for (int p = 0; p < g_layer; ++p)
        for (int r = 0; r < h; ++r)
            for (int j = 0; j < w; ++j) buf[p * w * h + r * w + j] = static_cast<uint8_t>(0x11 * (j + 1) + 16 * p + r);
    clip(16, 101, 31, static_cast<int16_t>(gy_max - 1));  // byte columns 2-3, rows from 101
    put_graph(1, 100, w, h, buf.data(), G_REPLACE);
    clip(0, 0, 639, static_cast<int16_t>(gy_max - 1));
    std::vector<uint8_t> got(static_cast<size_t>(g_layer) * 4 * 3);
    get_graph(1, 100, 4, 3, got.data());
    for (int p = 0; p < g_layer; ++p)
        for (int r = 0; r < h; ++r)
            for (int j = 0; j < w; ++j) {
                const bool visible = r >= 1 && (j == 1 || j == 2);
                ASSERT_EQ(got[p * w * h + r * w + j], visible ? buf[p * w * h + r * w + j] : 0)
                    << "plane " << p << " row " << r << " col " << j;
            }
}

TEST(Blocks, PutVGraphWritesOnePlaneSourceIntoSelectedPlanes) {
    start_graphics(GMODE_VGA);
    const uint8_t src[2 * 5] = {0xF0, 0x0F, 0, 0, 0, 0x3C, 0xC3, 0, 0, 0};  // 2 rows, stride 5
    put_v_graph(10, 20, 2, 2, src, G_REPLACE, 0x5, 5);
    EXPECT_EQ(px(80, 20), 5);
    EXPECT_EQ(px(84, 20), 0);
    EXPECT_EQ(px(90, 21), 0);
    EXPECT_EQ(px(88, 21), 5);
}

TEST_P(OnAdapter, OverlappingMovesCopyAsIfThroughABuffer) {
    paint_noise();
    const auto s = snapshot();
    auto at = [&](int x, int y) { return s[y * gx_max + x]; };
    move(2, 50, 10, 20, 2, 51);  // one row down onto itself
    for (int y = 51; y < 71; ++y)
        for (int x = 16; x < 96; ++x) ASSERT_EQ(px(x, y), at(x, y - 1)) << x << "," << y;
    EXPECT_EQ(px(16, 50), at(16, 50));
    paint_noise();
    move(5, 10, 10, 4, 3, 10);  // two bytes left on the same rows
    for (int y = 10; y < 14; ++y)
        for (int x = 24; x < 104; ++x) ASSERT_EQ(px(x, y), at(x + 16, y));
    EXPECT_EQ(px(104, 10), at(104, 10));
    paint_noise();
    move(5, 30, 10, 4, 7, 29);  // up and right
    for (int y = 29; y < 33; ++y)
        for (int x = 56; x < 136; ++x) ASSERT_EQ(px(x, y), at(x - 16, y + 1));
}

TEST_P(OnAdapter, ScrollsMoveAndFillWithBackgroundColour) {
    const int bg_px = gcolor_max == 1 ? 1 : 11;
    setbackgroundcolor(11);  // bit 0 set: lit on the monochrome card
    struct Case {
        void (*scroll)(int16_t, int16_t, int16_t, int16_t, int16_t);
        int dx, dy;               // source offset of a surviving pixel, in pixels
        int fx0, fy0, fx1, fy1;   // filled strip, inclusive pixels
    };
    // Region: byte columns 10-29 (pixels 80-239), rows 100-131.
    const Case cases[] = {
        {gscroll_up, 0, 3, 80, 129, 239, 131},
        {gscroll_down, 0, -3, 80, 100, 239, 102},
        {gscroll_left, 24, 0, 216, 100, 239, 131},
        {gscroll_right, -24, 0, 80, 100, 103, 131},
    };
    for (const Case& c : cases) {
        paint_noise();
        const auto s = snapshot();
        c.scroll(10, 100, 20, 32, 3);
        const auto after = snapshot();
        for (int y = 96; y < 136; ++y)
            for (int x = 72; x < 248; ++x) {
                const bool inside = x >= 80 && x < 240 && y >= 100 && y < 132;
                const bool strip = x >= c.fx0 && x <= c.fx1 && y >= c.fy0 && y <= c.fy1;
                const int want = !inside ? s[y * gx_max + x] : strip ? bg_px : s[(y + c.dy) * gx_max + x + c.dx];
                ASSERT_EQ(after[y * gx_max + x], want) << x << "," << y;
            }
    }
    // n equal to h: nothing moves, everything is background.
    paint_noise();
    gscroll_up(10, 100, 20, 32, 32);
    for (int y = 100; y < 132; ++y)
        for (int x = 80; x < 240; ++x) ASSERT_EQ(px(x, y), bg_px);
    EXPECT_EQ(fill_pattern[0], 0);  // the fill pattern is not touched
}

TEST(Blocks, ScrollRightByOneColumn) {
    start_graphics(GMODE_VGA);
    paint_noise();
    const auto s = snapshot();
    setbackgroundcolor(4);
    gscroll_right(10, 100, 20, 32, 1);
    for (int y = 100; y < 132; ++y) {
        for (int x = 80; x < 88; ++x) ASSERT_EQ(px(x, y), 4);
        for (int x = 88; x < 240; ++x) ASSERT_EQ(px(x, y), s[y * 640 + x - 8]);
        ASSERT_EQ(px(240, y), s[y * 640 + 240]);
    }
}

TEST(MemoryRoutines, ClearAndFillRespectTheCount) {
    uint8_t buf[8] = {1, 2, 3, 4, 5, 6, 7, 8};
    clr_mem(buf + 1, 0);
    EXPECT_EQ(buf[1], 2);
    clr_mem(buf + 1, 3);
    fill_mem(buf + 5, 2, 0x1AB);
    const uint8_t want[8] = {1, 0, 0, 0, 5, 0xAB, 0xAB, 8};
    EXPECT_EQ(std::vector<uint8_t>(buf, buf + 8), std::vector<uint8_t>(want, want + 8));
}

TEST(MemoryRoutines, BeepTogglesTheSpeakerAndRestoresThePort) {
    platform::machine_start();
    platform::port_out(0x61, 0x33);
    const uint32_t before = platform::speaker_edges();
    beep(3);
    EXPECT_EQ(platform::speaker_edges(), before + 3);
    EXPECT_EQ(platform::speaker_port(), 0x33);
}

}  // namespace

#include <cerrno>
#include <filesystem>
#include <fstream>

#include "platform/dos.h"

namespace {

TEST(MemoryRoutines, FarreadReadsOrLeavesTheDosErrorInErrno) {
    namespace fs = std::filesystem;
    const fs::path dir = fs::temp_directory_path() / ("farread" + std::to_string(::getpid()));
    fs::create_directories(dir);
    std::ofstream(dir / "DATA.BIN") << "0123456789";
    platform::dos_reset();
    ASSERT_TRUE(platform::dos_map_drive('C', dir.string()));
    const int32_t h = platform::dos_open("c:\\data.bin", platform::kDosRead);
    ASSERT_GE(h, 0);
    uint8_t buf[8] = {};
    EXPECT_EQ(farread(static_cast<int16_t>(h), buf, 8), 8);
    EXPECT_EQ(buf[7], '7');
    EXPECT_EQ(farread(static_cast<int16_t>(h), buf, 8), 2);
    EXPECT_EQ(farread(static_cast<int16_t>(h), buf, 8), 0);
    errno = 0;
    EXPECT_EQ(farread(77, buf, 8), -1);
    EXPECT_EQ(errno, platform::doserr::kInvalidHandle);
    platform::dos_reset();
    fs::remove_all(dir);
}

}  // namespace

namespace {

// AND on the monochrome card combines too (the uniform rule), it does not store.
TEST_P(OnAdapter, PutGraphModesCombinePlaneByPlane) {
    struct Case {
        int16_t mode;
        uint8_t want;
    };
    for (const Case c : {Case{G_REPLACE, 0xF0}, Case{G_AND, 0x30}, Case{G_OR, 0xFC}, Case{G_XOR, 0xCC}}) {
        std::vector<uint8_t> screen(static_cast<size_t>(g_layer), 0x3C), block(static_cast<size_t>(g_layer), 0xF0);
        put_graph(5, 7, 1, 1, screen.data(), G_REPLACE);
        put_graph(5, 7, 1, 1, block.data(), c.mode);
        std::vector<uint8_t> got(static_cast<size_t>(g_layer));
        get_graph(5, 7, 1, 1, got.data());
        EXPECT_EQ(got, std::vector<uint8_t>(static_cast<size_t>(g_layer), c.want)) << "mode " << c.mode;
    }
}

}  // namespace
