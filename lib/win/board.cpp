// A framed panel in a window's background colour.
#include "lib/graph/graph.h"
#include "lib/win/win.h"

// col and ncols count 8-pixel byte columns, y and rows pixels. The area is filled, then framed
// twice in colour 0 with a one-pixel gap between frames; drawing settings are restored afterwards.
void board(GWIN* win, int16_t col, int16_t y, int16_t ncols, int16_t rows) {
    if (!win) return;
    uint8_t keep[GSETTING_SIZE];
    gsetting_store(keep);
    setbackgroundcolor(win->color.background);
    setfillstyle(0);
    const auto x = static_cast<int16_t>(col * 8);
    const auto w = static_cast<int16_t>(ncols * 8);
    fill_graph(x, y, w, rows);
    setlinepattern(0xFFFF);
    setcolor(0);
    rectangle(x, y, static_cast<int16_t>(x + w - 1), static_cast<int16_t>(y + rows - 1));
    rectangle(static_cast<int16_t>(x - 2), static_cast<int16_t>(y - 2), static_cast<int16_t>(x + w + 1),
              static_cast<int16_t>(y + rows + 1));
    gsetting_restore(keep);
}
