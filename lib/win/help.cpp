// The help settings of forms and the help window, which lists a help text and
// its help keys and lets the user pick one.
#include <algorithm>
#include <cstring>

#include "lib/sys/sys.h"
#include "lib/win/win.h"
#include "lib/win/winpriv.h"

int16_t window_help_type = 0;
int16_t window_help = KEY_F10;
GHelp* help_wid_now = nullptr;
GHelp* help_wid_old[GW_SLOTS] = {};
int16_t window_help_ptr = 0;

void set_help_window_type(int16_t type) { window_help_type = type; }

int16_t set_help_window_key(int16_t key) {
    window_help = key;
    return key;
}

int16_t sele_help(int16_t x, int16_t y, GHelp* help) {
    if (!help) return window_escape;
    // Lines of the help text: every byte but a line feed is a column.
    int16_t nl = 0, width = 0, run = 0;
    if (help->helpmsg)
        for (const char* p = help->helpmsg; *p; ++p) {
            if (*p == '\n') {
                ++nl;
                run = 0;
            } else {
                width = std::max(width, ++run);
            }
        }
    // The record has room for the escape line and all 15 keys of a GHelp.
    const auto keys = std::clamp<int16_t>(help->total, 0, GHELP_ITEMS);
    GSelect sel{};
    sel.total = s16(keys + 1);
    sel.act_item = 0;
    sel.item[0] = GSelItem{GSEL_CHOOSABLE, msg_help_escape, 0, s16(nl + 1), 0};
    width = std::max(width, text_length(msg_help_escape));
    for (int16_t i = 0; i < keys; ++i) {
        sel.item[i + 1] = GSelItem{GSEL_CHOOSABLE, help->item[i].str, 0, s16(nl + 2 + i), help->item[i].key};
        width = std::max(width, text_length(help->item[i].str));
    }

    GWIN* win = gw_open2(x, y, width, s16((nl + keys + 2) * 19), msg_help_header, nullptr);
    if (!win) return window_escape;
    if (help_char_color != -1) win->color.win_char = help_char_color;
    sel.wid = win;
    if (help->helpmsg) cgw_printxyc(win, 0, 0, help->helpmsg, 0);
    cgw_printxyc(win, win->csr_x, win->csr_y, "\n", 0);
    const int16_t first = win->csr_y;
    cgw_printxyc(win, 0, first, msg_help_escape, 0);
    for (int16_t i = 0; i < keys; ++i) cgw_printxyc(win, 0, s16(first + 1 + i), help->item[i].str, 0);

    int16_t r;
    do r = _select(&sel);
    while (r != window_escape && r != KEY_ENTER);
    gw_close2(win);
    if (r == KEY_ENTER && sel.act_item > 0) return s16(sel.item[sel.act_item].key);
    return window_escape;
}

void help_reset() {
    window_help_type = 0;
    window_help = KEY_F10;
    help_wid_now = nullptr;
    for (GHelp*& h : help_wid_old) h = nullptr;
    window_help_ptr = 0;
}
