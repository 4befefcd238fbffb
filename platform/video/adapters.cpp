// The adapters on the port bus and the CPU's access to the EGA/VGA planes.
#include "platform/video/video.h"

#include "platform/memory.h"
#include "platform/ports/ports.h"
#include "platform/video/adapters.h"

namespace platform {

// The adapter state is shared with bios.cpp and render.cpp through adapters.h. video_stop leaves
// the planes and registers as they are; only video_start and the BIOS mode set reset them.
VgaDevice g_vga;
HercDevice g_herc;
Adapter g_adapter = Adapter::vga;
Image g_last_graphics;
// video_start does not reset the BIOS mode; it starts at 3 and only set_mode in bios.cpp changes
// it.
uint8_t g_mode = 3;

namespace {

// Lets video_stop detach only after a start. video_start calls video_stop first, so a second start
// releases the old ports before it claims new ones.
bool g_started = false;

bool in_window(uint16_t seg, uint16_t off) {
    // The test is made on the linear address, so any segment:offset pair that lands in
    // A0000h-BFFFFh counts, such as B000:0000 or A000:FFFFh.
    const uint32_t lin = linear(seg, off);
    return lin >= 0xA0000 && lin < 0xC0000;
}

}  // namespace

void video_start(Adapter a) {
    video_stop();
    g_adapter = a;
    g_vga.reset_registers();
    for (auto& plane : g_vga.planes) plane.fill(0);
    g_herc = HercDevice{};
    g_last_graphics = Image{};
    // Only one card is on the bus. The Hercules card takes the span 3B4h-3BFh. The EGA/VGA takes
    // 3C0h-3CFh and 3D4h-3DAh.
    if (a == Adapter::hercules) {
        port_attach(herc::kCrtcIndexPort, herc::kConfigPort, &g_herc);
    } else {
        port_attach(kAttrPort, kGcData, &g_vga);
        port_attach(kCrtcIndex, kInputStatus, &g_vga);
    }
    g_started = true;
}

void video_stop() {
    if (!g_started) return;
    port_detach(&g_vga);
    port_detach(&g_herc);
    g_started = false;
}

Adapter video_adapter() { return g_adapter; }

uint8_t vga_read(uint16_t seg, uint16_t off) {
    if (!in_window(seg, off)) return 0xFF;
    // vga_offset keeps only 16 bits. So B000:0000 gives B0000h - A0000h = 10000h, which truncates
    // to plane offset 0, the same as A000:0000.
    return g_vga.cpu_read(vga_offset(seg, off));
}

void vga_write(uint16_t seg, uint16_t off, uint8_t v) {
    if (in_window(seg, off)) g_vga.cpu_write(vga_offset(seg, off), v);
}

// p & 3 keeps any plane number in range; for example, 5 selects plane 1.
uint8_t* vga_plane(int p) { return g_vga.planes[p & 3].data(); }
// An index past the register file reads FFh, just as the data ports do.
uint8_t vga_seq(uint8_t i) { return i < g_vga.seq.size() ? g_vga.seq[i] : 0xFF; }
uint8_t vga_gc(uint8_t i) { return i < g_vga.gc.size() ? g_vga.gc[i] : 0xFF; }
uint8_t vga_crtc(uint8_t i) { return i < g_vga.crtc.size() ? g_vga.crtc[i] : 0xFF; }
uint8_t vga_palette(uint8_t i) { return i < g_vga.palette.size() ? g_vga.palette[i] : 0xFF; }
uint8_t herc_mode_control() { return g_herc.mode; }
uint8_t herc_config() { return g_herc.config; }
uint8_t herc_crtc(uint8_t i) { return i < g_herc.crtc.size() ? g_herc.crtc[i] : 0xFF; }
uint8_t video_mode() { return g_mode; }

// The match is exact and case-sensitive, and "mono" is the only name for the Hercules card.
std::optional<Adapter> adapter_from_name(const std::string& name) {
    if (name == "vga") return Adapter::vga;
    if (name == "ega") return Adapter::ega;
    if (name == "mono") return Adapter::hercules;
    return std::nullopt;
}

}  // namespace platform
