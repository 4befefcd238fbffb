/*
 * Checks how the graphics kernel starts and stops: the globals' load values and graph_reset, the
 * row table and geometry for each adapter, adapter detection, the order of mode-switch port
 * writes, clearing the screen before the switch, palette calls, adopting a resident system's
 * screen by its version, and how cgmode_end puts text mode and the timer back. Each test builds
 * its own emulated machine with machine_start and machine_with, so adapter, BIOS state and
 * resident system start fresh. A resident system's version decides whether the kernel takes its
 * geometry, its draw segment and row start, and the timer vector.
 */
#include <array>
#include <cstring>
#include <vector>

#include "graph_fixture.h"
#include "lib/graph/ops.h"
#include "platform/cpu.h"
#include "platform/ports/ports.h"
#include "platform/resident.h"

using platform::Adapter;
using platform::PortAccess;

namespace {

TEST(GraphLoad, ProgramLoadValues) {
    platform::machine_start();
    cgmode_init(GMODE_VGA);
    setcolor(3);
    // graph_reset puts back the load values, which describe a monochrome screen: one layer, 640 by
    // 408, draw colour 15, solid line pattern.
    graph_reset();
    EXPECT_EQ(g_layer, 1);
    EXPECT_EQ(gx_max, 640);
    EXPECT_EQ(gy_max, 408);
    EXPECT_EQ(gchar_h, 16);
    EXPECT_EQ(gchar_w, 8);
    EXPECT_EQ(gcolor_max, 1);
    EXPECT_EQ(clip_x1, 0);
    EXPECT_EQ(clip_y1, 0);
    EXPECT_EQ(draw_color, 15);
    EXPECT_EQ(line_pattern, 0xFFFF);
    // Primitives before graphics start draw nothing rather than crash.
    fill_graph(0, 0, 640, 480);
    putpixel(0, 0, 0);
}

// Every kernel global a test can see, the operation table as "still idle".
std::vector<int> kernel_globals() {
    // The last scalar is 1 when graph_command matches idle_command byte for byte; the row table,
    // fill pattern and et_param follow it.
    std::vector<int> v = {gx_max,
                          gy_max,
                          gx_maxb,
                          gchar_w,
                          gchar_h,
                          gcolor_max,
                          g_layer,
                          clip_x0,
                          clip_y0,
                          clip_x1,
                          clip_y1,
                          clip_x0b,
                          clip_x1b,
                          draw_color,
                          back_color,
                          line_pattern,
                          line_x,
                          line_y,
                          cg_mode,
                          et_version,
                          g_vga_seg,
                          g_mono_seg,
                          g_mono_ctl,
                          g_bios_mode,
                          g_timer_redirected,
                          std::memcmp(&graph_command, &idle_command, sizeof graph_command) == 0};
    v.insert(v.end(), std::begin(gline_tab), std::end(gline_tab));
    v.insert(v.end(), std::begin(fill_pattern), std::end(fill_pattern));
    v.insert(v.end(), std::begin(et_param), std::end(et_param));
    return v;
}

// Taken before main, as a program finds them: the globals are constant-
// initialised, so they hold their load values before any initialiser runs.
const std::vector<int> g_at_load = kernel_globals();

// The load values are written twice, as initialisers and in graph_reset; a
// test that resets must start where a program starts.
TEST(GraphLoad, ResetGivesBackTheInitialisedValues) {
    // Changes page, colours, fill style, line pattern and current point through the Hercules path
    // so that graph_reset has something to undo.
    platform::machine_start(platform::machine_with(Adapter::hercules));
    cgmode_init(GMODE_MONO);
    mono_page();
    setcolor(3);
    setbackgroundcolor(2);
    setfillstyle(5);
    setlinepattern(0x0F0F);
    moveCP(7, 9);
    graph_reset();
    EXPECT_EQ(kernel_globals(), g_at_load);
}

TEST(GraphInit, MonochromeRowTableInterleavesFourBanks) {
    platform::machine_start(platform::machine_with(Adapter::hercules));
    program_reset();
    mono_init();
    for (int y = 0; y < 410; ++y) ASSERT_EQ(gline_tab[y], (y % 4) * 0x2000 + (y / 4) * 80) << "row " << y;
    EXPECT_EQ(gline_tab[5], 0x2050);
    EXPECT_EQ(gy_max, 408);
    EXPECT_EQ(clip_y1, 407);
}

// Expected values per mode: screen height, character height, gcolor_max and number of planes.
struct Geometry {
    int16_t code;
    int16_t height, char_h, colours, layers;
};

TEST(GraphInit, GeometryPerAdapter) {
    for (const Geometry g : {Geometry{GMODE_MONO, 408, 16, 1, 1}, Geometry{GMODE_EGA, 350, 14, 15, 4},
                             Geometry{GMODE_VGA, 480, 19, 15, 4}}) {
        start_graphics(g.code);
        EXPECT_EQ(cg_mode, g.code);
        EXPECT_EQ(gx_max, 640);
        EXPECT_EQ(gx_maxb, 80);
        EXPECT_EQ(gy_max, g.height);
        EXPECT_EQ(gchar_h, g.char_h);
        EXPECT_EQ(gcolor_max, g.colours);
        EXPECT_EQ(g_layer, g.layers);
        EXPECT_EQ(clip_x1, 639);
        EXPECT_EQ(clip_x1b, 79);
        EXPECT_EQ(clip_y1, g.height - 1);
        EXPECT_EQ(et_version, 0);
        if (g.code != GMODE_MONO) {
            // EGA runs in BIOS mode 10h and VGA in 12h; planar rows are 80 bytes apart from offset
            // 0.
            EXPECT_EQ(platform::video_mode(), g.code == GMODE_EGA ? 0x10 : 0x12);
            EXPECT_EQ(gline_tab[g.height - 1], (g.height - 1) * 80);
        }
    }
}

TEST(GraphInit, DetectionFollowsBiosModeAndDisplayCombination) {
    // check_gmode and an automatic cgmode_init(-1) must agree on each adapter.
    for (auto [adapter, expect] : {std::pair{Adapter::vga, GMODE_VGA}, std::pair{Adapter::ega, GMODE_EGA},
                                   std::pair{Adapter::hercules, GMODE_MONO}}) {
        platform::machine_start(platform::machine_with(adapter));
        EXPECT_EQ(check_gmode(), expect);
        EXPECT_EQ(cgmode_init(-1), expect);
    }
    // A VGA left in mode 7 counts as monochrome.
    platform::machine_start(platform::machine_with(Adapter::vga));
    platform::video_bios_set_mode(7);
    EXPECT_EQ(check_gmode(), GMODE_MONO);
}

// Notes whether the screen memory was already clear when the first mode port was written.
class ClearSpy : public platform::PortDevice {
public:
    // seen turns true on the first write to the attached port; clear_at_first_write is worked out
    // at that moment only.
    bool seen = false, clear_at_first_write = false;
    uint8_t in(uint16_t) override { return 0xFF; }
    void out(uint16_t, uint8_t) override {
        if (seen) return;
        seen = true;
        clear_at_first_write = true;
        // Scans 408 rows of 80 bytes at B000 through gline_tab.
        for (int y = 0; y < 408; ++y)
            for (uint16_t x = 0; x < 80; ++x)
                if (platform::peekb(0xB000, static_cast<uint16_t>(gline_tab[y] + x))) clear_at_first_write = false;
    }
};

TEST(GraphInit, HerculesModeSwitchClearsFirstThenWritesPortsInOrder) {
    platform::machine_start(platform::machine_with(Adapter::hercules));
    program_reset();
    // Puts 0xA5 in every seventh byte of the first 32 KiB so that a screen not cleared would be
    // noticed.
    for (uint16_t o = 0; o < 0x8000; o += 7) platform::pokeb(0xB000, o, 0xA5);
    ClearSpy spy;
    platform::port_attach(0x3BF, 0x3BF, &spy);
    std::vector<PortAccess> log;
    platform::port_record(&log);
    EXPECT_EQ(cgmode_init(GMODE_MONO), GMODE_MONO);
    platform::port_record(nullptr);
    platform::port_detach(&spy);
    EXPECT_TRUE(spy.clear_at_first_write);

    // Expected order: 3 to port 3BFh, 0x82 to 3B8h, twelve index and value pairs on 3B4h and 3B5h,
    // then 0x0A to 3B8h.
    std::vector<PortAccess> want = {{true, 0x3BF, 0x03}, {true, 0x3B8, 0x82}};
    const uint8_t crtc[12] = {0x34, 0x28, 0x2B, 0x07, 0x69, 0x00, 0x66, 0x66, 0x02, 0x03, 0x0C, 0x0D};
    for (uint8_t i = 0; i < 12; ++i) {
        want.push_back({true, 0x3B4, i});
        want.push_back({true, 0x3B5, crtc[i]});
    }
    want.push_back({true, 0x3B8, 0x0A});
    std::vector<PortAccess> outs;
    // Keeps only the writes to ports 3B0h to 3BFh.
    for (const auto& a : log)
        if (a.port >= 0x3B0 && a.port <= 0x3BF) outs.push_back(a);
    EXPECT_EQ(outs, want);
    // And the card shows 640 x 408.
    const platform::Image img = platform::display_render();
    EXPECT_EQ(img.width, 640);
    EXPECT_EQ(img.height, 408);
}

TEST(GraphInit, PlanarScreenIsClearedBeforeTheModeSet) {
    platform::machine_start(platform::machine_with(Adapter::vga));
    program_reset();
    // Fills every plane with 0x5A so that a screen not cleared would be noticed.
    for (int p = 0; p < 4; ++p) std::fill(platform::vga_plane(p), platform::vga_plane(p) + 0x10000, uint8_t{0x5A});
    // A hook in front of the BIOS looks at the planes when the mode is set.
    const platform::FarPtr bios = platform::getvect(0x10);
    int mode_sets = 0;
    bool clear = false;
    // The hook stands in front of the saved int 10h vector: on AH = 0, a set-mode call, it counts
    // the call and checks the first 80 * 480 bytes of each plane, then chains to the BIOS.
    platform::routine_set({0x7000, 0}, [&](platform::Regs& r) {
        if (r.ah() == 0x00) {
            ++mode_sets;
            clear = true;
            for (int p = 0; p < 4; ++p)
                for (int o = 0; o < 80 * 480; ++o)
                    if (platform::vga_plane(p)[o]) clear = false;
        }
        platform::call_far(bios, r);
    });
    platform::setvect(0x10, {0x7000, 0});
    EXPECT_EQ(cgmode_init(-1), GMODE_VGA);
    EXPECT_EQ(mode_sets, 1);
    EXPECT_TRUE(clear);
    // Without a resident system et_version stays 0.
    EXPECT_EQ(et_version, 0);
}

TEST(GraphInit, MonoScreenOffAndOnAndPage) {
    start_graphics(GMODE_MONO);
    mono_scrn_off();
    EXPECT_EQ(platform::herc_mode_control(), 0x02);
    mono_scrn_on();
    EXPECT_EQ(platform::herc_mode_control(), 0x0A);
    // mono_page switches to segment B800 and writes no port; the next mono_scrn_on writes the page
    // with it, adding 0x80 to the control value.
    mono_page();
    EXPECT_EQ(g_mono_seg, 0xB800);
    EXPECT_EQ(platform::herc_mode_control(), 0x0A);  // no port touched
    mono_scrn_on();
    EXPECT_EQ(platform::herc_mode_control(), 0x8A);
}

TEST(GraphInit, PaletteServices) {
    start_graphics(GMODE_VGA);
    setpalette(3, 0x21);
    EXPECT_EQ(platform::vga_palette(3), 0x21);
    std::array<uint8_t, 17> table{};
    for (int i = 0; i < 17; ++i) table[i] = static_cast<uint8_t>(63 - i);
    // Seventeen entries from 63 down to 47.
    setallpalette(table.data());
    EXPECT_EQ(platform::vga_palette(0), 63);
    EXPECT_EQ(platform::vga_palette(16), 47);
    // Rebases the row table: row 2 starts at 0x0100 + 2 * 80.
    gline_init(0x0100);
    EXPECT_EQ(gline_tab[2], 0x0100 + 160);
}

// A resident system with a 640 by 400 screen, 8 by 20 characters, 15 colours and its screen
// starting at offset 0x1000; only the version changes between tests.
platform::ResidentConfig resident(uint16_t version) {
    platform::ResidentConfig rc;
    rc.version = version;
    rc.segment = 0x8C00;
    rc.width = 640;
    rc.height = 400;
    rc.char_w = 8;
    rc.char_h = 20;
    rc.color_max = 15;
    rc.crt_start = 0x1000;
    return rc;
}

// Fresh machine with the resident system, kernel globals reset, then cgmode_init with code (-1
// detects the adapter).
int16_t start_with_resident(Adapter a, const platform::ResidentConfig& rc, int16_t code) {
    platform::machine_start(platform::machine_with(a, rc));
    program_reset();
    return cgmode_init(code);
}

// Version 0x3007 is adopted in full: geometry from the resident system, rows starting at its
// crt_start, the BIOS cursor word hidden, at least five BIOS ticks of waiting and int 8 pointed at
// the resident system's timer entry.
TEST(Resident, NewVersionAdoptsGeometryAndCrtStart) {
    EXPECT_EQ(start_with_resident(Adapter::vga, resident(0x3007), -1), GMODE_VGA);
    EXPECT_EQ(et_version, 0x3007);
    EXPECT_EQ(gy_max, 400);
    EXPECT_EQ(clip_y1, 399);
    EXPECT_EQ(gchar_h, 20);
    EXPECT_EQ(g_layer, 4);
    EXPECT_EQ(g_vga_seg, 0xA000);
    for (int y : {0, 1, 399}) EXPECT_EQ(gline_tab[y], 0x1000 + y * 80);
    EXPECT_EQ(platform::resident_804e_calls(), 1u);
    EXPECT_EQ(platform::peekw(0x40, 0x60), 0x6000);  // BIOS cursor hidden
    EXPECT_GE(platform::bios_ticks(), 5u);
    EXPECT_EQ(g_timer_redirected, 1);
    EXPECT_EQ(platform::getvect(8), platform::resident_timer_entry());
    // Drawing lands where the resident system shows its screen.
    putpixel(0, 1, 0);
    // Pixel (0, 1) is bit 7 of the byte at 0x1000 + 80.
    EXPECT_EQ(platform::vga_plane(0)[0x1000 + 80], 0x80);
    // The video mode stays 0x12, so the kernel made no mode switch of its own.
    EXPECT_EQ(platform::video_mode(), 0x12);  // no mode switch of our own
}

// Pixel 8 is bit 7 of byte 1; AE98:0001 lies 0xE980 + 1 = 0xE981 bytes past A000:0000.
TEST(Resident, OldVersionDrawsAtSegmentAE98) {
    start_with_resident(Adapter::vga, resident(0x2008), -1);
    EXPECT_EQ(g_vga_seg, 0xAE98);
    EXPECT_EQ(gline_tab[3], 240);
    putpixel(8, 0, 0);
    EXPECT_EQ(platform::vga_plane(3)[0xE981], 0x80);
    EXPECT_EQ(g_timer_redirected, 1);
}

// Version 0x3005 takes the geometry but draws at A000 from offset 0, and int 8 stays where it was.
TEST(Resident, OtherDisplayTypeKeepsTimerAndSegment) {
    start_with_resident(Adapter::vga, resident(0x3005), -1);
    EXPECT_EQ(et_version, 0x3005);
    EXPECT_EQ(gy_max, 400);
    EXPECT_EQ(g_vga_seg, 0xA000);
    EXPECT_EQ(gline_tab[1], 80);
    EXPECT_EQ(g_timer_redirected, 0);
    EXPECT_NE(platform::getvect(8), platform::resident_timer_entry());
}

// On EGA the timer is redirected with no BIOS tick passing, unlike the 0x3007 VGA case, which
// waits at least five.
TEST(Resident, EgaRedirectsTimerWithoutWaiting) {
    platform::ResidentConfig rc = resident(0x1002);
    rc.height = 350;
    start_with_resident(Adapter::ega, rc, -1);
    EXPECT_EQ(g_vga_seg, 0xA000);
    EXPECT_EQ(g_timer_redirected, 1);
    EXPECT_EQ(platform::bios_ticks(), 0u);
}

// A first word of 600 gives native VGA geometry (480 rows, 19-pixel characters) while et_version
// still records 0x3007; no timer redirect and no 804e call.
TEST(Resident, RefusedBlockKeepsNativeGeometryButVersion) {
    platform::ResidentConfig rc = resident(0x3007);
    rc.first_word = 600;
    EXPECT_EQ(start_with_resident(Adapter::vga, rc, -1), GMODE_VGA);
    EXPECT_EQ(et_version, 0x3007);
    EXPECT_EQ(gy_max, 480);
    EXPECT_EQ(gchar_h, 19);
    EXPECT_EQ(g_timer_redirected, 0);
    EXPECT_EQ(platform::resident_804e_calls(), 0u);
    // cgmode_end still resets the read map for version 3.
    platform::port_out(0x3CE, 4);
    platform::port_out(0x3CF, 2);
    cgmode_end();
    EXPECT_EQ(platform::vga_gc(4), 0);
}

// A monochrome resident screen draws on page B800 with no port written: row 5 at 0x2050 lands
// there, and page B000 stays blank.
TEST(Resident, MonochromeScreenUsesPage1AndWritesNoPort) {
    platform::ResidentConfig rc = resident(0x3007);
    rc.height = 408;
    rc.char_h = 16;
    rc.color_max = 1;
    platform::machine_start(platform::machine_with(Adapter::hercules, rc));
    program_reset();
    std::vector<PortAccess> log;
    platform::port_record(&log);
    EXPECT_EQ(cgmode_init(-1), GMODE_MONO);
    platform::port_record(nullptr);
    EXPECT_TRUE(log.empty());
    EXPECT_EQ(g_mono_seg, 0xB800);
    EXPECT_EQ(gline_tab[5], 0x2050);
    EXPECT_EQ(g_timer_redirected, 0);
    putpixel(0, 5, 0);
    EXPECT_EQ(platform::peekb(0xB800, 0x2050), 0x80);
    EXPECT_EQ(platform::peekb(0xB000, 0x2050), 0x00);
}

TEST(GraphEnd, TextModeAndTimerRestore) {
    start_graphics(GMODE_MONO);
    cgmode_end();
    EXPECT_EQ(platform::video_mode(), 7);
    start_graphics(GMODE_EGA);
    const platform::FarPtr bios8 = platform::getvect(8);
    cgmode_end();
    EXPECT_EQ(platform::video_mode(), 3);
    EXPECT_EQ(platform::getvect(8), bios8);

    start_with_resident(Adapter::vga, resident(0x3008), -1);
    EXPECT_EQ(platform::getvect(8), platform::resident_timer_entry());
    const uint32_t before = platform::resident_timer_calls();
    // 110 ms is two timer ticks of about 55 ms, each going to the resident system's timer entry.
    platform::clock_advance_us(110'000);
    EXPECT_EQ(platform::resident_timer_calls(), before + 2);
    cgmode_end();
    EXPECT_EQ(g_timer_redirected, 0);
    EXPECT_NE(platform::getvect(8), platform::resident_timer_entry());
    EXPECT_EQ(platform::video_mode(), 3);
    const uint32_t ticks = platform::bios_ticks();
    // After cgmode_end the same two ticks reach the BIOS and not the resident system.
    platform::clock_advance_us(110'000);
    EXPECT_EQ(platform::resident_timer_calls(), before + 2);
    EXPECT_EQ(platform::bios_ticks(), ticks + 2);
}

TEST(GraphEnd, GmodeEndFollowsEquipmentByte) {
    platform::machine_start(platform::machine_with(Adapter::vga));
    platform::video_bios_set_mode(0x12);
    gmode_end();
    EXPECT_EQ(platform::video_mode(), 3);
    // Setting bits 4 and 5 of the equipment byte at 40:10 marks a monochrome display, so gmode_end
    // picks mode 7 instead of mode 3.
    platform::pokeb(0x40, 0x10, static_cast<uint8_t>(platform::peekb(0x40, 0x10) | 0x30));
    gmode_end();
    EXPECT_EQ(platform::video_mode(), 7);
}

}  // namespace

namespace {

// What the kernel draws on an adopted screen is what the adapter shows.
TEST(Resident, AdoptedScreensShowTheKernelsDrawing) {
    // A pixel counts as lit when the red channel of the rendered display is non-zero.
    auto lit_at = [](int x, int y) {
        const platform::Image img = platform::display_render();
        return img.rgb[(static_cast<size_t>(y) * img.width + x) * 3] != 0;
    };
    // 0x2007 draws at segment AE98 from offset 0 and 0x3008 at A000 from crt_start; each must show
    // the drawn pixel.
    for (uint16_t version : {0x2007, 0x3008}) {
        start_with_resident(Adapter::vga, resident(version), -1);
        EXPECT_FALSE(lit_at(9, 3));
        setcolor(15);
        putpixel(9, 3, 0);
        EXPECT_TRUE(lit_at(9, 3)) << std::hex << version;
    }
    platform::ResidentConfig rc = resident(0x3007);
    rc.height = 408;
    rc.color_max = 1;
    start_with_resident(Adapter::hercules, rc, -1);
    putpixel(9, 6, 0);
    EXPECT_TRUE(lit_at(9, 6));
}

// A resident screen taller than the row table: drawing stops at the table's
// last row instead of reading past it.
TEST(Resident, ScreenTallerThanTheRowTableIsCutAtItsEnd) {
    // Height 1000 is kept in gy_max, but the row table stops at GLINE_ROWS rows, laid out 80 bytes
    // apart.
    platform::ResidentConfig rc = resident(0x2005);
    rc.height = 1000;
    start_with_resident(Adapter::vga, rc, -1);
    EXPECT_EQ(gy_max, 1000);
    EXPECT_EQ(gline_tab[GLINE_ROWS - 1], (GLINE_ROWS - 1) * 80);
    setcolor(15);
    setfillstyle(1);
    fill_graph(0, 0, gx_max, gy_max);
    line(0, 900, 639, 900, 0);
    // XOR over the filled screen clears column 5 on each row the table covers, while column 3
    // stays 15.
    line(5, 0, 5, 999, G_XOR);
    EXPECT_EQ(px(3, GLINE_ROWS - 1), 15);
    EXPECT_EQ(px(5, GLINE_ROWS - 1), 0);
    uint8_t block[4 * 2 * 2] = {};
    // Put, get and move at rows 998 and 999 touch rows past the table; they only need to finish.
    put_graph(0, 998, 2, 2, block, 0);
    get_graph(0, 998, 2, 2, block);
    move(0, 990, 2, 2, 0, 0);
}

}  // namespace
