// The scrolling list: a pop-up single column showing some lines of a longer
// list, with a vertical scroll bar.
#include <algorithm>
#include <cstring>

#include "lib/graph/graph.h"
#include "lib/sys/sys.h"
#include "lib/text/text.h"
#include "lib/win/win.h"
#include "lib/win/winpriv.h"

namespace {

constexpr int16_t kLine = 17;
constexpr int16_t kMaxText = 74;  // the widest list that fits between the screen's edges

void mark(char* text, bool on) {
    if (text[0] != '\0') text[0] = on ? '*' : ' ';
}

}  // namespace

// f is the index of the top visible line and h the highlighted line within the window, so the
// current entry is always f+h. The window never shows more lines than the list has.
int16_t item_select2(int16_t x, int16_t y, int16_t n, int16_t rows, int16_t cur, char** list, int16_t mode) {
    if (n <= 0 || !list || rows <= 0) return -1;
    rows = std::min(rows, n);
    // The list is laid out by its first text; longer texts are cut to it
    // when drawn, so they never run over the frame or the scroll bar.
    const auto len0 = s16(std::min<size_t>(std::strlen(list[0]), kMaxText));
    // The texts get len0 cells, plus three more that hold the scroll bar, which starts at pixel
    // 8*(x+len0)+7.
    const auto W = s16(len0 + 3);
    cur = std::clamp<int16_t>(cur, 0, s16(n - 1));

    const menu_keep keep;
    GWIN* win = menu_open(x, y, W, rows);
    if (!win) return -1;

    char text[kMaxText + 1];
    auto cut = [&](int16_t i) -> const char* {
        std::strncpy(text, list[i], static_cast<size_t>(len0));
        // strncpy leaves no terminator when the text is at least len0 long, so one is set here.
        // The buffer fits because len0 is at most kMaxText.
        text[len0] = '\0';
        return text;
    };
    auto show = [&](int16_t line, int16_t i, uint16_t how) { show_entry(win, 0, line, cut(i), how); };

    // Fills the window while keeping cur visible. Example: 50 entries, 10 rows, cur 45 gives f 40
    // and h 5; cur 3 gives f 3 and h 0.
    int16_t f = std::min<int16_t>(cur, s16(n - rows));
    int16_t h = s16(cur - f);
    const auto right = s16(8 * x + 8 * len0 + 5);
    for (int16_t r = 0; r < rows; ++r) {
        if (r >= 1) line(s16(8 * x), s16(y - 1 + kLine * r), right, s16(y - 1 + kLine * r), G_REPLACE);
        cgw_printxyc(win, 0, r, cut(s16(f + r)), 0);
    }
    const int16_t bar = vscale_init(s16(8 * x + 8 * len0 + 7), y, s16(kLine * rows));

    bool changed = true;
    int16_t result;
    for (;;) {
        if (changed) {
            show(h, s16(f + h), FONT_INVERSE);
            // From the list's middle on, the bar gets one past the index. With 10 entries, index 4
            // gives 4, index 5 gives 6 and the last, 9, gives 10, equal to the total.
            const auto p = s16(f + h + (f + h >= n / 2 ? 1 : 0));
            vscale(bar, p, n);
        }
        const int key = getkey();
        if (mode != 0 && key == mode) {
            result = s16(f + h);
            break;
        }
        const int16_t old_f = f, old_h = h;
        bool all = false;
        if (key == KEY_ENTER) {
            if (mode == 0) {
                result = s16(f + h);
                break;
            }
            char* t = list[f + h];
            mark(t, t[0] != '*');
            changed = true;
            continue;  // shown again, highlighted, with its new mark
        } else if (key == KEY_ESC) {
            result = -1;
            break;
        } else if ((key == '+' || key == '-') && mode != 0) {
            for (int16_t i = 0; i < n; ++i) mark(list[i], key == '+');
            all = true;
        } else if (key == KEY_UP) {
            if (h > 0)
                --h;
            else if (f > 0)
                --f;
        } else if (key == KEY_DOWN) {
            if (h < rows - 1)
                ++h;
            else if (f + rows < n)
                ++f;
        } else if (key == KEY_PGUP) {
            // With less than a page above, it jumps to the top and moves the entry back one page
            // where possible. Example: 10 rows, f 4 and h 7 (entry 11) give f 0 and h 1 (entry 1).
            if (f >= rows) {
                f = s16(f - rows);
            } else if (f + h != 0) {
                h = std::max<int16_t>(s16(f + h - rows), 0);
                f = 0;
            }
        } else if (key == KEY_PGDN) {
            // The mirror of Page Up. Example: 25 entries, 10 rows, f 10 and h 3 give entry min(23,
            // 24) = 23, shown as f 15 and h 8.
            if (f + rows <= n - rows) {
                f = s16(f + rows);
            } else if (f + h != n - 1) {
                const auto e = std::min<int16_t>(s16(f + h + rows), s16(n - 1));
                f = s16(n - rows);
                h = s16(e - f);
            }
        }
        changed = all || f != old_f || h != old_h;
        if (!changed) continue;
        // A scroll or a change to every mark redraws all lines plainly; otherwise only the old
        // line loses its highlight. The top of the loop then highlights the new one.
        if (all || f != old_f)
            for (int16_t r = 0; r < rows; ++r) show(r, s16(f + r), 0);
        else
            show(old_h, s16(f + old_h), 0);
    }

    vscale_end(bar);
    menu_close(win, x, y);
    return result;
}
