// The services' globals hold their load values twice: as initialisers and in
// sys_reset. A test that resets must start where a program starts.
#include <gtest/gtest.h>

#include <array>
#include <cstring>

#include "lib/sys/sys.h"

namespace {

// A snapshot of every sys global that sys_reset restores. The defaulted == compares them all at
// once, the function pointers included.
struct SysGlobals {
    int ckbd_flag;
    platform::FarPtr old_int9;
    std::array<int, KBD_QUEUE_SIZE> kbd_queue;
    int kbd_head, kbd_tail;
    uint32_t kbd_interval, kbd_last_tick;
    int win_spec_keynum;
    std::array<int, WIN_SPEC_KEYS> win_spec_keyval;
    std::array<void (*)(int), WIN_SPEC_KEYS> win_spec_keyfunc;
    uint8_t mouse_present, mouse_buttons;
    int16_t mouse_sum_x, mouse_sum_y;
    platform::FarPtr old_int24, reset_vector;
    bool operator==(const SysGlobals&) const = default;
};

// The C arrays are copied into std::array fields after construction, because aggregate
// initialisation cannot take them directly.
SysGlobals sys_globals() {
    SysGlobals g{::ckbd_flag,
                 ::old_int9,
                 {},
                 kbd_head,
                 kbd_tail,
                 kbd_interval,
                 kbd_last_tick,
                 win_spec_keynum,
                 {},
                 {},
                 mouse_present,
                 mouse_buttons,
                 mouse_sum_x,
                 mouse_sum_y,
                 ::old_int24,
                 ::reset_vector};
    std::copy(std::begin(kbd_queue), std::end(kbd_queue), g.kbd_queue.begin());
    std::copy(std::begin(win_spec_keyval), std::end(win_spec_keyval), g.win_spec_keyval.begin());
    std::copy(std::begin(win_spec_keyfunc), std::end(win_spec_keyfunc), g.win_spec_keyfunc.begin());
    return g;
}

// Taken before main, as a program finds them (the globals are constant-
// initialised).
const SysGlobals g_at_load = sys_globals();

// A distinct non-null handler, so the special-key table differs from its load value.
void some_key(int) {}

// Every global is moved off its load value first. The reset must then bring every one of them
// back.
TEST(SysLoad, ResetGivesBackTheInitialisedValues) {
    ckbd_flag = 0x0F;
    old_int9 = {0x1234, 0x5678};
    for (int& k : kbd_queue) k = 316;
    kbd_head = 3;
    kbd_tail = 9;
    kbd_interval = KBD_FREEZE | 77;
    kbd_last_tick = 5;
    win_spec_keynum = WIN_SPEC_KEYS;
    for (int i = 0; i < WIN_SPEC_KEYS; ++i) {
        win_spec_keyval[i] = 315 + i;
        win_spec_keyfunc[i] = some_key;
    }
    mouse_present = 1;
    mouse_buttons = 3;
    mouse_sum_x = -40;
    mouse_sum_y = 17;
    old_int24 = {0x2222, 0x0024};
    reset_vector = {0x0000, 0x7C00};
    // This only guarantees that some field changed, so that the comparison after the reset can
    // fail if sys_reset misses a global.
    ASSERT_FALSE(sys_globals() == g_at_load);
    sys_reset();
    EXPECT_TRUE(sys_globals() == g_at_load);
    // Both of these load values are non-zero, so a reset that only zeroed memory would fail here.
    EXPECT_EQ(kbd_last_tick, 0xFFFFFFFFu);  // "no tick seen yet", not 0
    EXPECT_EQ(reset_vector, (platform::FarPtr{0xFFFF, 0x0000}));
}

}  // namespace
