// Adapter detection, the three adapter set-ups, and graphics start and end.
#include <algorithm>

#include "lib/graph/graph.h"
#include "lib/graph/ops.h"
#include "platform/clock.h"
#include "platform/cpu.h"
#include "platform/memory.h"
#include "platform/ports/ports.h"
#include "platform/video/video.h"

// Program-load values (graph_reset puts them back): a one-plane 640 x 408
// screen with an empty clip box until an adapter is set up.
int16_t gx_max = 640, gy_max = 408, gx_maxb = 80, gchar_w = 8, gchar_h = 16, gcolor_max = 1, g_layer = 1;
int16_t clip_x0 = 0, clip_y0 = 0, clip_x1 = 0, clip_y1 = 0, clip_x0b = 0, clip_x1b = 0;
// The adapter cgmode_init picked: GMODE_MONO, GMODE_EGA or GMODE_VGA, or 0 after graph_reset.
int16_t cg_mode = 0;
uint16_t g_vga_seg = 0xA000, g_mono_seg = 0xB000;
// Page 0, video on, graphics.
constexpr uint8_t kMonoCtlAtLoad = platform::herc::kModeVideoOn | platform::herc::kModeGraphics;
// g_bios_mode is the BIOS mode that v_mode_switch sets. It is 0 until the EGA or VGA set-up runs.
uint8_t g_mono_ctl = kMonoCtlAtLoad, g_bios_mode = 0;
// Set while interrupt 8 points to the display system's handler. cgmode_end clears it and puts
// g_saved_int8 back.
int16_t g_timer_redirected = 0;

namespace {

platform::FarPtr g_saved_int8;

// Always 640 pixels, or 80 byte columns, wide. The clip box becomes the whole screen.
void set_geometry(int16_t height, int16_t char_h, int16_t colours, int16_t layers) {
    gx_max = 640;
    gx_maxb = 80;
    gy_max = height;
    gchar_w = 8;
    gchar_h = char_h;
    gcolor_max = colours;
    g_layer = layers;
    clip_x0 = clip_y0 = clip_x0b = 0;
    clip_x1 = 639;
    clip_x1b = 79;
    clip_y1 = static_cast<int16_t>(height - 1);
}

void fill_linear(uint16_t start) {
    // gline_tab is capped at GLINE_ROWS. With start 0, row 2 begins at offset 160.
    const int rows = std::clamp<int>(gy_max, 0, GLINE_ROWS);
    for (int y = 0; y < rows; ++y) gline_tab[y] = static_cast<uint16_t>(start + y * gx_maxb);
}

uint16_t bios_int10(uint16_t ax) {
    platform::Regs r;
    r.ax = ax;
    platform::int86(0x10, r);
    return r.ax;
}

// Returns 0 when the timer is not to be redirected. Only display types 7 and 8 get a segment. From
// version 3 the row table is rebuilt from the CRTC start address.
uint16_t segment_choice() {
    if (cg_mode == GMODE_MONO) return 0;
    if (cg_mode == GMODE_EGA) return 0xA000;
    const int type = et_version & 0x0F;
    if (type != 7 && type != 8) return 0;
    uint16_t seg = 0xAE98;
    if ((et_version >> 12) >= 3) {
        // Interrupts are off so nothing else touches the CRTC index between the index and data
        // accesses.
        platform::disable();
        platform::port_out(platform::kCrtcIndex, platform::crtc::kStartHigh);
        const uint8_t high = platform::port_in(platform::kCrtcData);
        platform::port_out(platform::kCrtcIndex, platform::crtc::kStartLow);
        const uint8_t low = platform::port_in(platform::kCrtcData);
        platform::enable();
        gline_init(static_cast<uint16_t>(high << 8 | low));
        seg = 0xA000;
    }
    VGA_16bit_seg(seg);
    // Give the resident system about a quarter second to settle.
    const uint32_t start = platform::peekd(platform::bda::kSeg, platform::bda::kTickCount);
    while (static_cast<uint32_t>(platform::peekd(platform::bda::kSeg, platform::bda::kTickCount) - start) < 5)
        platform::clock_poll();
    return seg;
}

}  // namespace

void graph_reset() {
    set_geometry(408, 16, 1, 1);
    // After set_geometry, this puts back the zero clip corner that the program had at load.
    clip_x1 = clip_y1 = clip_x1b = 0;
    std::fill(std::begin(gline_tab), std::end(gline_tab), uint16_t{0});
    graph_command = idle_command;
    draw_color = 15;
    back_color = 0;
    line_pattern = 0xFFFF;
    std::fill(std::begin(fill_pattern), std::end(fill_pattern), uint8_t{0});
    line_x = line_y = 0;
    cg_mode = 0;
    et_version = 0;
    std::fill(std::begin(et_param), std::end(et_param), uint8_t{0});
    g_vga_seg = 0xA000;
    g_mono_seg = 0xB000;
    g_mono_ctl = kMonoCtlAtLoad;
    g_bios_mode = 0;
    g_timer_redirected = 0;
    g_saved_int8 = {};
}

