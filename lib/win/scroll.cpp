// Scrolling a window's content by one text line of its font.
#include "lib/graph/graph.h"
#include "lib/win/win.h"

namespace {

// A window lower than one line is cleared rather than scrolled: the freed
// band must not reach above (or below) the window.
int16_t line_rows(const GWIN* win) { return win->font.gchar_h < win->h ? win->font.gchar_h : win->h; }

}  // namespace

void gw_scrollup(GWIN* win) {
    if (!win || win->h <= 0) return;
    const int16_t keep = getbackgroundcolor();
    setbackgroundcolor(win->color.background);
    gscroll_up(win->x0, win->y0, win->w, win->h, line_rows(win));
    setbackgroundcolor(keep);
}

void gw_scrolldown(GWIN* win) {
    if (!win || win->h <= 0) return;
    const int16_t keep = getbackgroundcolor();
    setbackgroundcolor(win->color.background);
    gscroll_down(win->x0, win->y0, win->w, win->h, line_rows(win));
    setbackgroundcolor(keep);
}
