// The grid menu: a pop-up of texts in up to 15 columns, and the pieces it
// shares with the scrolling list (entry highlight, frame, placement).
#include <algorithm>
#include <cstring>

#include "lib/graph/graph.h"
#include "lib/sys/sys.h"
#include "lib/text/text.h"
#include "lib/win/win.h"
#include "lib/win/winpriv.h"

namespace {

constexpr int16_t kLine = 17;  // pixel height of a menu line

// Writes into the caller's text, so list texts must be writable and their first byte is the mark.
// An empty text is left alone.
void mark(char* text, bool on) {
    if (text[0] != '\0') text[0] = on ? '*' : ' ';
}

}  // namespace

// Prints the text, then fills the 3 pixels to its left and the 4 to its right in the highlight
// colour: the character colour for FONT_INVERSE, otherwise the background. This makes the bar
// wider than the glyphs. The left pad is skipped in column 0, and the right pad when the text plus
// two cells reaches the window width.
void show_entry(GWIN* win, int16_t col, int16_t line, const char* text, uint16_t mode) {
    uint8_t keep[GSETTING_SIZE];
    gsetting_store(keep);
    const int16_t len = text_length(text);
    cgw_printxyc(win, col, line, text, mode);
    setcolor(mode == FONT_INVERSE ? win->color.win_char : win->color.background);
    setfillstyle(1);
    const auto px = s16((win->x0 + col) * 8 - 3);
    const auto py = s16(line * kLine + win->y0);
    if (col > 0) fill_graph(px, py, 3, 16);
    if (col + len + 2 < win->w) fill_graph(s16(px + 8 * len + 3), py, 4, 16);
    gsetting_restore(keep);
}

// Up to 17 entries stay in one column. Otherwise the largest divisor k of the cell count, from the
// limit down to 2, sets the grid, with the smaller of k and cells/k as columns. Example: 18 gives
// 9x2, swapped to 2 columns of 9. While the rows still number 20 or more, which includes a prime
// count such as 23, one empty cell is added and the search repeats: 24 cells give 3 columns of 8.
int16_t item_grid(int16_t n, int16_t* rows_out, int16_t* cols_out) {
    int16_t rows = n, cols = 1, cells = n;
    if (n > 17) {
        const int16_t limit = n >= 200 ? 15 : 10;
        for (;;) {
            for (int16_t k = limit; k >= 2; --k)
                if (cells % k == 0) {
                    cols = k;
                    rows = s16(cells / k);
                    if (cols > rows) std::swap(cols, rows);
                    break;
                }
            if (rows < 20) break;
            // Returns -2 after 20 padding cells without reaching a grid of fewer than 20 rows.
            if (cells - n >= 20) return -2;
            ++cells;
        }
    }
    *rows_out = rows;
    *cols_out = cols;
    return 0;
}

// x and y are clamped in place, and the caller must hand the same values to menu_close. The record
// first covers the frame, one column wider on each side and 6 pixels higher, and is saved in that
// form. Only then are x0 and y0 moved to the inner area and the line height set to 17, so window
// text steps one menu line at a time.
GWIN* menu_open(int16_t& x, int16_t& y, int16_t W, int16_t rows) {
    if (x <= 0) x = 1;
    if (y < gchar_h) y = gchar_h;
    // Example: 5 rows at y 300 with gy_max 400 give 85+300+7-400 = -8, so y is kept.
    const int over = rows * kLine + y + 7 - gy_max;
    if (over > 0) y = s16(y - over);
    if (x + W > 78) x = s16(78 - W);

    GWIN* win = gw_open(s16(x - 1), s16(y - 6), s16(W + 2), s16(kLine * rows + 13));
    if (!win) return nullptr;
    gw_store(win);
    win->x0 = x;
    win->y0 = y;
    win->font.gchar_h = kLine;

    const auto fx0 = s16(8 * x - 7), fy0 = s16(y - 6);
    const auto fw = s16(8 * W + 15), fh = s16(kLine * rows + 13);
    setcolor(win->color.win_char);
    setbackgroundcolor(win->color.background);
    setfillstyle(win->color.win_fillstyle);
    fill_graph(fx0, fy0, fw, fh);
    setcolor(light_color(win->color.background));
    setlinepattern(0xFFFF);
    ring(fx0, fy0, s16(fx0 + fw - 1), s16(fy0 + fh - 1), 6, 5);
    setfillstyle(0);
    fill_graph(s16(8 * x), y, s16(8 * W), s16(kLine * rows));
    setcolor(win->color.win_char);
    return win;
}

