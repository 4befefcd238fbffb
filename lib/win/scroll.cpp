// Scrolling a window's content by one text line of its font.
#include "lib/graph/graph.h"
#include "lib/win/win.h"

void gw_scrollup(GWIN* win) {
    if (!win) return;
    const int16_t keep = getbackgroundcolor();
    setbackgroundcolor(win->color.background);
    gscroll_up(win->x0, win->y0, win->w, win->h, win->font.gchar_h);
    setbackgroundcolor(keep);
}

void gw_scrolldown(GWIN* win) {
    if (!win) return;
    const int16_t keep = getbackgroundcolor();
    setbackgroundcolor(win->color.background);
    gscroll_down(win->x0, win->y0, win->w, win->h, win->font.gchar_h);
    setbackgroundcolor(keep);
}
