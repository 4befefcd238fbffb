// Drawing and erasing the cursor bar by exclusive-or.
#include "lib/graph/graph.h"
#include "lib/win/win.h"
#include "lib/win/winpriv.h"

namespace {

constexpr int16_t kDraw = 1, kErase = 2;
// The last action: a second draw or a second erase in a row must not invert
// the bar back, whatever the record's bits claim.
int16_t last_action = 0;

void csr_draw(int16_t action) {
    if (action == last_action) return;
    last_action = action;
    // A shape larger than the pattern block is not drawn (and so not erased).
    const int32_t bytes = static_cast<int32_t>((gcsr_buf.cw + 7) / 8) * gcsr_buf.ch;
    if (gcsr_buf.cw <= 0 || gcsr_buf.ch <= 0 || bytes > 60 || !gcsr_buf.ptr) return;
    const int16_t keep = getcolor();
    setcolor(gcolor_max);
    put_font(gcsr_buf.x, static_cast<int16_t>(gcsr_buf.y + gchar_h - gcsr_buf.ch), gcsr_buf.cw, gcsr_buf.ch,
             gcsr_buf.ptr, G_XOR);
    setcolor(keep);
}

}  // namespace

void gcsr_draw_reset() { last_action = 0; }

void gcsr_set() {
    if ((gcsr_buf.flag & GCSR_ON) && !(gcsr_buf.flag & GCSR_SHOWN)) {
        csr_draw(kDraw);
        gcsr_buf.flag |= GCSR_SHOWN;
    }
}

void gcsr_clr() {
    if (gcsr_buf.flag & GCSR_SHOWN) {
        csr_draw(kErase);
        gcsr_buf.flag &= static_cast<int16_t>(~GCSR_SHOWN);
    }
}
