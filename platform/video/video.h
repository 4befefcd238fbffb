// Video hardware and video BIOS of the virtual PC: an EGA/VGA with four 64 KiB
// bit planes behind the graphics controller, or a Hercules-class monochrome
// card whose two pages lie in real memory at B000h and B800h.
#pragma once

#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace platform {

enum class Adapter { vga, ega, hercules };

// The adapter a user names: "vga", "ega" or "mono" (the Hercules card);
// nothing for another name.
std::optional<Adapter> adapter_from_name(const std::string& name);

// Register indexes, named as the hardware names them, and the fields of the
// registers that hold more than one value.

// Map mask, set/reset, enable set/reset, colour compare and colour don't care
// hold one bit per plane: bit p for plane p.
constexpr uint8_t kAllPlanes = 0x0F;
constexpr bool plane_bit(uint8_t reg, int plane) { return (reg >> plane & 1) != 0; }

// The EGA/VGA's ports: an index port selects a register, the data port
// after it reads or writes it.
constexpr uint16_t kAttrPort = 0x3C0, kSeqIndex = 0x3C4, kSeqData = 0x3C5, kGcIndex = 0x3CE, kGcData = 0x3CF,
                   kCrtcIndex = 0x3D4, kCrtcData = 0x3D5, kInputStatus = 0x3DA;

namespace seq {
constexpr uint8_t kMapMask = 2;
}
namespace gc {
constexpr uint8_t kSetReset = 0, kEnableSetReset = 1, kColorCompare = 2, kDataRotate = 3, kReadMapSelect = 4, kMode = 5,
                  kMisc = 6, kColorDontCare = 7, kBitMask = 8;
// Data rotate: rotate count in bits 0-2, function select in bits 3-4 (how
// the data meets the latches).
constexpr int rotate_count(uint8_t data_rotate) { return data_rotate & 0x07; }
constexpr int function_select(uint8_t data_rotate) { return data_rotate >> 3 & 0x03; }
constexpr int kFunctionReplace = 0, kFunctionAnd = 1, kFunctionOr = 2, kFunctionXor = 3;
constexpr uint8_t data_rotate(int function, int rotate = 0) {
    return static_cast<uint8_t>((function & 0x03) << 3 | (rotate & 0x07));
}
// Mode: write mode in bits 0-1, read mode in bit 3 (1: colour compare).
constexpr int write_mode(uint8_t mode) { return mode & 0x03; }
constexpr int read_mode(uint8_t mode) { return mode >> 3 & 1; }
constexpr uint8_t mode(int write_mode, int read_mode = 0) {
    return static_cast<uint8_t>((write_mode & 0x03) | (read_mode & 1) << 3);
}
// Read map select: the plane that read mode 0 returns, in bits 0-1.
constexpr int read_map(uint8_t read_map_select) { return read_map_select & 0x03; }
}  // namespace gc
namespace crtc {
constexpr uint8_t kStartHigh = 0x0C, kStartLow = 0x0D;
}
namespace attr {
// The address write: index in bits 0-4. Indexes 0-15 are the palette, 11h
// the border (overscan) colour; each holds a 6-bit rgbRGB colour.
constexpr uint8_t index(uint8_t v) { return v & 0x1F; }
constexpr uint8_t kPaletteSize = 16, kOverscan = 0x11;
constexpr uint8_t colour(uint8_t v) { return v & 0x3F; }
}  // namespace attr
namespace herc {
// The Hercules-class card's ports: the 6845 CRTC's index and data, mode
// control, status and configuration.
constexpr uint16_t kCrtcIndexPort = 0x3B4, kCrtcDataPort = 0x3B5, kModePort = 0x3B8, kStatusPort = 0x3BA,
                   kConfigPort = 0x3BF;
// Configuration: graphics mode allowed (bit 0), the second page's memory at
// B800h switched on (bit 1).
constexpr uint8_t kConfigGraphics = 0x01, kConfigPage1 = 0x02;
constexpr uint8_t kModeGraphics = 0x02, kModeVideoOn = 0x08, kModePage1 = 0x80;
// The 6845's geometry: character times per row, character rows shown, and
// scan lines per row less one (bits 0-4).
constexpr uint8_t kCrtcHorizontalDisplayed = 1, kCrtcVerticalDisplayed = 6, kCrtcMaxScanLine = 9;
constexpr int max_scan_line(uint8_t v) { return v & 0x1F; }
// The CRTC registers 0-11 for 640 x 408 graphics: 40 character times of 16
// pixels, 102 character rows of 4 scan lines.
constexpr std::array<uint8_t, 12> kCrtcGraphics640x408 = {0x34, 0x28, 0x2B, 0x07, 0x69, 0x00,
                                                          0x66, 0x66, 0x02, 0x03, 0x0C, 0x0D};
}  // namespace herc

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
