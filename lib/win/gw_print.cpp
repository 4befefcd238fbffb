// Text written into a window at a text position: glyphs of the window's font
// in its colours, wrapped at the right edge, scrolling the window up when a
// line runs past the bottom. This module also interprets Backspace, Tab,
// Line Feed and Carriage Return.
#include "lib/graph/graph.h"
#include "lib/text/text.h"
#include "lib/win/win.h"
#include "lib/win/winpriv.h"

void cgw_write(GWIN* win, int16_t col, int16_t row, const char* str, uint16_t attr, bool controls) {
    if (!win || !str) return;
    const int16_t pitch = win->font.gchar_h;
    // A 19-row line shows the whole 16-row glyph; a 14-row line its top.
    const int16_t rows = pitch < 16 ? pitch : 16;
    int16_t column = static_cast<int16_t>(win->x0 + col);
    int16_t y = static_cast<int16_t>(win->y0 + row * pitch);
    const int16_t keep_draw = getcolor();
    const int16_t keep_back = getbackgroundcolor();
    setcolor(win->color.win_char);
    setbackgroundcolor(win->color.background);

    auto new_line = [&] {
        y = static_cast<int16_t>(y + pitch);
        if (y + pitch - 1 > win->y1) {
            gw_scrollup(win);
            y = static_cast<int16_t>(y - pitch);
        }
    };

    for (const char* p = str; *p; ++p) {
        const auto ch = static_cast<uint8_t>(*p);
        if (controls) {
            if (ch == 0x08) {
                if (column > win->x0) --column;
                continue;
            }
            if (ch == 0x09) {
                const auto stop = static_cast<int16_t>(win->x0 + ((column - win->x0) / 8 + 1) * 8);
                if (stop < win->x1) column = stop;
                continue;
            }
            if (ch == 0x0A) {
                new_line();
                column = win->x0;
                continue;
            }
            if (ch == 0x0D) {
                column = win->x0;
                continue;
            }
        }
        // A glyph may stand in column x1; only the next one wraps.
        if (column > win->x1) {
            column = win->x0;
            new_line();
        }
        if (win->font.font_ptr)
            putfont(static_cast<int16_t>(column * 8), y, win->font.gchar_w, rows,
                    win->font.font_ptr + static_cast<int32_t>(ch) * win->font.font_len, attr);
        ++column;
    }
    win->csr_x = static_cast<int16_t>(column - win->x0);
    win->csr_y = pitch > 0 ? static_cast<int16_t>((y - win->y0) / pitch) : 0;
    setcolor(keep_draw);
    setbackgroundcolor(keep_back);
}

void cgw_printxyc(GWIN* win, int16_t col, int16_t row, const char* str, uint16_t attr) {
    cgw_write(win, col, row, str, attr, true);
}
