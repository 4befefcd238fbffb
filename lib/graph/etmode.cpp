// Adopting the screen of a resident Chinese display system.
#include <cstring>

#include "lib/graph/graph.h"
#include "platform/cpu.h"

// Holds the AX that the 9100h call returns, or 0 when AX came back unchanged. ginit reads its low
// nibble as a type and its top nibble as a version.
uint16_t et_version;
uint8_t et_param[128];

namespace {
// Reads a little-endian word at a byte offset, so at may be at most 126.
int16_t param_word(int at) { return static_cast<int16_t>(et_param[at] | (et_param[at + 1] << 8)); }
}  // namespace

int16_t et_CRT_mode() {
    et_version = 0;
    platform::Regs r;
    r.ax = 0x9100;
    platform::int86(0x10, r);
    if (r.ax == 0x9100) return 0;
    et_version = r.ax;

    r = {};
    r.ax = 0x8D01;
    r.far_buf = et_param;
    platform::int86(0x10, r);
    // The block is read where the service left ES:DI.
    const uint8_t* block = r.far_buf ? r.far_buf : et_param;
    if (block != et_param) std::memcpy(et_param, block, sizeof et_param);
    // The block is accepted only if its first word reads 640. Otherwise the display system is not
    // adopted.
    if (param_word(0) != 640) return 0;

    const int16_t width = param_word(8);
    const int16_t height = param_word(10);
    gx_max = width;
    gx_maxb = static_cast<int16_t>(width / 8);
    clip_x1 = static_cast<int16_t>(width - 1);
    clip_x1b = static_cast<int16_t>((width - 1) / 8);
    gy_max = height;
    clip_y1 = static_cast<int16_t>(height - 1);
    gchar_w = param_word(12);
    gchar_h = param_word(14);
    gcolor_max = et_param[29];
    // A one-colour display takes the monochrome page set-up. Any other takes the planar one.
    if (gcolor_max == 1)
        mono_page();
    else
        screen_init();
    return 1;
}
