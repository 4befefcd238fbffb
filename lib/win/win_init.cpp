// The window table and the library's window start and end.
#include "lib/graph/graph.h"
#include "lib/text/text.h"
#include "lib/win/win.h"
#include "lib/win/winpriv.h"

// The window table, the standard window and the shared colour scheme and font, with their start,
// end and program-load reset. win_init clears every window slot and scroll bar, then opens gwstd
// over the whole screen; win_reset zeroes the state instead and runs each module's reset.
GWIN gwindow[GW_SLOTS];
GWIN* gwstd = nullptr;
WINCOLOR win_color;
FONT win_font;
int16_t gw_store_flag = 0;

void win_init(const WINCOLOR* colors) {
    win_color = *colors;
    for (GWIN& w : gwindow) gw_close(&w);
    for (int16_t i = 0; i < SCALE_SLOTS; ++i) {
        vscale_end(i);
        hscale_end(i);
    }
    win_font.font_ptr = font_8x16;
    win_font.font_len = 16;
    win_font.gchar_h = static_cast<uint8_t>(gchar_h);
    win_font.gchar_w = static_cast<uint8_t>(gchar_w);
    // All slots were just closed and gw_open takes the lowest free one, so gwstd is slot 0.
    gwstd = gw_open(0, 0, static_cast<int16_t>(gx_max / 8), gy_max);
}

// Saved screens are neither put back nor freed.
void win_end() {
    for (GWIN& w : gwindow) gw_close(&w);
}

// Meaningful only for records inside gwindow.
int16_t gw_slot(const GWIN* win) { return static_cast<int16_t>(win - gwindow); }

void win_reset() {
    for (GWIN& w : gwindow) w = GWIN{};
    gwstd = nullptr;
    win_color = WINCOLOR{};
    win_font = FONT{};
    gw_store_flag = 0;
    gstore_reset();
    style_reset();
    gcsr_reset();
    scale_reset();
    select_reset();
    help_reset();
    edit2_reset();
    win_msg_reset();
}
