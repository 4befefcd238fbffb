/*
 * Emulates the int 33h mouse driver in one global state. mouse_driver_install resets that state
 * and, when the driver is present, points vector 33h at a routine that dispatches on AX. The host
 * side reports motion and button changes through mouse_host_move and mouse_host_button, which add
 * to counters that functions 5 and 0Bh read and clear.
 */
#include "platform/input/mouse_driver.h"

#include <algorithm>

#include "platform/cpu.h"

namespace platform {
namespace {

constexpr int kButtons = 3;
constexpr int kWidth = 640, kHeight = 200;  // the driver's virtual screen

struct MouseDriver {
    uint8_t buttons = 3;
    uint8_t down = 0;  // bit per button
    uint16_t presses[kButtons] = {};
    uint16_t press_x[kButtons] = {}, press_y[kButtons] = {};
    int16_t motion_x = 0, motion_y = 0;  // mickeys since the last read, wrapping like the driver's words
    int x = kWidth / 2, y = kHeight / 2;
    // Starts at -1; function 2 lowers it by one on each call.
    int pointer = -1;
    uint32_t calls = 0;
};

MouseDriver g_mouse;

void int33(Regs& r) {
    ++g_mouse.calls;
    switch (r.ax) {
    // A reset keeps the button count and the call counter and clears the rest. AX FFFFh with BX =
    // buttons tells the program a driver is there.
    case 0x0000: {
        const uint8_t buttons = g_mouse.buttons;
        const uint32_t calls = g_mouse.calls;
        g_mouse = MouseDriver{};
        g_mouse.buttons = buttons;
        g_mouse.calls = calls;
        r.ax = 0xFFFF;
        r.bx = buttons;
        return;
    }
    case 0x0002: --g_mouse.pointer; return;
    case 0x0005: {
        const uint16_t b = r.bx;
        // AX gets the current button bits even when BX names no button.
        r.ax = g_mouse.down;
        if (b >= kButtons) {
            r.bx = r.cx = r.dx = 0;
            return;
        }
        r.bx = g_mouse.presses[b];
        r.cx = g_mouse.press_x[b];
        r.dx = g_mouse.press_y[b];
        // The press count is cleared by the read, so the next call reports only newer presses.
        g_mouse.presses[b] = 0;
        return;
    }
    case 0x000B:
        // The signed counters are handed out as raw words and cleared.
        r.cx = static_cast<uint16_t>(g_mouse.motion_x);
        r.dx = static_cast<uint16_t>(g_mouse.motion_y);
        g_mouse.motion_x = g_mouse.motion_y = 0;
        return;
    default: return;
    }
}

}  // namespace

void mouse_driver_install(bool present, uint8_t buttons) {
    g_mouse = MouseDriver{};
    g_mouse.buttons = buttons;
    routine_remove(kMouseDriverEntry);
    if (!present) return;
    routine_set(kMouseDriverEntry, int33);
    setvect(0x33, kMouseDriverEntry);
}

void mouse_host_move(int dx, int dy) {
    // The counters wrap as 16-bit words: 32767 plus 1 becomes -32768.
    g_mouse.motion_x = static_cast<int16_t>(g_mouse.motion_x + dx);
    g_mouse.motion_y = static_cast<int16_t>(g_mouse.motion_y + dy);
    // The pointer stays on the 640 x 200 screen: x 639 moved by 5 stays at 639.
    g_mouse.x = std::clamp(g_mouse.x + dx, 0, kWidth - 1);
    g_mouse.y = std::clamp(g_mouse.y + dy, 0, kHeight - 1);
}

void mouse_host_button(int button, bool down) {
    // Buttons beyond the installed count are ignored.
    if (button < 0 || button >= g_mouse.buttons || button >= kButtons) return;
    const uint8_t bit = static_cast<uint8_t>(1 << button);
    // Only a change from up to down counts, so repeated down reports add no press.
    if (down && !(g_mouse.down & bit)) {
        ++g_mouse.presses[button];
        g_mouse.press_x[button] = static_cast<uint16_t>(g_mouse.x);
        g_mouse.press_y[button] = static_cast<uint16_t>(g_mouse.y);
    }
    g_mouse.down = down ? (g_mouse.down | bit) : (g_mouse.down & ~bit);
}

int mouse_pointer_level() { return g_mouse.pointer; }
uint32_t mouse_driver_calls() { return g_mouse.calls; }

}  // namespace platform
