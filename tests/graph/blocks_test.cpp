/*
 * Checks the kernel's block routines against the screen: get_graph and put_graph in each combining
 * mode, the one-plane put_v_graph, overlapping moves, the four scrolls, and the clr_mem, fill_mem,
 * beep and farread helpers. A block buffer holds g_layer planes one after another, each w bytes
 * wide by h rows, so byte j of row r of plane p sits at p*w*h + r*w + j. The routines take x in
 * byte columns of eight pixels, while px and snapshot work in pixels. The out-of-range tests paint
 * the whole of video memory with distinct values, copy it, run a routine and count the bytes that
 * changed outside the on-screen part of its region.
 */
#include <algorithm>
#include <vector>

#include "graph_fixture.h"
#include "platform/machine.h"
#include "platform/ports/ports.h"

namespace {

// Zero-filled buffer for one w by h byte block per plane; 7 by 33 on four planes is 924 bytes, on
// the monochrome card 231.
std::vector<uint8_t> block_of(int w, int h) { return std::vector<uint8_t>(static_cast<size_t>(w) * h * g_layer); }

// The block is byte column 3, so pixels 24 to 79, rows 11 to 43.
TEST_P(OnAdapter, GetThenPutRestoresTheScreenInEveryMode) {
    paint_noise();
    const auto screen = snapshot();
    auto buf = block_of(7, 33);
    get_graph(3, 11, 7, 33, buf.data());
    put_graph(3, 11, 7, 33, buf.data(), G_REPLACE);
    EXPECT_TRUE(changed(screen, snapshot()).empty());
    // AND and then OR of a block with the very bytes it came from leave every bit as it was, so
    // the screen must still match.
    put_graph(3, 11, 7, 33, buf.data(), G_AND);
    put_graph(3, 11, 7, 33, buf.data(), G_OR);
    EXPECT_TRUE(changed(screen, snapshot()).empty());
    put_graph(3, 11, 7, 33, buf.data(), G_XOR);
    // XOR of the block onto identical screen bytes clears every bit, so each pixel of the 56 by 33
    // area reads colour 0.
    for (int y = 11; y < 44; ++y)
        for (int x = 24; x < 80; ++x) ASSERT_EQ(px(x, y), 0);
    // XOR again gives 0 ^ b = b, which brings the original picture back.
    put_graph(3, 11, 7, 33, buf.data(), G_XOR);
    EXPECT_TRUE(changed(screen, snapshot()).empty());
    // And the block moved elsewhere shows the same picture there.
    put_graph(40, 200, 7, 33, buf.data(), G_REPLACE);
    // Byte column 40 is pixel 320; each pixel there must equal the one at the block's old place,
    // pixel 24 + x of row 11 + y, in the first snapshot.
    for (int y = 0; y < 33; ++y)
        for (int x = 0; x < 56; ++x) ASSERT_EQ(px(320 + x, 200 + y), screen[(11 + y) * gx_max + 24 + x]);
}

// Pixels 16 to 23 are byte column 2 and pixels 24 to 31 byte column 3, so a three-byte get from
// column 2 takes one byte lit by colour 5, one lit by colour 10 and one blank.
TEST(Blocks, OneRowBlockIsEachPlaneInTurn) {
    start_graphics(GMODE_VGA);
    setcolor(5);  // planes 0 and 2
    line(16, 9, 23, 9, 0);
    setcolor(10);  // planes 1 and 3
    line(24, 9, 31, 9, 0);
    uint8_t buf[4 * 3] = {};
    get_graph(2, 9, 3, 1, buf);
    // Three bytes per plane: planes 0 and 2 have FF in the first byte (colour 5), planes 1 and 3
    // have FF in the second (colour 10), and the third byte, pixels 32 to 39, is blank everywhere.
    const uint8_t want[12] = {0xFF, 0x00, 0x00, 0x00, 0xFF, 0x00, 0xFF, 0x00, 0x00, 0x00, 0xFF, 0x00};
    EXPECT_EQ(std::vector<uint8_t>(buf, buf + 12), std::vector<uint8_t>(want, want + 12));
}

// Puts a 4 by 3 block at byte column 1 under a clip that leaves only byte columns 2 and 3 from row
// 101 on, then reads the full block back to check that each visible byte came from its own place
// in the source.
TEST_P(OnAdapter, PutClippedTakesVisibleColumnsFromTheirPlaces) {
    // Block of 4 x 3 bytes; byte j of row r of plane p = 16 p + 4 r + j (all planes non-zero patterns).
    const int w = 4, h = 3;
    auto buf = block_of(w, h);
    for (int p = 0; p < g_layer; ++p)
        for (int r = 0; r < h; ++r)
            for (int j = 0; j < w; ++j) buf[p * w * h + r * w + j] = static_cast<uint8_t>(0x11 * (j + 1) + 16 * p + r);
    // Clip bounds are inclusive pixels; x 16 to 31 is byte columns 2 and 3.
    clip(16, 101, 31, static_cast<int16_t>(gy_max - 1));  // byte columns 2-3, rows from 101
    put_graph(1, 100, w, h, buf.data(), G_REPLACE);
    // Puts the whole-screen clip back before reading the block.
    clip(0, 0, 639, static_cast<int16_t>(gy_max - 1));
    std::vector<uint8_t> got(static_cast<size_t>(g_layer) * 4 * 3);
    get_graph(1, 100, 4, 3, got.data());
    for (int p = 0; p < g_layer; ++p)
        for (int r = 0; r < h; ++r)
            for (int j = 0; j < w; ++j) {
                // With the block at byte column 1, columns j = 1 and 2 land on byte columns 2 and
                // 3, and rows r = 1 and 2 are screen rows 101 and 102; the test relies on the
                // clipped-away bytes reading zero.
                const bool visible = r >= 1 && (j == 1 || j == 2);
                ASSERT_EQ(got[p * w * h + r * w + j], visible ? buf[p * w * h + r * w + j] : 0)
                    << "plane " << p << " row " << r << " col " << j;
            }
}

TEST(Blocks, PutVGraphWritesOnePlaneSourceIntoSelectedPlanes) {
    start_graphics(GMODE_VGA);
    const uint8_t src[2 * 5] = {0xF0, 0x0F, 0, 0, 0, 0x3C, 0xC3, 0, 0, 0};  // 2 rows, stride 5
    // Two bytes wide, two rows, rows taken five source bytes apart; mask 0x5 selects planes 0 and
    // 2, so a set source bit shows as colour 5.
    put_v_graph(10, 20, 2, 2, src, G_REPLACE, 0x5, 5);
    // Pixel 80 is bit 7 of byte column 10, set in 0xF0; pixel 84 is bit 3, clear.
    EXPECT_EQ(px(80, 20), 5);
    EXPECT_EQ(px(84, 20), 0);
    // Row 21 takes src[5] and src[6]; pixel 90 is bit 5 of 0xC3, clear, and pixel 88 is its bit 7,
    // set.
    EXPECT_EQ(px(90, 21), 0);
    EXPECT_EQ(px(88, 21), 5);
}

// Each move overlaps its own source, so a routine that copies in the wrong direction would read
// bytes it has already overwritten.
TEST_P(OnAdapter, OverlappingMovesCopyAsIfThroughABuffer) {
    paint_noise();
    const auto s = snapshot();
    auto at = [&](int x, int y) { return s[y * gx_max + x]; };
    // Byte columns 2 to 11 (pixels 16 to 95), rows 50 to 69, land on rows 51 to 70; each row must
    // hold the old row above it.
    move(2, 50, 10, 20, 2, 51);  // one row down onto itself
    for (int y = 51; y < 71; ++y)
        for (int x = 16; x < 96; ++x) ASSERT_EQ(px(x, y), at(x, y - 1)) << x << "," << y;
    // Row 50 is source only and keeps its pixels.
    EXPECT_EQ(px(16, 50), at(16, 50));
    paint_noise();
    // The lambda at still reads the first snapshot, so these checks rely on paint_noise painting
    // the same picture each call.
    move(5, 10, 10, 4, 3, 10);  // two bytes left on the same rows
    for (int y = 10; y < 14; ++y)
        for (int x = 24; x < 104; ++x) ASSERT_EQ(px(x, y), at(x + 16, y));
    // Pixel 104 is the first byte right of the destination and keeps its value.
    EXPECT_EQ(px(104, 10), at(104, 10));
    paint_noise();
    move(5, 30, 10, 4, 7, 29);  // up and right
    for (int y = 29; y < 33; ++y)
        for (int x = 56; x < 136; ++x) ASSERT_EQ(px(x, y), at(x - 16, y + 1));
}

TEST_P(OnAdapter, ScrollsMoveAndFillWithBackgroundColour) {
    // Background 11 has bit 0 set, so on the monochrome card (gcolor_max 1) the filled strip reads
    // as pixel 1.
    const int bg_px = gcolor_max == 1 ? 1 : 11;
    setbackgroundcolor(11);  // bit 0 set: lit on the monochrome card
    struct Case {
        void (*scroll)(int16_t, int16_t, int16_t, int16_t, int16_t);
        int dx, dy;              // source offset of a surviving pixel, in pixels
        int fx0, fy0, fx1, fy1;  // filled strip, inclusive pixels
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
        // Up and down move n rows; left and right move n byte columns, so 3 is 24 pixels.
        c.scroll(10, 100, 20, 32, 3);
        const auto after = snapshot();
        // Checks four rows and one byte column around the region as well, to catch any spill.
        for (int y = 96; y < 136; ++y)
            for (int x = 72; x < 248; ++x) {
                const bool inside = x >= 80 && x < 240 && y >= 100 && y < 132;
                const bool strip = x >= c.fx0 && x <= c.fx1 && y >= c.fy0 && y <= c.fy1;
                // E.g. gscroll_left at (100, 110): inside, not in the strip, so it must show the
                // old pixel at (124, 110).
                const int want = !inside ? s[y * gx_max + x] : strip ? bg_px : s[(y + c.dy) * gx_max + x + c.dx];
                ASSERT_EQ(after[y * gx_max + x], want) << x << "," << y;
            }
    }
    // n equal to h: nothing moves, everything is background.
    paint_noise();
    // Scrolling up by the full height of 32 rows leaves no surviving row.
    gscroll_up(10, 100, 20, 32, 32);
    for (int y = 100; y < 132; ++y)
        for (int x = 80; x < 240; ++x) ASSERT_EQ(px(x, y), bg_px);
    EXPECT_EQ(fill_pattern[0], 0);  // the fill pattern is not touched
}

// A one-column right scroll moves each row 8 pixels right and fills pixels 80 to 87 with colour 4;
// pixel 240, just past the region, must not change.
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

// --- moves and scrolls out of range -------------------------------------------

// All of the video memory the kernel draws into: the four planes, or the
// monochrome card's 64 KiB at B000h (both pages).
std::vector<uint8_t> video_memory() {
    // Planar cards give four 64 KiB planes one after another, 256 KiB in all.
    std::vector<uint8_t> v;
    if (g_layer == 1) {
        for (uint32_t off = 0; off < 0x10000; ++off) v.push_back(platform::peekb(0xB000, static_cast<uint16_t>(off)));
    } else {
        for (int p = 0; p < 4; ++p) v.insert(v.end(), platform::vga_plane(p), platform::vga_plane(p) + 0x10000);
    }
    return v;
}

// Where byte column bx of screen row y, plane p, lies in video_memory().
size_t video_index(int bx, int y, int p) {
    // The byte's offset is its row's start in gline_tab plus bx, cut to 16 bits as the segment
    // offset would be.
    const auto off = static_cast<uint16_t>(gline_tab[y] + bx);
    // The difference of linear addresses from B000:0 places the byte in the 64 KiB copy, so page
    // B800 lands 0x8000 further on.
    if (g_layer == 1) return platform::linear(g_mono_seg, off) - platform::linear(0xB000, 0);
    return static_cast<size_t>(p) * 0x10000 + platform::vga_offset(g_vga_seg, off);
}

// Every byte of video memory, on the screen or not, gets a value that its
// neighbours and the rows around it do not share (paint_noise repeats itself
// on the monochrome card).
void paint_all_memory() {
    for (uint32_t i = 0; i < 0x10000; ++i) {
        // Neighbouring bytes differ by 37 and the i >> 8 term shifts each 256-byte run, e.g. i = 0
        // gives 0, i = 1 gives 37, i = 256 gives 1; plane p adds 61 * p so the same offset differs
        // across planes.
        const auto v = static_cast<uint8_t>(i * 37 + (i >> 8));
        if (g_layer == 1)
            platform::pokeb(0xB000, static_cast<uint16_t>(i), v);
        else
            for (int p = 0; p < 4; ++p) platform::vga_plane(p)[i] = static_cast<uint8_t>(v + 61 * p);
    }
}

// Count of bytes that changed outside the screen part of the block at byte
// column x, row y, w bytes by h rows.
int changes_outside(const std::vector<uint8_t>& before, const std::vector<uint8_t>& after, int x, int y, int w, int h) {
    // Marks the bytes the routine may change: its region clamped to rows 0 to gy_max - 1 and byte
    // columns 0 to gx_maxb - 1, in every plane; a region wholly off the screen marks none, so any
    // change at all counts.
    std::vector<bool> may(before.size());
    for (int r = std::max(y, 0); r < std::min(y + h, static_cast<int>(gy_max)); ++r)
        for (int c = std::max(x, 0); c < std::min(x + w, static_cast<int>(gx_maxb)); ++c)
            for (int p = 0; p < g_layer; ++p) may[video_index(c, r, p)] = true;
    int n = 0;
    for (size_t i = 0; i < before.size(); ++i) n += before[i] != after[i] && !may[i];
    return n;
}

// Only the on-screen part of a move's destination, or of a scroll's region, may change; memory
// past the last row or column, or on the other monochrome page, must stay as painted.
TEST_P(OnAdapter, MovesAndScrollsOutOfRangeWriteOnlyTheirRegionOnTheScreen) {
    setbackgroundcolor(11);  // bit 0 set: a lit strip on the monochrome card
    const auto B = gy_max, R = gx_maxb;
    struct MoveCase {
        const char* what;
        int16_t sx, sy, w, h, dx, dy;  // the region is the destination
    };
    // E.g. "far off in both directions" has a source from column -30000 to 2766 but a destination
    // at row 32000, below the screen, so no byte at all may change.
    const MoveCase moves[] = {
        {"destination below the last row", 10, static_cast<int16_t>(B - 20), 5, 10, 10, static_cast<int16_t>(B - 5)},
        {"source below the last row", 10, static_cast<int16_t>(B - 5), 5, 10, 10, 100},
        {"destination past the last column", static_cast<int16_t>(R - 10), 50, 8, 10, static_cast<int16_t>(R - 4), 60},
        {"source past the last column", static_cast<int16_t>(R - 4), 60, 8, 10, static_cast<int16_t>(R - 10), 50},
        {"destination left of and above the screen", 2, 10, 4, 4, -2, -3},
        {"larger than the screen", 0, 0, 200, 1000, 1, 1},
        {"far off in both directions", -30000, 5, 32767, 3, 4, 32000},
    };
    for (const MoveCase& c : moves) {
        paint_all_memory();
        const auto before = video_memory();
        move(c.sx, c.sy, c.w, c.h, c.dx, c.dy);
        EXPECT_EQ(changes_outside(before, video_memory(), c.dx, c.dy, c.w, c.h), 0) << "move: " << c.what;
    }

    struct ScrollCase {
        const char* what;
        int16_t x, y, w, h, n;
    };
    // The region is x, y, w, h in byte columns and rows; n counts rows for up and down and byte
    // columns for left and right.
    const ScrollCase scrolls[] = {
        {"region below the last row", 10, static_cast<int16_t>(B - 10), 5, 30, 3},
        {"region past the last column", static_cast<int16_t>(R - 5), 100, 10, 20, 2},
        {"region left of and above the screen", -3, -5, 10, 20, 2},
        {"n beyond the height and the width", 10, 100, 5, 20, 25},
        {"n beyond the width", 10, 100, 5, 20, 7},
        {"n negative", 10, 100, 5, 20, -3},
        {"n largest", 10, 100, 5, 20, 32767},
        {"n smallest", 10, 100, 5, 20, -32768},
        {"region larger than the screen", -100, -1000, 32767, 32767, 500},
    };
    const struct {
        const char* name;
        void (*scroll)(int16_t, int16_t, int16_t, int16_t, int16_t);
    } routines[] = {{"up", gscroll_up}, {"down", gscroll_down}, {"left", gscroll_left}, {"right", gscroll_right}};
    // Each of the four routines runs all nine cases, 36 checks.
    for (const auto& r : routines)
        for (const ScrollCase& c : scrolls) {
            paint_all_memory();
            const auto before = video_memory();
            r.scroll(c.x, c.y, c.w, c.h, c.n);
            EXPECT_EQ(changes_outside(before, video_memory(), c.x, c.y, c.w, c.h), 0) << r.name << ": " << c.what;
        }
}

// A scroll works on the part of its region that lies on the screen; an n
// beyond that part's extent scrolls everything out, a negative n nothing.
TEST_P(OnAdapter, ScrollsOutOfRangeWorkOnTheVisiblePart) {
    // Same colour rule as the in-range scroll test: pixel 1 on the monochrome card, 11 on colour
    // cards.
    const int bg_px = gcolor_max == 1 ? 1 : 11;
    setbackgroundcolor(11);
    const int B = gy_max, X = gx_max;
    struct Case {
        const char* what;
        void (*scroll)(int16_t, int16_t, int16_t, int16_t, int16_t);
        int16_t x, y, w, h, n;
        int vx0, vy0, vx1, vy1;  // visible part of the region, inclusive pixels
        int dx, dy;              // source offset of a surviving pixel
        int fx0, fy0, fx1, fy1;  // filled strip, inclusive pixels (empty when fx0 > fx1)
    };
    // E.g. "up, cut at the bottom": rows B - 10 to B + 19 leave rows B - 10 to B - 1 on the
    // screen; up by 3 each keeps the pixel three rows below, and rows B - 3 to B - 1 fill. "down,
    // cut at the top" fills rows 0 and 1 rather than taking rows from above the screen.
    const Case cases[] = {
        {"up, cut at the bottom", gscroll_up, 10, static_cast<int16_t>(B - 10), 5, 30, 3, 80, B - 10, 119, B - 1, 0, 3,
         80, B - 3, 119, B - 1},
        {"down, cut at the bottom", gscroll_down, 10, static_cast<int16_t>(B - 10), 5, 30, 3, 80, B - 10, 119, B - 1, 0,
         -3, 80, B - 10, 119, B - 8},
        {"down, cut at the top", gscroll_down, 10, -4, 5, 10, 2, 80, 0, 119, 5, 0, -2, 80, 0, 119, 1},
        {"left, cut at the right", gscroll_left, static_cast<int16_t>(X / 8 - 5), 100, 10, 20, 2, X - 40, 100, X - 1,
         119, 16, 0, X - 16, 100, X - 1, 119},
        {"right, cut at the left", gscroll_right, -3, 100, 10, 20, 2, 0, 100, 55, 119, -16, 0, 0, 100, 15, 119},
        {"up by more than the height", gscroll_up, 10, 100, 5, 20, 25, 80, 100, 119, 119, 0, 0, 80, 100, 119, 119},
        {"down by more than the height", gscroll_down, 10, 100, 5, 20, 21, 80, 100, 119, 119, 0, 0, 80, 100, 119, 119},
        {"left by more than the width", gscroll_left, 10, 100, 5, 20, 7, 80, 100, 119, 119, 0, 0, 80, 100, 119, 119},
        {"right by more than the width", gscroll_right, 10, 100, 5, 20, 6, 80, 100, 119, 119, 0, 0, 80, 100, 119, 119},
        {"up by a negative n", gscroll_up, 10, 100, 5, 20, -3, 80, 100, 119, 119, 0, 0, 1, 0, 0, 0},
        {"right by a negative n", gscroll_right, 10, 100, 5, 20, -3, 80, 100, 119, 119, 0, 0, 1, 0, 0, 0},
    };
    // paint_all_memory also paints memory off the screen, so a scroll that read past the visible
    // part would copy values that differ from every on-screen pixel.
    for (const Case& c : cases) {
        paint_all_memory();
        const auto s = snapshot();
        c.scroll(c.x, c.y, c.w, c.h, c.n);
        const auto after = snapshot();
        // Counts wrong pixels over the whole screen rather than stopping at the first, so each
        // case gives one message.
        int wrong = 0;
        for (int y = 0; y < B; ++y)
            for (int x = 0; x < X; ++x) {
                const bool inside = x >= c.vx0 && x <= c.vx1 && y >= c.vy0 && y <= c.vy1;
                const bool strip = x >= c.fx0 && x <= c.fx1 && y >= c.fy0 && y <= c.fy1;
                const int want = !inside ? s[y * X + x] : strip ? bg_px : s[(y + c.dy) * X + x + c.dx];
                wrong += after[y * X + x] != want;
            }
        EXPECT_EQ(wrong, 0) << c.what;
    }
}

// A count of 0 must leave the byte alone; fill_mem writes only the low byte of 0x1AB.
TEST(MemoryRoutines, ClearAndFillRespectTheCount) {
    uint8_t buf[8] = {1, 2, 3, 4, 5, 6, 7, 8};
    clr_mem(buf + 1, 0);
    EXPECT_EQ(buf[1], 2);
    clr_mem(buf + 1, 3);
    fill_mem(buf + 5, 2, 0x1AB);
    const uint8_t want[8] = {1, 0, 0, 0, 5, 0xAB, 0xAB, 8};
    EXPECT_EQ(std::vector<uint8_t>(buf, buf + 8), std::vector<uint8_t>(want, want + 8));
}

// Port 61h is set to 0x33 first, so the test can see that beep puts back exactly what it found;
// three toggles are three speaker edges.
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

#include "platform/dos/dos.h"

namespace {

// Maps drive C to a fresh directory named after the process, so tests running at once do not share
// the file.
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
    // The file holds ten bytes: the first read gets "01234567", the second the last two, the third
    // 0 at the end of the file.
    EXPECT_EQ(farread(static_cast<int16_t>(h), buf, 8), 8);
    EXPECT_EQ(buf[7], '7');
    EXPECT_EQ(farread(static_cast<int16_t>(h), buf, 8), 2);
    EXPECT_EQ(farread(static_cast<int16_t>(h), buf, 8), 0);
    // errno is cleared first, so the check shows that farread itself set it.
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
    // Screen byte 0x3C, block byte 0xF0: e.g. AND gives 0x30, OR 0xFC, XOR 0xCC, in each plane.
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
