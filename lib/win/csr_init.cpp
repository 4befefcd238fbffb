// The text cursor record and its switches.
#include <cstring>

#include "lib/graph/graph.h"
#include "lib/win/win.h"
#include "lib/win/winpriv.h"

namespace {
// A solid bar up to 60 bytes of pattern (8 x 60 or 16 x 30 pixels).
uint8_t csr_pattern[60];
}  // namespace

G_Csr gcsr_buf;

void gcsr_init() {
    std::memset(csr_pattern, 0xFF, sizeof csr_pattern);
    gcsr_buf.flag = 0;
    gcsr_buf.ch = 2;
    gcsr_buf.cw = gchar_w;
    gcsr_buf.flash_cnt = 0;
    gcsr_buf.ptr = csr_pattern;
}

void gcsr_end() {
    gcsr_off();
    gcsr_buf.flag = 0;
}

void gcsr_on() {
    gcsr_buf.flag |= GCSR_ON;
    gcsr_set();
}

void gcsr_off() {
    gcsr_buf.flag &= static_cast<int16_t>(~GCSR_ON);
    gcsr_clr();
}

void gcsr(int16_t x, int16_t y) {
    gcsr_clr();
    gcsr_buf.x = x;
    gcsr_buf.y = y;
    gcsr_set();
}

int16_t get_csr_x() { return gcsr_buf.x; }
int16_t get_csr_y() { return gcsr_buf.y; }
int16_t get_csr_h() { return gcsr_buf.ch; }

void get_csr_setting(G_Csr* save) { *save = gcsr_buf; }
// Nothing is drawn: the record may then claim a bar the screen does not show.
void set_csr_setting(const G_Csr* save) { gcsr_buf = *save; }

void gcsr_reset() {
    gcsr_buf = G_Csr{};
    std::memset(csr_pattern, 0, sizeof csr_pattern);
    gcsr_draw_reset();
    gcsr_blink_reset();
}
