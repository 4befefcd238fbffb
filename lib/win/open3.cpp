// The plain box: a bevelled frame measured in text cells, whose record then
// describes the text area inside it.
#include "lib/graph/graph.h"
#include "lib/win/win.h"
#include "lib/win/winpriv.h"

// The record gets its x in text columns but its y in pixels (row times the line height), matching
// how window text is placed. After drawing, the record shrinks to the area inside the frame: one
// column in on each side, half a line down and one line shorter. Example: line height 16, row 2
// and 5 rows give a frame at y 32 of 80 pixels and a text area from y 40 to 103.
GWIN* gw_open3(int16_t col, int16_t row, int16_t ncols, int16_t nrows, int16_t save) {
    uint8_t keep[GSETTING_SIZE];
    gsetting_store(keep);
    const int16_t G = gchar_h;
    const int16_t px = s16(col * 8), py = s16(row * G), pw = s16(ncols * 8), ph = s16(nrows * G);
    GWIN* win = gw_open(col, py, ncols, ph);
    if (!win) {
        gsetting_restore(keep);
        return nullptr;
    }
    // With save 0, nothing is stored and GW_SAVED stays clear, so gw_close3 puts nothing back.
    if (save) gw_store(win);
    setcolor(win->color.win_char);
    setbackgroundcolor(win->color.background);
    setfillstyle(win->color.win_fillstyle);
    fill_graph(px, py, pw, ph);
    setcolor(light_color(win->color.background));
    ring(px, py, s16(px + pw - 1), s16(py + ph - 1), 6, 5);
    if (win->color.flag == 0) {  // monochrome: a plain face inside the frame
        setfillstyle(0);
        fill_graph(s16(px + 7), s16(py + 6), s16(pw - 15), s16(ph - 13));
    }
    win->x0 = s16(win->x0 + 1);
    win->y0 = s16(win->y0 + G / 2);
    win->w = s16(win->w - 2);
    win->h = s16(win->h - G);
    win->x1 = s16(win->x1 - 1);
    win->y1 = s16(win->y0 + ph - G - 1);
    gsetting_restore(keep);
    return win;
}

// Undoes gw_open3's shrink so the restore covers the whole frame. It uses the current gchar_h,
// which must equal the value used at open.
void gw_close3(GWIN* win) {
    if (!win) return;
    win->x0 = s16(win->x0 - 1);
    win->w = s16(win->w + 2);
    win->y0 = s16(win->y0 - gchar_h / 2);
    win->h = s16(win->h + gchar_h);
    win->x1 = s16(win->x0 + win->w - 1);
    win->y1 = s16(win->y0 + win->h - 1);
    if (win->flag & GW_SAVED) gw_restore(win);
    gw_close(win);
}
