// The video BIOS, int 10h: modes, cursor shape, pixels and palette.
#include <algorithm>
#include <array>

#include "platform/cpu.h"
#include "platform/memory.h"
#include "platform/video/video.h"
#include "platform/video/adapters.h"

namespace platform {
namespace {

// Both the registered routine and vector 10h use this far address, so a hook can chain to it.
constexpr FarPtr kBiosInt10{0xF000, 0xF065};

// An unsupported mode makes set_mode return early, with no state changed; for example, mode 12h on
// the EGA.
bool mode_supported(uint8_t mode) {
    switch (g_adapter) {
    case Adapter::hercules: return mode == 7;
    case Adapter::ega: return mode == 3 || mode == 7 || mode == 0x10;
    case Adapter::vga: return mode == 3 || mode == 7 || mode == 0x10 || mode == 0x12;
    }
    return false;
}

// The BIOS programs the registers directly here rather than through the port
// bus, so that a test's port record shows only what the program wrote.
void set_mode(uint8_t al) {
    // Bit 7 of AL asks the BIOS to keep video memory, so it is stripped before the check. For
    // example, AL=90h sets mode 10h without clearing the planes.
    const uint8_t mode = al & 0x7F;
    if (!mode_supported(mode)) return;
    // This must run before any register changes, so that the outgoing graphics picture is still
    // the one rendered and saved for last_graphics_picture.
    leave_graphics_if(true);
    g_mode = mode;
    const bool mono = mode == 7;
    if (g_adapter == Adapter::hercules) {
        static constexpr std::array<uint8_t, 12> kText = {0x61, 0x50, 0x52, 0x0F, 0x19, 0x06,
                                                          0x19, 0x19, 0x02, 0x0D, 0x0B, 0x0C};
        std::copy(kText.begin(), kText.end(), g_herc.crtc.begin());
        // Mode control 28h has video-on set and graphics clear, so display_graphics turns false
        // after this.
        g_herc.mode = 0x28;
    } else {
        // The EGA/VGA registers and palette are reset for every mode, but the planes are cleared
        // only for the graphics modes, and only when bit 7 was clear.
        g_vga.reset_registers();
        if (mode >= 0x10 && !(al & 0x80))
            for (auto& plane : g_vga.planes) plane.fill(0);
    }
    // The BIOS data area gets the mode, 80 columns, and a cursor shape of 0B0Ch for mode 7 or
    // 0607h for the others.
    pokeb(bda::kSeg, bda::kVideoMode, mode);
    pokew(bda::kSeg, bda::kColumns, 80);
    pokew(bda::kSeg, bda::kCursorShape, mono ? 0x0B0C : 0x0607);
}

uint8_t read_pixel(uint16_t x, uint16_t y) {
    // Returns 0 on the Hercules card and in text modes. Otherwise it takes bit 7-(x&7) of byte
    // y*80+x/8 from each plane, as bit p of the colour. For example, x=13, y=2 reads bit 2 of
    // offset 161.
    if (g_adapter == Adapter::hercules || g_mode < 0x10) return 0;
    const uint16_t o = static_cast<uint16_t>(y * 80 + x / 8);
    const int bit = 7 - (x & 7);
    uint8_t colour = 0;
    for (int p = 0; p < 4; ++p) colour |= static_cast<uint8_t>(((g_vga.planes[p][o] >> bit) & 1) << p);
    return colour;
}

void bios_int10(Regs& r) {
    switch (r.ah()) {
    case 0x00: set_mode(r.al()); break;
    case 0x01: pokew(bda::kSeg, bda::kCursorShape, r.cx); break;
    case 0x0D: r.set_al(read_pixel(r.cx, r.dx)); break;
    case 0x0F:
        // Returns AH=80 columns and AL=the mode, and clears BH (the page) while keeping BL.
        r.ax = static_cast<uint16_t>((80 << 8) | g_mode);
        r.bx &= 0x00FF;
        break;
    case 0x10:
        // On the Hercules card every palette subfunction is ignored.
        if (g_adapter == Adapter::hercules) break;
        // AL=00h sets entry BL (below 16 only), AL=01h sets the border (entry 16), and AL=02h
        // copies all 17 entries. Each value is masked to 6 bits.
        if (r.al() == 0x00 && r.bl() < attr::kPaletteSize) g_vga.palette[r.bl()] = attr::colour(r.bh());
        if (r.al() == 0x01) g_vga.palette[attr::kPaletteSize] = attr::colour(r.bh());
        if (r.al() == 0x02 && r.far_buf)
            for (int i = 0; i < 17; ++i) g_vga.palette[i] = attr::colour(r.far_buf[i]);
        break;
    case 0x1A:
        // Display combination exists on the VGA BIOS only; elsewhere AL stays 00h.
        if (r.al() == 0x00 && g_adapter == Adapter::vga) {
            r.set_al(0x1A);
            r.bx = 0x0008;  // VGA with colour display, no second display
        }
        break;
    default: break;
    }
}

}  // namespace

void video_bios_install() {
    // The order is: register the routine, point vector 10h at it, then set the power-on mode
    // directly rather than through the vector.
    routine_set(kBiosInt10, bios_int10);
    setvect(0x10, kBiosInt10);
    set_mode(g_adapter == Adapter::hercules ? 7 : 3);
}

void video_bios_set_mode(uint8_t mode) {
    Regs r;
    // AX=mode leaves AH=0 (set mode) and AL=the mode, bit 7 included.
    r.ax = mode;
    int86(0x10, r);
}

uint8_t video_bios_get_mode() {
    Regs r;
    r.ax = 0x0F00;
    int86(0x10, r);
    return r.al();
}

void video_bios_cursor_shape(uint16_t cx) {
    Regs r;
    r.ax = 0x0100;
    r.cx = cx;
    int86(0x10, r);
}

uint8_t video_bios_read_pixel(uint16_t x, uint16_t y) {
    Regs r;
    r.ax = 0x0D00;
    r.cx = x;
    r.dx = y;
    int86(0x10, r);
    return r.al();
}

void video_bios_set_palette(uint8_t index, uint8_t value) {
    Regs r;
    r.ax = 0x1000;
    // BH holds the colour and BL the index; for example, index 3 and value 3Fh give BX=3F03h.
    r.bx = static_cast<uint16_t>(value << 8 | index);
    int86(0x10, r);
}

void video_bios_set_all_palette(const uint8_t table[17]) {
    Regs r;
    r.ax = 0x1002;
    r.far_buf = const_cast<uint8_t*>(table);  // the service only reads it
    int86(0x10, r);
}

}  // namespace platform
