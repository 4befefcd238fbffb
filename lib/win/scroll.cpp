// Scrolling a window's content by one text line of its font.
#include <algorithm>

#include "lib/graph/graph.h"
#include "lib/win/win.h"

namespace {

struct Region {
    int16_t x, y, w, h, n;
};

// The part of the window that lies on the screen, since the kernel's scroll
// does not clip and would run on into the next pixel rows; and a line no
// higher than that part, so the freed band stays inside it too.
bool visible_part(const GWIN* win, Region* r) {
    const int x0 = std::max<int>(win->x0, 0), x1 = std::min<int>(win->x0 + win->w, gx_max / 8);
    const int y0 = std::max<int>(win->y0, 0), y1 = std::min<int>(win->y0 + win->h, gy_max);
    if (x1 <= x0 || y1 <= y0) return false;
    r->x = static_cast<int16_t>(x0);
    r->y = static_cast<int16_t>(y0);
    r->w = static_cast<int16_t>(x1 - x0);
    r->h = static_cast<int16_t>(y1 - y0);
    r->n = std::min<int16_t>(win->font.gchar_h, r->h);
    return true;
}

}  // namespace

void gw_scrollup(GWIN* win) {
    Region r;
    if (!win || !visible_part(win, &r)) return;
    const int16_t keep = getbackgroundcolor();
    setbackgroundcolor(win->color.background);
    gscroll_up(r.x, r.y, r.w, r.h, r.n);
    setbackgroundcolor(keep);
}

void gw_scrolldown(GWIN* win) {
    Region r;
    if (!win || !visible_part(win, &r)) return;
    const int16_t keep = getbackgroundcolor();
    setbackgroundcolor(win->color.background);
    gscroll_down(r.x, r.y, r.w, r.h, r.n);
    setbackgroundcolor(keep);
}
