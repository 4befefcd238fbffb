// Moving a highlight over entries that the caller has written into a window
// of its own, until one is chosen.
#include <cctype>
#include <cstring>

#include "lib/graph/graph.h"
#include "lib/sys/sys.h"
#include "lib/text/text.h"
#include "lib/win/win.h"
#include "lib/win/winpriv.h"

int16_t window_escape = 27;

namespace {

bool choosable(const GSelect* sel, int16_t i) { return sel->item[i].flag & GSEL_CHOOSABLE; }

// The next choosable entry from i (inclusive) in steps of dir, wrapping; -1
// when there is none.
int16_t find_choosable(const GSelect* sel, int16_t i, int16_t dir) {
    for (int16_t tries = 0; tries < sel->total; ++tries) {
        if (choosable(sel, i)) return i;
        i = s16((i + dir + sel->total) % sel->total);
    }
    return -1;
}

}  // namespace

int16_t _select(GSelect* sel) {
    // Nothing to choose, or more entries claimed than the record holds.
    if (!sel || !sel->wid || sel->total <= 0 || sel->total > GSEL_ITEMS) return window_escape;
    GWIN* win = sel->wid;
    int16_t s = (sel->act_item >= 0 && sel->act_item < sel->total) ? sel->act_item : int16_t{0};
    s = find_choosable(sel, s, 1);
    // Nothing can be chosen: the only way out is the one the user would take.
    if (s < 0) return window_escape;

    uint8_t keep[GSETTING_SIZE];
    gsetting_store(keep);
    setcolor(win->color.win_char);
    setbackgroundcolor(win->color.background);
    setfillstyle(win->color.win_fillstyle);
    setcolor(light_color(win->color.background));
    const auto attr =
        static_cast<uint16_t>(TEXT_OPAQUE | (win->color.background & 0x0F) << 8 | (win->color.win_char & 0x0F));
    const bool colour = win->color.flag != 0;
    const int16_t pitch = win->font.gchar_h;
    int pending = 0;

    for (;;) {
        sel->act_item = s;
        const GSelItem& it = sel->item[s];
        const auto len = s16(static_cast<int>(std::strlen(it.str)));
        const auto column = s16(win->x0 + it.x);
        const auto r = s16(it.y * pitch + win->y0);
        if (colour) {
            // While keys are waiting the text is left as it is: only the
            // bevel shows where the highlight passes.
            if (!_chkkey()) cput_8x16(column, r, it.str, attr);
            pop_mark(s16(8 * column - 4), s16(r - 2), s16(8 * len + 10), s16(pitch + 2));
        } else {
            cgw_printxyc(win, it.x, it.y, it.str, FONT_INVERSE);
        }

        int key = pending ? pending : getkey();
        pending = 0;

        if (colour) fill_graph(s16(8 * (column - 1)), s16(r - 2), s16(8 * (len + 2)), s16(pitch + 2));
        cgw_printxyc(win, it.x, it.y, it.str, 0);

        if (key == window_escape || key == KEY_ENTER) {
            gsetting_restore(keep);
            return s16(key);
        }
        switch (key) {
        case KEY_HOME: s = find_choosable(sel, 0, 1); break;
        case KEY_END: s = find_choosable(sel, s16(sel->total - 1), -1); break;
        case KEY_UP: s = find_choosable(sel, s16((s + sel->total - 1) % sel->total), -1); break;
        case KEY_DOWN: s = find_choosable(sel, s16((s + 1) % sel->total), 1); break;
        default:
            if (key & 0x100) {
                int16_t hit = -1;
                for (int16_t i = 0; i < sel->total && hit < 0; ++i)
                    if (sel->item[i].key == static_cast<uint16_t>(key)) hit = i;
                if (hit < 0) {
                    gsetting_restore(keep);
                    return s16(key);
                }
                // Shown chosen on the next pass, then returned as Enter.
                s = hit;
                pending = KEY_ENTER;
            } else {
                const char c = static_cast<char>(std::toupper(key & 0xFF));
                if (c == 0) break;
                for (int16_t i = 0; i < sel->total; ++i)
                    if (std::strchr(sel->item[i].str, c)) {
                        s = i;
                        break;
                    }
            }
            break;
        }
    }
}

void select_reset() { window_escape = 27; }
