// Video hardware and video BIOS of the virtual PC: an EGA/VGA with four 64 KiB
// bit planes behind the graphics controller, or a Hercules-class monochrome
// card whose two pages lie in real memory at B000h and B800h.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace platform {

enum class Adapter { vga, ega, hercules };

// Register indexes, named as the hardware names them.
namespace seq {
constexpr uint8_t kMapMask = 2;
}
namespace gc {
constexpr uint8_t kSetReset = 0, kEnableSetReset = 1, kColorCompare = 2, kDataRotate = 3,
                  kReadMapSelect = 4, kMode = 5, kMisc = 6, kColorDontCare = 7, kBitMask = 8;
}
namespace crtc {
constexpr uint8_t kStartHigh = 0x0C, kStartLow = 0x0D;
}
namespace herc {
constexpr uint8_t kModeGraphics = 0x02, kModeVideoOn = 0x08, kModePage1 = 0x80;
}

// Power-on state for the adapter: registers cleared, planes and palette set,
// devices claimed on the port bus. Called by machine_start.
void video_start(Adapter a);
void video_stop();
Adapter video_adapter();

// CPU access to the EGA/VGA memory window (A0000h-BFFFFh, both 64 KiB halves
// showing the same planes), through the latches, write modes and masks.
// Outside the window a read gives FFh and a write is dropped.
uint8_t vga_read(uint16_t seg, uint16_t off);
void vga_write(uint16_t seg, uint16_t off, uint8_t v);
// Plane offset the CPU address reaches.
constexpr uint16_t vga_offset(uint16_t seg, uint16_t off) {
    return static_cast<uint16_t>((static_cast<uint32_t>(seg) << 4) + off - 0xA0000);
}

// Host-side views for rendering and tests.
uint8_t* vga_plane(int p);  // 65536 bytes
uint8_t vga_seq(uint8_t index);
uint8_t vga_gc(uint8_t index);
uint8_t vga_crtc(uint8_t index);
uint8_t vga_palette(uint8_t index);  // 16 = border
uint8_t herc_mode_control();
uint8_t herc_config();
uint8_t herc_crtc(uint8_t index);

// Current BIOS video mode (what int 10h AH=0Fh answers).
uint8_t video_mode();

// The video BIOS, int 10h. The handler is installed by machine_start; these
// helpers go through vector 10h, so a resident hook sees them as well.
void video_bios_set_mode(uint8_t mode);
uint8_t video_bios_get_mode();
void video_bios_cursor_shape(uint16_t cx);
uint8_t video_bios_read_pixel(uint16_t x, uint16_t y);
void video_bios_set_palette(uint8_t index, uint8_t value);
void video_bios_set_all_palette(const uint8_t table[17]);
// The BIOS's own int 10h entry (for a hook that chains on).
void video_bios_install();

// The visible picture of the adapter as 8-bit RGB triples.
struct Image {
    int width = 0;
    int height = 0;
    std::vector<uint8_t> rgb;
};
Image display_render();
// True while the adapter shows a graphics mode.
bool display_graphics();
// The picture now when in graphics mode; otherwise the one shown as graphics
// mode was last left (the picture now if there was none).
Image last_graphics_picture();

// PNG files (libpng). Errors come back as a message in *err.
bool png_write(const std::string& path, const Image& img, std::string* err = nullptr);
bool png_read(const std::string& path, Image* img, std::string* err = nullptr);
// Renders the display and writes it as a PNG.
bool screenshot(const std::string& path, std::string* err = nullptr);

}  // namespace platform
