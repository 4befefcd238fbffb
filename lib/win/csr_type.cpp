// Cursor shape.
#include "lib/win/win.h"

void gcsr_high(int16_t h) {
    // The bar is drawn by exclusive-or: erase at the old shape first.
    gcsr_clr();
    gcsr_buf.ch = h;
    gcsr_set();
}

void gcsr_width(int16_t w) {
    gcsr_clr();
    gcsr_buf.cw = w;
    gcsr_set();
}
