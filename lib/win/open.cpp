// Claiming and freeing window records.
#include "lib/win/win.h"
#include "lib/win/winpriv.h"

GWIN* gw_open(int16_t x0, int16_t y0, int16_t w, int16_t h) {
    for (GWIN& win : gwindow) {
        if (win.flag & GW_USED) continue;
        win.x0 = x0;
        win.y0 = y0;
        win.w = w;
        win.h = h;
        win.x1 = static_cast<int16_t>(x0 + w - 1);
        win.y1 = static_cast<int16_t>(y0 + h - 1);
        win.csr_x = 0;
        win.csr_y = 0;
        win.color = win_color;
        win.font = win_font;
        win.flag = GW_USED;
        return &win;
    }
    return nullptr;  // all twelve in use
}

// Nothing is drawn or restored, and a block in far memory is lost; but a save
// file would outlive the window, so it is deleted.
void gw_close(GWIN* win) {
    if (!win) return;
    if ((win->flag & GW_SAVED) && !win->buf) gw_drop_save_file(win);
    win->flag = 0;
}
