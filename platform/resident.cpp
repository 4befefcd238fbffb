/*
 * Simulates a resident display system by registering two host routines at fixed offsets in its
 * segment. One takes over vector 10h; the other is published only as a far pointer inside that
 * segment. Both count their calls and chain to the handler that was in place before them.
 * resident_install stores the configuration, saves the previous vectors before replacing them,
 * then sets up its screen through the port bus.
 */
#include "platform/resident.h"

#include <algorithm>
#include <array>

#include "platform/cpu.h"
#include "platform/ports/ports.h"
#include "platform/video/video.h"

namespace platform {
namespace {

// Offsets within cfg.segment of the int 10h routine, the timer routine and the word pair that
// holds the timer routine's far pointer.
constexpr uint16_t kInt10Off = 0x0100;
constexpr uint16_t kTimerOff = 0x0200;
constexpr uint16_t kTimerPtrOff = 0x0060;

bool g_present = false;
ResidentConfig g_cfg;
FarPtr g_old_int10;
FarPtr g_old_int8;
uint32_t g_804e = 0;
uint32_t g_timer = 0;

void put16(uint8_t* p, int at, uint16_t v) {
    p[at] = static_cast<uint8_t>(v);
    p[at + 1] = static_cast<uint8_t>(v >> 8);
}

// 9100h answers with the configured version and segment, 804Eh is only counted, and 8D01h fills a
// caller buffer of kSize bytes as little-endian words, zeroed first so that fields it doesn't set
// read 0. Any other AX goes on to the saved handler.
void int10(Regs& r) {
    switch (r.ax) {
    case 0x9100:
        r.ax = g_cfg.version;
        r.bx = g_cfg.segment;
        return;
    case 0x8D01:
        if (r.far_buf) {
            std::fill(r.far_buf, r.far_buf + resident_param::kSize, uint8_t{0});
            put16(r.far_buf, resident_param::kFirst, g_cfg.first_word);
            put16(r.far_buf, resident_param::kWidth, g_cfg.width);
            put16(r.far_buf, resident_param::kHeight, g_cfg.height);
            put16(r.far_buf, resident_param::kCharW, g_cfg.char_w);
            put16(r.far_buf, resident_param::kCharH, g_cfg.char_h);
            r.far_buf[resident_param::kColorMax] = g_cfg.color_max;
        }
        return;
    case 0x804E: ++g_804e; return;
    default: call_far(g_old_int10, r);
    }
}

void timer(Regs& r) {
    ++g_timer;
    call_far(g_old_int8, r);
}

// Goes through the port bus, so a port record or trace shows these writes; the mode port is
// written last, with graphics, video on and page 1.
void herc_graphics_page1() {
    port_out(herc::kConfigPort, herc::kConfigGraphics | herc::kConfigPage1);
    for (uint8_t i = 0; i < herc::kCrtcGraphics640x408.size(); ++i) {
        port_out(herc::kCrtcIndexPort, i);
        port_out(herc::kCrtcDataPort, herc::kCrtcGraphics640x408[i]);
    }
    port_out(herc::kModePort, herc::kModePage1 | herc::kModeVideoOn | herc::kModeGraphics);
}

}  // namespace

void resident_install(const ResidentConfig& cfg) {
    g_cfg = cfg;
    g_present = true;
    g_804e = 0;
    g_timer = 0;
    const FarPtr int10_entry{cfg.segment, kInt10Off};
    const FarPtr timer_entry{cfg.segment, kTimerOff};
    // Saved before setvect replaces vector 10h, so that int10 can still hand unknown functions to
    // the earlier handler.
    g_old_int10 = getvect(0x10);
    g_old_int8 = getvect(8);
    routine_set(int10_entry, int10);
    routine_set(timer_entry, timer);
    setvect(0x10, int10_entry);
    // The timer routine is never put on vector 8. Only its far pointer is stored at offset 60h,
    // and timer() chains to the vector 8 handler saved above.
    pokefar(cfg.segment, kTimerPtrOff, timer_entry);

    // Its own screen: planar at a start address of its choosing, or the
    // monochrome card's page 1.
    if (video_adapter() == Adapter::hercules) {
        herc_graphics_page1();
        return;
    }
    const bool vga = video_adapter() == Adapter::vga;
    // Mode 12h needs both a VGA and a height above 350; e.g. height 480 on an EGA still gives mode
    // 10h.
    video_bios_set_mode(vga && cfg.height > 350 ? 0x12 : 0x10);
    const int type = cfg.version & 0x0F;
    uint16_t start = 0;
    // Example: version 3007h gives type 7 and major 3, so a VGA starts at crt_start; 2008h gives
    // major 2 and the fixed E980h; other types, or an EGA, keep 0.
    if (vga && (type == 7 || type == 8)) start = (cfg.version >> 12) >= 3 ? cfg.crt_start : 0xE980;
    port_out(kCrtcIndex, crtc::kStartHigh);
    port_out(kCrtcData, static_cast<uint8_t>(start >> 8));
    port_out(kCrtcIndex, crtc::kStartLow);
    port_out(kCrtcData, static_cast<uint8_t>(start));
}

bool resident_present() { return g_present; }

// Vector 10h and the registered routines are left in place here.
void resident_reset() {
    g_present = false;
    g_cfg = ResidentConfig{};
    g_804e = 0;
    g_timer = 0;
}
uint32_t resident_804e_calls() { return g_804e; }
uint32_t resident_timer_calls() { return g_timer; }
// Built from the current configuration, so after resident_reset it uses the default segment.
FarPtr resident_timer_entry() { return {g_cfg.segment, kTimerOff}; }

}  // namespace platform
