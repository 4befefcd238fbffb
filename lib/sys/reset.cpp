// Warm restart through the BIOS restart entry, with the memory test skipped.
#include <cstdlib>

#include "lib/sys/sys.h"
#include "platform/cpu.h"

platform::FarPtr reset_vector{0xFFFF, 0x0000};

void reset_system() {
    platform::pokew(0x0000, 0x0472, 0x1234);
    platform::Regs r;
    platform::call_far(reset_vector, r);
    // The restart entry does not come back; if nothing was there, stop here.
    std::abort();
}

void sys_reset() {
    ckbd_flag = 0;
    old_int9 = {};
    for (int& k : kbd_queue) k = 0;
    kbd_head = kbd_tail = 0;
    kbd_interval = 0;
    kbd_last_tick = 0xFFFFFFFF;
    win_spec_keynum = 0;
    for (int i = 0; i < WIN_SPEC_KEYS; ++i) {
        win_spec_keyval[i] = 0;
        win_spec_keyfunc[i] = nullptr;
    }
    mouse_present = mouse_buttons = 0;
    mouse_sum_x = mouse_sum_y = 0;
    old_int24 = {};
    reset_vector = {0xFFFF, 0x0000};
}
