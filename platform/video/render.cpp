// The adapter's picture as RGB: EGA/VGA planes through the palette, or the
// Hercules card's page as its CRTC lays it out; and screenshots of it.
#include <algorithm>

#include "platform/memory.h"
#include "platform/video/video.h"
#include "platform/video/adapters.h"

namespace platform {
namespace {

void put_rgb(Image& img, int i, uint8_t ega) {
    // 6-bit EGA colour rgbRGB: capitals are the 2/3 intensity bits.
    img.rgb[3 * i + 0] = static_cast<uint8_t>(((ega >> 2) & 1) * 0xAA + ((ega >> 5) & 1) * 0x55);
    img.rgb[3 * i + 1] = static_cast<uint8_t>(((ega >> 1) & 1) * 0xAA + ((ega >> 4) & 1) * 0x55);
    img.rgb[3 * i + 2] = static_cast<uint8_t>((ega & 1) * 0xAA + ((ega >> 3) & 1) * 0x55);
}

Image blank(int w, int h) {
    Image img;
    img.width = w;
    img.height = h;
    img.rgb.assign(static_cast<size_t>(w) * h * 3, 0);
    return img;
}

Image render_hercules() {
    const uint8_t mode = g_herc.mode;
    if (!(mode & herc::kModeGraphics)) return blank(720, 350);  // text is not drawn
    // Geometry follows the CRTC: 16 pixels per character time, R9+1 scan lines
    // per character row, one 8 KiB bank per scan line of the row.
    const int bytes_per_row = std::clamp(g_herc.crtc[herc::kCrtcHorizontalDisplayed] * 2, 1, 128);
    const int banks = std::clamp(herc::max_scan_line(g_herc.crtc[herc::kCrtcMaxScanLine]) + 1, 1, 4);
    const int height = std::clamp(g_herc.crtc[herc::kCrtcVerticalDisplayed] * banks, 1, 1024);
    Image img = blank(bytes_per_row * 8, height);
    if (!(mode & herc::kModeVideoOn)) return img;
    const uint8_t* page = real_ptr((mode & herc::kModePage1) ? 0xB800 : 0xB000, 0);
    for (int y = 0; y < height; ++y) {
        for (int xb = 0; xb < bytes_per_row; ++xb) {
            const int o = ((y % banks) * 0x2000 + (y / banks) * bytes_per_row + xb) & 0x7FFF;
            for (int bit = 0; bit < 8; ++bit) {
                const int i = y * img.width + xb * 8 + bit;
                const uint8_t v = (page[o] >> (7 - bit) & 1) ? 0xAA : 0x00;
                img.rgb[3 * i] = img.rgb[3 * i + 1] = img.rgb[3 * i + 2] = v;
            }
        }
    }
    return img;
}

Image render_planar() {
    if (g_mode < 0x10) return blank(640, g_adapter == Adapter::ega ? 350 : 400);
    const int height = g_mode == 0x12 ? 480 : 350;
    Image img = blank(640, height);
    const uint16_t start = static_cast<uint16_t>(g_vga.crtc[crtc::kStartHigh] << 8 | g_vga.crtc[crtc::kStartLow]);
    for (int y = 0; y < height; ++y) {
        for (int xb = 0; xb < 80; ++xb) {
            const uint16_t o = static_cast<uint16_t>(start + y * 80 + xb);
            for (int bit = 0; bit < 8; ++bit) {
                int colour = 0;
                for (int p = 0; p < 4; ++p) colour |= ((g_vga.planes[p][o] >> (7 - bit)) & 1) << p;
                put_rgb(img, y * 640 + xb * 8 + bit, g_vga.palette[colour]);
            }
        }
    }
    return img;
}

}  // namespace

// Keeps the graphics picture before it goes, so the end of a run can still
// show the last screen the program drew.
void leave_graphics_if(bool leaving) {
    if (leaving && display_graphics()) g_last_graphics = display_render();
}

Image display_render() { return g_adapter == Adapter::hercules ? render_hercules() : render_planar(); }

bool display_graphics() {
    return g_adapter == Adapter::hercules ? (g_herc.mode & herc::kModeGraphics) != 0 : g_mode >= 0x10;
}

Image last_graphics_picture() {
    return display_graphics() || g_last_graphics.rgb.empty() ? display_render() : g_last_graphics;
}

}  // namespace platform
