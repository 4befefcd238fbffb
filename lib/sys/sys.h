// Keyboard, mouse and DOS services: the keyboard interrupt hook and its
// request bits, the key reader with its queue and idle counter, the mouse as a
// second keyboard, the critical-error hook and the warm restart.
#pragma once

#include <cstdint>

#include "platform/memory.h"

// Key codes: the character byte for ordinary keys, 256 + scan code for keys
// whose character byte is 0.
constexpr int KEY_BACKSPACE = 8, KEY_TAB = 9, KEY_ENTER = 13, KEY_ESC = 27;
constexpr int KEY_F1 = 315, KEY_F2 = 316, KEY_F10 = 324;
constexpr int KEY_HOME = 327, KEY_UP = 328, KEY_PGUP = 329, KEY_LEFT = 331, KEY_RIGHT = 333, KEY_END = 335,
              KEY_DOWN = 336, KEY_PGDN = 337, KEY_INS = 338, KEY_DEL = 339, KEY_CTRL_END = 373;

// Request bits of ckbd_flag, set by the hook, cleared by the application.
constexpr int CKBD_RESET = 0x01, CKBD_CTRL_C = 0x02, CKBD_BREAK = 0x04, CKBD_SYSRQ = 0x08;

// kbd_interval: bits 0-27 ticks since a key was taken, bit 28 frozen (set by
// the application), bit 29 a key was taken while frozen.
constexpr uint32_t KBD_FREEZE = 0x10000000, KBD_TAKEN_FROZEN = 0x20000000, KBD_COUNT_MASK = 0x0FFFFFFF;

constexpr int KBD_QUEUE_SIZE = 16;
constexpr int WIN_SPEC_KEYS = 10;

// Keyboard hook.
extern int ckbd_flag;
extern platform::FarPtr old_int9;
void ckbdint_init();
void ckbdint_end();

// Key reader. The queue is empty when kbd_head == kbd_tail, so it holds 15.
extern int kbd_queue[KBD_QUEUE_SIZE];
extern int kbd_head, kbd_tail;
extern uint32_t kbd_interval;
extern uint32_t kbd_last_tick;  // 0xFFFFFFFF: no tick seen yet
int _getch();
int _kbhit();
int _chkkey();
int _getkey();
void _clrkeybuffer();
void _insert_key(int code);

// Special keys the editors hand to a handler instead of acting on them.
extern int win_spec_keynum;
extern int win_spec_keyval[WIN_SPEC_KEYS];
extern void (*win_spec_keyfunc[WIN_SPEC_KEYS])(int key);

// Supplied by the application: the idle hook run on every poll, and the key
// source of the window library.
void wait_key();
int getkey();

// Mouse. Buttons: 0 left, 1 right, 2 middle. mouse_move: 0 none, 1 down,
// 2 up, 3 right, 4 left.
extern uint8_t mouse_present, mouse_buttons;
extern int16_t mouse_sum_x, mouse_sum_y;
void mouse_reset();
int mouse_pressed(int button);
int mouse_move();

// Critical-error hook and restart.
extern platform::FarPtr old_int24;
extern platform::FarPtr reset_vector;
void grab_int24();
void release_int24();
[[noreturn]] void reset_system();

// Program-load values of every global above (for tests).
void sys_reset();