// menu_open changed only x0 and y0 after the save, so resetting these two makes gw_restore put
// back the very rectangle that was stored.
void menu_close(GWIN* win, int16_t x, int16_t y) {
    win->x0 = s16(x - 1);
    win->y0 = s16(y - 6);
    gw_restore(win);
    gw_close(win);
}

// Returns the chosen index, -1 on an empty list, Escape or no free window, -2 for an unusable grid
// and -3 when too wide. Entries run down each column first: entry i sits in column i/rows, line
// i%rows. With mode 0, Enter chooses. With any other mode, Enter toggles the mark and moves down,
// + and - set or clear every mark, and the key equal to mode returns the current index.
int16_t item_select(int16_t x, int16_t y, int16_t n, int16_t cur, char** list, int16_t mode) {
    if (n <= 0 || !list) return -1;
    int16_t rows = 0, cols = 0;
    if (item_grid(n, &rows, &cols) < 0) return -2;
    int16_t L = 0;
    for (int16_t i = 0; i < n; ++i) L = std::max(L, text_length(list[i]));
    // Each column is as wide as the longest text, with one separator cell between columns.
    // Example: texts of 10 in 3 columns give 32.
    const auto W = s16(L * cols + cols - 1);
    if (W > 74) return -3;
    const auto cells = s16(rows * cols);

    const menu_keep keep;
    GWIN* win = menu_open(x, y, W, rows);
    if (!win) return -1;
    const auto right = s16(8 * x + 8 * W - 1);
    for (int16_t r = 1; r < rows; ++r)
        line(s16(8 * x), s16(y - 1 + kLine * r), right, s16(y - 1 + kLine * r), G_REPLACE);
    auto col_of = [&](int16_t i) { return s16((i / rows) * (L + 1)); };
    auto line_of = [&](int16_t i) { return s16(i % rows); };
    for (int16_t i = 0; i < n; ++i) cgw_printxyc(win, col_of(i), line_of(i), list[i], 0);
    for (int16_t k = 1; k < cols; ++k) {
        const auto vx = s16(8 * x - 4 + 8 * (L + 1) * k);
        line(vx, y, vx, s16(y + kLine * rows - 1), G_REPLACE);
    }
    auto plain = [&](int16_t i) { show_entry(win, col_of(i), line_of(i), list[i], 0); };

    int16_t s = (cur >= 0 && cur < n) ? cur : int16_t{0};
    int16_t result;
    for (;;) {
        show_entry(win, col_of(s), line_of(s), list[s], FONT_INVERSE);
        const int key = getkey();
        if (mode != 0 && key == mode) {
            result = s;
            break;
        }
        const int16_t old = s;
        if (key == KEY_ENTER) {
            if (mode == 0) {
                result = s;
                break;
            }
            mark(list[s], list[s][0] != '*');
            s = s16((s + 1) % cells);
            if (s >= n) s = 0;
        } else if (key == KEY_ESC) {
            result = -1;
            break;
        } else if ((key == '+' || key == '-') && mode != 0) {
            for (int16_t i = 0; i < n; ++i)
                if ((list[i][0] == '*') != (key == '+')) {
                    mark(list[i], key == '+');
                    plain(i);
                }
        } else if (key == KEY_UP) {
            s = s16((s + cells - 1) % cells);
            if (s >= n) s = s16(n - 1);
        } else if (key == KEY_DOWN) {
            s = s16((s + 1) % cells);
            if (s >= n) s = 0;
        } else if (key == KEY_LEFT) {
            // Moves back one column, wrapping from the first to the last. With 8 rows, 24 cells
            // and 23 entries, entry 7 lands on empty cell 23 and is pulled back to 15.
            s = s16((s + cells - rows) % cells);
            if (s >= n) s = s16(s - rows);
        } else if (key == KEY_RIGHT) {
            s = s16((s + rows) % cells);
            // An empty target cell is passed over by one more column step.
            if (s >= n) s = s16((s + rows) % cells);
        }
        // Grids whose empty cells fill more than a column: stay on an entry.
        if (s < 0 || s >= n) s = s16(n - 1);
        // Un-highlighting only after an actual move keeps a single highlighted entry.
        if (s != old) plain(old);
    }

    menu_close(win, x, y);
    return result;
}