int16_t check_gmode() {
    // BIOS mode 7 means the monochrome adapter. Function 1Ah answering 1Ah in AL means a VGA.
    if ((bios_int10(0x0F00) & 0xFF) == 7) return GMODE_MONO;
    return (bios_int10(0x1A00) & 0xFF) == 0x1A ? GMODE_VGA : GMODE_EGA;
}

void mono_init() {
    set_geometry(408, 16, 1, 1);
    // Four interleaved banks of 2000h: row y at (y mod 4) * 2000h + (y div 4) * 80.
    uint16_t start = 0;
    // Fills 410 rows, so GLINE_ROWS must be at least 410. Example: rows 0..3 start at 0, 2000h,
    // 4000h and 6000h, and row 4 wraps to 8000h + 80 - 8000h = 80.
    for (int y = 0; y < 410; ++y) {
        gline_tab[y] = start;
        const uint32_t next = start + 0x2000u;
        start = static_cast<uint16_t>(next >= 0x8000 ? next + gx_maxb - 0x8000 : next);
    }
    graph_command = mono_command;
}

void ega_init() {
    set_geometry(350, 14, 15, 4);
    g_bios_mode = 0x10;
    screen_init();
}

void vga_init() {
    set_geometry(480, 19, 15, 4);
    g_bios_mode = 0x12;
    screen_init();
}

void screen_init() {
    // Shared by EGA, VGA and a colour display system. The rows are linear from offset 0.
    fill_linear(0);
    graph_command = ega_vga_command;
}

void gline_init(uint16_t start) { fill_linear(start); }

void mode_switch() { graph_command.mode_switch(); }

int16_t gmode_end() {
    const uint8_t equipment = platform::peekb(platform::bda::kSeg, platform::bda::kEquipment);
    // Equipment bits 4-5 set to 11b mean a monochrome display, which gets mode 7. Anything else
    // gets mode 3.
    const uint16_t mode = (equipment & 0x30) == 0x30 ? 7 : 3;
    return static_cast<int16_t>(bios_int10(mode));
}

int16_t cgmode_init(int16_t mode) {
    g_timer_redirected = 0;
    cg_mode = mode;
    // Any other mode value falls back to detection.
    if (mode != GMODE_MONO && mode != GMODE_EGA && mode != GMODE_VGA) cg_mode = check_gmode();
    if (cg_mode == GMODE_MONO)
        mono_init();
    else if (cg_mode == GMODE_EGA)
        ega_init();
    else
        vga_init();

    // A resident display system, if present, overwrites the geometry set above. Only its absence
    // leads to the BIOS mode switch.
    if (!et_CRT_mode()) {
        // Clears the screen with whatever fill_pattern holds at this point.
        fill_graph(0, 0, gx_max, gy_max);
        mode_switch();
        return cg_mode;
    }
    const uint16_t seg = segment_choice();
    fill_graph(0, 0, gx_max, gy_max);
    bios_int10(0x804E);
    platform::Regs r;
    r.ax = 0x0100;
    r.cx = 0x6000;  // cursor off
    platform::int86(0x10, r);
    // A zero segment leaves interrupt 8 alone.
    if (seg == 0) return cg_mode;

    g_timer_redirected = 1;
    g_saved_int8 = platform::getvect(8);
    r = {};
    r.ax = 0x9100;
    platform::int86(0x10, r);
    // The far pointer at offset 60h of the segment returned in BX is written into vector 8's slot
    // at 0:20h, with interrupts off during the write.
    const platform::FarPtr timer = platform::peekfar(r.bx, 0x60);
    platform::disable();
    platform::pokefar(0, 0x20, timer);
    platform::enable();
    return cg_mode;
}

int16_t cgmode_end() {
    if (g_timer_redirected) {
        g_timer_redirected = 0;
        platform::setvect(8, g_saved_int8);
    }
    uint16_t mode = 7;
    if (cg_mode != GMODE_MONO) {
        // From display system version 3, the read map select is set back to 0 before the mode
        // change.
        if ((et_version >> 12) >= 3) {
            platform::disable();
            platform::port_out(platform::kGcIndex, platform::gc::kReadMapSelect);
            platform::port_out(platform::kGcData, 0);
            platform::enable();
        }
        mode = 3;
    }
    return static_cast<int16_t>(bios_int10(mode));
}
