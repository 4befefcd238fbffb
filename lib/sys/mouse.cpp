// The mouse as a second keyboard: press counts and movement steps from the
// mouse driver (int 33h).
#include "lib/sys/sys.h"
#include "platform/cpu.h"

uint8_t mouse_present = 0, mouse_buttons = 0;
int16_t mouse_sum_x = 0, mouse_sum_y = 0;

namespace {
constexpr int16_t STEP_Y = 40, STEP_X = 24;
}

void mouse_reset() {
    mouse_sum_x = mouse_sum_y = 0;
    platform::Regs r;
    r.ax = 0x0000;
    platform::int86(0x33, r);
    // The driver returns FFFFh in AX when installed and 0 when absent, so any nonzero byte means a
    // mouse. BX holds its button count.
    mouse_present = static_cast<uint8_t>(r.ax);
    mouse_buttons = static_cast<uint8_t>(r.bx);
    platform::Regs hide;
    hide.ax = 0x0002;
    // Function 2 hides the driver's cursor.
    platform::int86(0x33, hide);
}

int mouse_pressed(int button) {
    if (!mouse_present) return 0;
    platform::Regs r;
    r.ax = 0x0005;
    r.bx = static_cast<uint16_t>(button);
    platform::int86(0x33, r);
    // BX is the number of presses since the last query of that button, so each call counts each
    // press only once.
    return r.bx;
}

int mouse_move() {
    if (!mouse_present) return 0;
    platform::Regs r;
    r.ax = 0x000B;
    platform::int86(0x33, r);
    mouse_sum_x = static_cast<int16_t>(mouse_sum_x + static_cast<int16_t>(r.cx));
    mouse_sum_y = static_cast<int16_t>(mouse_sum_y + static_cast<int16_t>(r.dx));
    // Vertical is tested before horizontal, and only the axis that steps is reset. A sum of 30
    // plus a report of 15 gives 45 and returns 1 (down). One step is returned per call, and the
    // excess over the threshold is dropped.
    if (mouse_sum_y > STEP_Y) {
        mouse_sum_y = 0;
        return 1;
    }
    if (mouse_sum_y < -STEP_Y) {
        mouse_sum_y = 0;
        return 2;
    }
    if (mouse_sum_x > STEP_X) {
        mouse_sum_x = 0;
        return 3;
    }
    if (mouse_sum_x < -STEP_X) {
        mouse_sum_x = 0;
        return 4;
    }
    return 0;
}
