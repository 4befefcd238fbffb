// The blink step, for an application's waiting loop.
#include "lib/win/win.h"
#include "lib/win/winpriv.h"
#include "platform/memory.h"

namespace {
uint8_t last_tick = 0;  // low byte of the BIOS tick count at the last step
}

void gcsr_blink_reset() { last_tick = 0; }

void gcsr_ctl() {
    if (!(gcsr_buf.flag & GCSR_ON)) return;
    const uint8_t now = platform::peekb(platform::bda::kSeg, platform::bda::kTickCount);
    gcsr_buf.flash_cnt = static_cast<int16_t>(gcsr_buf.flash_cnt + static_cast<uint8_t>(now - last_tick));
    last_tick = now;
    if (gcsr_buf.flash_cnt >= 3) {
        gcsr_buf.flash_cnt = 0;
        if (gcsr_buf.flag & GCSR_SHOWN)
            gcsr_clr();
        else
            gcsr_set();
    }
}
