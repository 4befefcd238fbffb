// The text viewer: a block of text held in memory, shown in a box with scroll
// bars and moved by lines, pages and columns. Moves that need text the caller
// does not hold hand the key back, so the caller can load that part.
#include <algorithm>

#include "lib/graph/graph.h"
#include "lib/sys/sys.h"
#include "lib/win/win.h"
#include "lib/win/winpriv.h"

namespace {

constexpr int16_t kLineBuf = 150;  // bytes of one drawn row, terminator included

}  // namespace

void viewfile_init(GViewfile* view) {
    GWIN* win = gw_open2(view->x, s16(view->y * gchar_h), view->w, s16(view->h * gchar_h + 12), view->title, nullptr);
    if (win) {
        win->x0 = s16(win->x0 + 1);
        win->w = s16(win->w - 1);
        win->font.gchar_h = static_cast<uint8_t>(gchar_h);
    }
    view->wid = win;
    view->wid_x = 0;
    view->wid_y = 0;
}

void viewfile_end(GViewfile* view) {
    GWIN* win = view->wid;
    if (!win) return;
    win->x0 = s16(win->x0 - 1);
    win->w = s16(win->w + 1);
    gw_close2(win);
    view->wid = nullptr;
}

void view_draw(GViewfile* view, int16_t xoff, int16_t top, int16_t col0, int16_t row0, int16_t ncols, int16_t nrows) {
    GWIN* win = view->wid;
    if (!win) return;
    // A row is never wider than the line buffer: a wider viewer shows its
    // first 149 columns and leaves the rest as it is.
    ncols = std::min({ncols, s16(win->w - col0), s16(kLineBuf - 1)});
    nrows = std::min(nrows, s16(view->h - row0));
    if (ncols <= 0 || nrows <= 0) return;
    const int32_t from = int32_t{xoff} + col0, to = from + ncols;
    char buf[kLineBuf];
    for (int16_t r = row0; r < row0 + nrows; ++r) {
        const int32_t line_no = int32_t{top} + r;
        if (line_no >= view->total_line) break;
        std::fill(buf, buf + ncols, ' ');
        buf[ncols] = '\0';
        // Lines the caller does not hold have no entry in the line table: their
        // rows are blanked, so a page that runs past the held part does not
        // leave the previous page's lines standing below it.
        const bool held = line_no >= view->view_begin && line_no < int32_t{view->view_begin} + view->view_line;
        int32_t dc = 0;
        for (const uint8_t* p = held ? view->buf_ptr + view->line_tab[line_no] : nullptr;
             p && *p && *p != '\r' && *p != '\n' && dc < to; ++p) {
            if (*p == '\t') {
                dc = (dc / 8 + 1) * 8;
                continue;
            }
            if (dc >= from) buf[dc - from] = static_cast<char>(*p);
            ++dc;
        }
        win->csr_x = col0;
        win->csr_y = r;
        // Every byte is one column here, as the walk above and the scroll bar's
        // width count it: a Backspace acted on would shift the rest of the row
        // left, leave its last cell stale, and make a one-column draw after a
        // sideways scroll disagree with a full redraw of the same place.
        cgw_putsxyc(win, col0, r, buf, 0);
    }
}

int16_t viewfile(GViewfile* view) {
    GWIN* win = view->wid;
    if (!win) return window_escape;
    int16_t top = view->wid_y, xoff = view->wid_x;
    const int16_t H = view->h, V = win->w, W = view->width, T = view->total_line;
    const int16_t b = view->view_begin, n = view->view_line;
    const auto area_h = s16(H * gchar_h);
    uint8_t keep[GSETTING_SIZE];
    gsetting_store(keep);

    auto redraw = [&] { view_draw(view, xoff, top, 0, 0, V, H); };
    redraw();
    const int16_t vbar = b + n > H ? vscale_init(s16(8 * (win->x0 - 2)), s16(win->y0 - 6), win->h) : int16_t{-1};
    const int16_t hbar =
        V < W ? hscale_init(s16(8 * win->x0), s16(area_h + win->y0 + 5), s16(8 * (V + 1))) : int16_t{-1};
    setbackgroundcolor(win->color.background);
    setfillstyle(0);

    int16_t shown_top = -1, shown_x = -1;
    int key;
    for (;;) {
        if (vbar >= 0 && top != shown_top) vscale(vbar, top, s16(T - H));
        if (hbar >= 0 && xoff != shown_x) hscale(hbar, xoff, s16(W - V));
        shown_top = top;
        shown_x = xoff;

        key = getkey();
        if (key == window_escape) break;
        bool leave = false;
        switch (key) {
        case KEY_UP:
            if (top > b) {
                gscroll_down(win->x0, win->y0, V, area_h, gchar_h);
                --top;
                view_draw(view, xoff, top, 0, 0, V, 1);
            } else if (top == 0) {
                beep(1);
            } else {
                leave = true;
            }
            break;
        case KEY_DOWN:
            if (top + H < b + n) {
                gscroll_up(win->x0, win->y0, V, area_h, gchar_h);
                ++top;
                view_draw(view, xoff, top, 0, s16(H - 1), V, 1);
            } else if (top + H >= T) {
                beep(1);
            } else {
                leave = true;
            }
            break;
        case KEY_PGUP:
            if (top == 0) {
                beep(1);
            } else if (b > 0 && top - H < b) {
                leave = true;
            } else {
                top = std::max<int16_t>(s16(top - H), 0);
                redraw();
            }
            break;
        case KEY_PGDN:
            if (top + H >= T) {
                beep(1);
            } else if (top + H >= b + n) {
                leave = true;
            } else {
                top = std::min<int16_t>(s16(top + H), s16(T - H));
                redraw();
            }
            break;
        case KEY_HOME:
            if (top == 0 && xoff == 0) break;
            if (b > 0) {
                leave = true;
            } else {
                top = 0;
                xoff = 0;
                redraw();
            }
            break;
        case KEY_END:
            if (top == T - H && xoff == 0) break;
            if (b + n != T) {
                leave = true;
            } else {
                top = std::max<int16_t>(s16(T - H), 0);
                xoff = 0;
                redraw();
            }
            break;
        case KEY_LEFT:
            if (xoff == 0) {
                beep(1);
            } else {
                gscroll_right(win->x0, win->y0, V, area_h, 1);
                --xoff;
                view_draw(view, xoff, top, 0, 0, 1, H);
            }
            break;
        case KEY_RIGHT:
            if (xoff + V >= W) {
                beep(1);
            } else {
                gscroll_left(win->x0, win->y0, V, area_h, 1);
                ++xoff;
                view_draw(view, xoff, top, s16(V - 1), 0, 1, H);
            }
            break;
        default: leave = (key & 0x100) != 0; break;
        }
        if (leave) break;
    }

    if (vbar >= 0) vscale_end(vbar);
    if (hbar >= 0) hscale_end(hbar);
    view->wid_x = xoff;
    view->wid_y = top;
    gsetting_restore(keep);
    return s16(key);
}
