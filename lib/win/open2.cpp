// The message box: a bevelled box with a title bar, an optional text area and
// an optional key-help area below it. While open, a box with a text area is
// described by its record as the text area itself.
#include <algorithm>
#include <cstring>

#include "lib/graph/graph.h"
#include "lib/text/text.h"
#include "lib/win/win.h"
#include "lib/win/winpriv.h"

namespace {

constexpr int16_t kMaxKeyLines = 7;  // line feeds: what the flag's three bits hold
constexpr int kMaxRun = 79;          // the longest string the 8x16 writer takes

struct KeyHelp {
    int16_t nl = 0;      // line feeds
    int16_t maxlen = 0;  // longest line, in bytes other than LF and CR
};

KeyHelp walk_help(char* help) {
    KeyHelp k;
    int16_t len = 0;
    for (char* p = help; *p; ++p) {
        if (*p == '\t') *p = ' ';
        if (*p == '\n') {
            ++k.nl;
            len = 0;
        } else if (*p != '\r') {
            ++len;
            if (len > k.maxlen) k.maxlen = len;
        }
    }
    return k;
}

// Each run of printable bytes is one line, drawn from row y down. Lines past
// the eighth have no room in the box and are left out.
void draw_help(const char* help, int16_t col, int16_t y, int16_t color) {
    int lines = 0;
    const char* p = help;
    while (*p && lines <= kMaxKeyLines) {
        while (*p && static_cast<uint8_t>(*p) < 0x20) ++p;
        const char* start = p;
        while (static_cast<uint8_t>(*p) >= 0x20) ++p;
        if (p == start) continue;
        char run[kMaxRun + 1];
        const size_t n = std::min<size_t>(static_cast<size_t>(p - start), kMaxRun);
        std::memcpy(run, start, n);
        run[n] = '\0';
        cput_8x16(col, y, run, static_cast<uint16_t>(color));
        y = s16(y + gchar_h);
        ++lines;
    }
}

void draw_title(int16_t col, int16_t y, const char* title, int16_t color, bool large) {
    char text[kMaxRun + 1];
    std::strncpy(text, title, kMaxRun);
    text[kMaxRun] = '\0';
    if (large)
        cput_16x18(col, y, text, static_cast<uint16_t>(color));
    else
        cput_8x16(col, y, text, static_cast<uint16_t>(color));
}

}  // namespace

GWIN* gw_open2(int16_t x, int16_t y, int16_t w, int16_t h, const char* title, char* help) {
    uint8_t keep[GSETTING_SIZE];
    gsetting_store(keep);
    const int16_t G = gchar_h;
    KeyHelp k;
    if (help) k = walk_help(help);
    // More than eight lines cannot be remembered for the close: the box is
    // made for eight.
    if (k.nl > kMaxKeyLines) k.nl = kMaxKeyLines;
    const bool key_help = help && h > 0;

    int16_t H = 40, top = y, text_top = 0;
    if (h > 0) {
        H = s16(40 + (h + 20) + (key_help ? 20 + k.nl * G : 0));
        top = s16(y - 10);
        text_top = s16(y + 32);
        if (top + H > gy_max) {
            top = s16(gy_max - H);
            text_top = s16(top + 42);
        }
    }
    const int16_t outer_w = s16(w + 6);
    GWIN* win = gw_open(s16(x - 3), top, outer_w, H);
    if (!win) {
        gsetting_restore(keep);
        return nullptr;
    }
    gw_store(win);

    const int16_t left = s16((x - 3) * 8), W = s16(outer_w * 8);
    const int16_t right = s16(left + W - 1), bottom = s16(top + H - 1);
    // A title or key help wider than the box is cut at its edges: beyond them
    // nothing was saved that could be put back.
    const int16_t keep_clip[4] = {clip_x0, clip_y0, clip_x1, clip_y1};
    clip(std::max<int16_t>(left, 0), std::max<int16_t>(top, 0), std::min<int16_t>(right, s16(gx_max - 1)),
         std::min<int16_t>(bottom, s16(gy_max - 1)));
    setcolor(win->color.win_char);
    setbackgroundcolor(win->color.background);
    setfillstyle(win->color.win_fillstyle);
    fill_graph(left, top, W, H);
    setcolor(light_color(win->color.background));
    ring(left, top, right, bottom, 11, 8);
    pop_mark(s16(left + 11), s16(top + 8), s16(W - 22), 24);
    if (h > 0) {
        pop_mark(s16(left + 11), s16(top + 32), s16(W - 22), s16(h + 20));
        if (key_help) pop_mark(s16(left + 11), s16(top + 52 + h), s16(W - 22), s16(20 + k.nl * G));
    }
    pop_mark(s16(left + 16), s16(top + 13), 14, 14);
    pop_mark(s16(right - 15 - 13), s16(top + 13), 14, 14);

    if (h <= 0) {
        if (title) {
            const auto len = static_cast<int16_t>(std::strlen(title));
            draw_title(s16(x + w / 2 - len / 2), s16(top + 12), title, win->color.header_char, false);
        }
        win->h = 0;
    } else {
        if (win->color.flag == 0) board(win, s16(x - 1), s16(text_top - 4), s16(w + 2), s16(h + 8));
        if (title) {
            const auto len = static_cast<int16_t>(std::strlen(title));
            if (win_header_char_type != 0)
                draw_title(s16(x + w / 2 - len), s16(top + 11), title, win->color.header_char, true);
            else
                draw_title(s16(x + w / 2 - len + len / 2), s16(top + 11), title, win->color.header_char, false);
        }
        if (key_help) {
            draw_help(help, s16(x + w / 2 - k.maxlen / 2), s16(bottom - 25 - k.nl * G), win->color.header_char);
            win->flag |= GW_KEYHELP;
            win->flag |= s16(k.nl * 16);
        }
        win->x0 = x;
        win->y0 = text_top;
        win->w = w;
        win->h = h;
        win->x1 = s16(x + w - 1);
        win->y1 = s16(text_top + h - 1);
        win->font.gchar_h = 19;
    }
    clip(keep_clip[0], keep_clip[1], keep_clip[2], keep_clip[3]);
    gsetting_restore(keep);
    return win;
}

void gw_close2(GWIN* win) {
    if (!win) return;
    if (win->h <= 0) {
        win->h = 40;
    } else {
        win->x0 = s16(win->x0 - 3);
        win->w = s16(win->w + 6);
        win->y0 = s16(win->y0 - 42);
        win->h = s16(win->h + 60);
        if (win->flag & GW_KEYHELP) win->h = s16(win->h + 20 + ((win->flag & GW_KEYLINES) / 16) * gchar_h);
    }
    win->x1 = s16(win->x0 + win->w - 1);
    win->y1 = s16(win->y0 + win->h - 1);
    gw_restore(win);
    gw_close(win);
}
