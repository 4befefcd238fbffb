// Key reader: one stream of key codes from the BIOS buffer and the mouse,
// the idle counter, and the application's idle hook on every poll.
#include "lib/sys/sys.h"
#include "platform/clock.h"

int kbd_queue[KBD_QUEUE_SIZE];
int kbd_head = 0, kbd_tail = 0;
uint32_t kbd_interval = 0;
uint32_t kbd_last_tick = 0xFFFFFFFF;

int win_spec_keynum = 0;
int win_spec_keyval[WIN_SPEC_KEYS];
void (*win_spec_keyfunc[WIN_SPEC_KEYS])(int key);

namespace {

void kbd_poll() {
    int code = 0;
    if (_kbhit()) {
        code = _getch();
    } else if (mouse_pressed(1)) {
        code = KEY_ESC;
    } else if (mouse_pressed(0)) {
        code = KEY_ENTER;
    } else if (mouse_pressed(2)) {
        code = KEY_F10;
    }
    // A step of the mouse wins over a key read in the same poll.
    static constexpr int kStepKey[5] = {0, KEY_DOWN, KEY_UP, KEY_RIGHT, KEY_LEFT};
    const int step = mouse_move();
    if (step >= 1 && step <= 4) code = kStepKey[step];
    if (code != 0) _insert_key(code);
}

void kbd_idle() {
    const uint32_t now = platform::bios_ticks();
    if (kbd_last_tick != 0xFFFFFFFF && !(kbd_interval & KBD_FREEZE))
        kbd_interval = (kbd_interval + (now - kbd_last_tick)) & KBD_COUNT_MASK;
    kbd_last_tick = now;
    wait_key();
}

}  // namespace

void _insert_key(int code) {
    kbd_queue[kbd_head] = code;
    kbd_head = (kbd_head + 1) % KBD_QUEUE_SIZE;
    if (kbd_head == kbd_tail) kbd_tail = (kbd_tail + 1) % KBD_QUEUE_SIZE;  // the oldest is lost
}

int _chkkey() {
    kbd_poll();
    kbd_idle();
    return kbd_head != kbd_tail ? 1 : 0;
}

int _getkey() {
    while (!_chkkey()) {}
    const int code = kbd_queue[kbd_tail];
    kbd_tail = (kbd_tail + 1) % KBD_QUEUE_SIZE;
    if (kbd_interval & KBD_FREEZE)
        kbd_interval |= KBD_TAKEN_FROZEN;
    else
        kbd_interval = 0;
    return code;
}

void _clrkeybuffer() {
    kbd_poll();
    kbd_head = kbd_tail = 0;
}
