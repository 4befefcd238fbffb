// Text written into a window with every byte drawn as a glyph, control codes
// included; wrapping and scrolling as in window text.
#include "lib/win/win.h"
#include "lib/win/winpriv.h"

void cgw_putsxyc(GWIN* win, int16_t col, int16_t row, const char* str, uint16_t attr) {
    cgw_write(win, col, row, str, attr, false);
}
