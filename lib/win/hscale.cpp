// Horizontal scroll bars: the vertical bar turned on its side.
#include <algorithm>

#include "lib/graph/graph.h"
#include "lib/win/win.h"
#include "lib/win/winpriv.h"

namespace {

// 16 x 10, two bytes a row.
const uint8_t left_arrow[20] = {0x00, 0x00, 0x00, 0x00, 0x03, 0x00, 0x07, 0x00, 0x0F, 0xF0,
                                0x1F, 0xF0, 0x0F, 0xF0, 0x07, 0x00, 0x03, 0x00, 0x00, 0x00};
const uint8_t right_arrow[20] = {0x00, 0x00, 0x00, 0x00, 0x00, 0xC0, 0x00, 0xE0, 0x0F, 0xF0,
                                 0x0F, 0xF8, 0x0F, 0xF0, 0x00, 0xE0, 0x00, 0xC1, 0x00, 0x00};

// Three dark rows and a light one, columns a to b.
void groove(const SCALE& s, int16_t a, int16_t b) {
    // With a up to the groove's left end at x+19 and b down to its right end at x+len-20, a bar of
    // 38 columns or less gives a > b.
    if (a > b) return;  // a bar too short to have a groove
    setlinepattern(0xFFFF);
    setcolor(0);
    for (int dy = 5; dy <= 7; ++dy) line(a, s16(s.y + dy), b, s16(s.y + dy), G_REPLACE);
    setcolor(light_color(s.back));
    line(a, s16(s.y + 8), b, s16(s.y + 8), G_REPLACE);
}

void thumb(const SCALE& s) {
    fill_graph(s.thumb, s16(s.y + 2), 16, 10);
    setcolor(light_color(s.back));
    pop_mark(s.thumb, s16(s.y + 2), 16, 10);
}

}  // namespace

// Takes the first slot whose in_use is 0 and returns its index, or -1 when all SCALE_SLOTS are
// taken. The graphics settings are saved on entry and put back before returning, so the caller's
// colours and patterns survive the drawing.
int16_t hscale_init(int16_t x, int16_t y, int16_t len) {
    int16_t n = 0;
    while (n < SCALE_SLOTS && hscale_tab[n].in_use) ++n;
    if (n == SCALE_SLOTS) return -1;
    uint8_t keep[GSETTING_SIZE];
    gsetting_store(keep);
    SCALE& s = hscale_tab[n];
    // The thumb starts at x+16, the first column past the left arrow.
    s = SCALE{1, x, y, len, 14, s16(x + 16), win_scale_style, win_scale_fcolor, win_scale_bcolor};
    scale_face(s);
    fill_graph(x, y, len, 14);
    put_font(x, s16(y + 2), 16, 10, left_arrow, G_TRANSPARENT);
    put_font(s16(x + len - 16), s16(y + 2), 16, 10, right_arrow, G_TRANSPARENT);
    setcolor(light_color(s.back));
    blackcolorbox(x, y, s16(x + len - 1), s16(y + 13));
    colorblackbox(s16(x + 1), s16(y + 1), s16(x + len - 2), s16(y + 12));
    // The inner pair of boxes frames only the track between the arrows, columns x+14 to x+len-15.
    blackcolorbox(s16(x + 14), y, s16(x + len - 15), s16(y + 13));
    colorblackbox(s16(x + 15), s16(y + 1), s16(x + len - 16), s16(y + 12));
    groove(s, s16(x + 19), s16(x + len - 20));
    thumb(s);
    gsetting_restore(keep);
    return n;
}

void hscale(int16_t n, int16_t pos, int16_t total) {
    if (n < 0 || n >= SCALE_SLOTS || !hscale_tab[n].in_use) return;
    uint8_t keep[GSETTING_SIZE];
    gsetting_store(keep);
    SCALE& s = hscale_tab[n];
    scale_face(s);
    // Moving the thumb first blanks its old 16 columns, then redraws the groove over just that
    // stretch, clamped to the groove's ends, so the rest of the bar is not redrawn.
    fill_graph(s.thumb, s16(s.y + 2), 16, 10);
    groove(s, std::max<int16_t>(s.thumb, s16(s.x + 19)), std::min<int16_t>(s16(s.thumb + 15), s16(s.x + s.width - 20)));
    const int16_t travel = s16(s.width - 32);
    // The offset range is the travel less the thumb's own 16 columns. For width 100 the travel is
    // 68 and the range 52, so the largest offset puts the thumb at x+68..x+83, just left of the
    // right arrow at x+84.
    s.thumb = s16(s.x + 16 + scale_offset(pos, total, s16(travel - 16)));
    scale_face(s);
    thumb(s);
    gsetting_restore(keep);
}

// Only frees the slot; nothing on screen is erased.
void hscale_end(int16_t n) {
    if (n >= 0 && n < SCALE_SLOTS) hscale_tab[n].in_use = 0;
}
