// Vertical scroll bars, and the settings and tables of both directions.
#include <algorithm>

#include "lib/graph/graph.h"
#include "lib/win/win.h"
#include "lib/win/winpriv.h"

SCALE vscale_tab[SCALE_SLOTS];
SCALE hscale_tab[SCALE_SLOTS];
int16_t win_scale_style = 0;
int16_t win_scale_fcolor = 0;
int16_t win_scale_bcolor = 7;

namespace {

// 16 x 8, two bytes a row.
const uint8_t up_arrow[16] = {0x80, 0x81, 0x81, 0xC1, 0x83, 0xE1, 0x87, 0xF1,
                              0x8F, 0xF9, 0x81, 0xC1, 0x81, 0xC1, 0x80, 0x01};
const uint8_t down_arrow[16] = {0x80, 0x01, 0x81, 0xC1, 0x81, 0x81, 0x8F, 0xF9,
                                0x87, 0xF1, 0x83, 0xE1, 0x81, 0xC1, 0x80, 0x81};

// Three dark columns and a light one, rows a to b.
void groove(const SCALE& s, int16_t a, int16_t b) {
    if (a > b) return;  // a bar too short to have a groove
    setlinepattern(0xFFFF);
    setcolor(0);
    for (int dx = 6; dx <= 8; ++dx) line(s16(s.x + dx), a, s16(s.x + dx), b, G_REPLACE);
    setcolor(light_color(s.back));
    line(s16(s.x + 9), a, s16(s.x + 9), b, G_REPLACE);
}

void thumb(const SCALE& s) {
    fill_graph(s16(s.x + 2), s.thumb, 12, 12);
    setcolor(light_color(s.back));
    pop_mark(s16(s.x + 2), s.thumb, 12, 12);
}

bool valid(int16_t n, const SCALE* tab) { return n >= 0 && n < SCALE_SLOTS && tab[n].in_use; }

}  // namespace

void scale_face(const SCALE& s) {
    setcolor(s.fore);
    setbackgroundcolor(s.back);
    setfillstyle(s.style);
}

int16_t light_color(int16_t back) { return back != 0 ? static_cast<int16_t>(back | 8) : gcolor_max; }

// Thumb position on a track: the product in 32 bits, the quotient rounded
// down; pos at or beyond total puts the thumb at the far end. A negative pos
// counts as 0, so a total of 0 or less can never be divided by.
int16_t scale_offset(int16_t pos, int16_t total, int16_t span) {
    pos = std::max<int16_t>(pos, 0);
    if (total <= pos) return span;
    return static_cast<int16_t>(static_cast<int32_t>(pos) * span / total);
}

int16_t vscale_init(int16_t x, int16_t y, int16_t len) {
    int16_t n = 0;
    while (n < SCALE_SLOTS && vscale_tab[n].in_use) ++n;
    if (n == SCALE_SLOTS) return -1;
    uint8_t keep[GSETTING_SIZE];
    gsetting_store(keep);
    SCALE& s = vscale_tab[n];
    s = SCALE{1, x, y, 16, len, s16(y + 12), win_scale_style, win_scale_fcolor, win_scale_bcolor};
    scale_face(s);
    fill_graph(x, y, 16, len);
    put_font(x, s16(y + 2), 16, 8, up_arrow, G_TRANSPARENT);
    put_font(x, s16(y + len - 10), 16, 8, down_arrow, G_TRANSPARENT);
    setcolor(light_color(s.back));
    blackcolorbox(x, y, s16(x + 15), s16(y + len - 1));
    colorblackbox(s16(x + 1), s16(y + 1), s16(x + 14), s16(y + len - 2));
    blackcolorbox(x, s16(y + 10), s16(x + 15), s16(y + len - 11));
    colorblackbox(s16(x + 1), s16(y + 11), s16(x + 14), s16(y + len - 12));
    groove(s, s16(y + 15), s16(y + len - 16));
    thumb(s);
    gsetting_restore(keep);
    return n;
}

void vscale(int16_t n, int16_t pos, int16_t total) {
    if (!valid(n, vscale_tab)) return;
    uint8_t keep[GSETTING_SIZE];
    gsetting_store(keep);
    SCALE& s = vscale_tab[n];
    scale_face(s);
    fill_graph(s16(s.x + 2), s.thumb, 12, 12);
    // The groove under the old thumb, but only within the groove's own rows:
    // a thumb at or near either end also covered face rows beside the arrows.
    groove(s, std::max<int16_t>(s.thumb, s16(s.y + 15)),
           std::min<int16_t>(s16(s.thumb + 11), s16(s.y + s.height - 16)));
    const int16_t travel = s16(s.height - 24);
    s.thumb = s16(s.y + 12 + scale_offset(pos, total, s16(travel - 12)));
    scale_face(s);
    thumb(s);
    gsetting_restore(keep);
}

void vscale_end(int16_t n) {
    if (n >= 0 && n < SCALE_SLOTS) vscale_tab[n].in_use = 0;
}

void scale_reset() {
    for (int i = 0; i < SCALE_SLOTS; ++i) vscale_tab[i] = hscale_tab[i] = SCALE{};
    win_scale_style = 0;
    win_scale_fcolor = 0;
    win_scale_bcolor = 7;
}
