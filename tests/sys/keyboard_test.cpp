/*
 * Tests the keyboard hook and the program's key services on the virtual PC. ckbdint_init puts a
 * handler on INT 9 and keeps the earlier vector in old_int9. The handler either keeps a key to
 * itself, setting a bit of ckbd_flag and acknowledging the controller, or hands it on to that
 * earlier vector. ckbdint_end puts the earlier vector back. _chkkey and _getkey poll the program's
 * queue (kbd_queue, kbd_head, kbd_tail) and the BIOS buffer, calling the application's wait_key
 * once per poll and keeping the idle tick count in kbd_interval.
 */
#include <vector>

#include "platform/cpu.h"
#include "platform/ports/ports.h"
#include "tests/sys/sys_fixture.h"

// Counts the library's calls to wait_key. SysTest::SetUp sets it to zero, so the tests can compare
// it with the number of polls.
int g_wait_calls = 0;
std::function<void()> g_wait_action;

// The application's idle hook, which the library calls during polls. A test can set g_wait_action
// to act on each poll, for example to clear a request bit the hook has set.
void wait_key() {
    ++g_wait_calls;
    if (g_wait_action) g_wait_action();
}

// The application-side getkey; here it only forwards to _getkey.
int getkey() { return _getkey(); }

namespace {

using platform::PortAccess;

// What the hook passes on lands here instead of in the BIOS.
struct HookCase {
    // Label of the case; the test names use only the index.
    const char* what;
    uint8_t shift;  // 0040:0017 before the key
    // The byte the keyboard puts on port 0x60.
    uint8_t scan;
    // Stored in et_version before the key. The Ctrl+Esc and Ctrl+Alt+A rows show that only its low
    // byte decides: 0x3027 and 0x3007 take effect, while 0x3000 does not.
    uint16_t et;
    // True when the earlier INT 9 handler must never see the scan code.
    bool swallowed;
    // The exact ckbd_flag expected afterwards; 0 means a key that is swallowed without a request.
    int flag;
};

// The shift byte has to match exactly. Adding either Shift (0x0D, 0x0E) lets Ctrl+Alt+Del through,
// while Caps Lock (0x4C) does not. A release code (0xD3) and a prefix byte always pass on. Scroll
// Lock is always swallowed, but only Ctrl alone (0x04) turns it into CKBD_BREAK.
const HookCase kHookCases[] = {
    {"Ctrl+Alt+Del", 0x0C, 0x53, 0, true, CKBD_RESET},
    {"Ctrl+Alt+Del, Caps Lock on", 0x4C, 0x53, 0, true, CKBD_RESET},
    {"Ctrl+Alt+Del, right Shift", 0x0D, 0x53, 0, false, 0},
    {"Ctrl+Alt+Del, left Shift", 0x0E, 0x53, 0, false, 0},
    {"Alt+Del", 0x08, 0x53, 0, false, 0},
    {"Ctrl+Del", 0x04, 0x53, 0, false, 0},
    {"Del released under Ctrl+Alt", 0x0C, 0xD3, 0, false, 0},
    {"E0 prefix under Ctrl+Alt", 0x0C, 0xE0, 0, false, 0},
    {"Ctrl+Alt+SysRq", 0x0C, 0x54, 0, true, CKBD_SYSRQ},
    {"Alt+SysRq", 0x08, 0x54, 0, false, 0},
    {"Ctrl+C", 0x04, 0x2E, 0, true, CKBD_CTRL_C},
    {"Ctrl+Shift+C", 0x06, 0x2E, 0, false, 0},
    {"C", 0x00, 0x2E, 0, false, 0},
    {"Ctrl+Break", 0x04, 0x46, 0, true, CKBD_BREAK},
    {"Scroll Lock", 0x00, 0x46, 0, true, 0},
    {"Ctrl+Alt+Scroll Lock", 0x0C, 0x46, 0, true, 0},
    {"Ctrl+Esc without resident system", 0x04, 0x01, 0, false, 0},
    {"Ctrl+Esc, resident version byte with bit 5", 0x04, 0x01, 0x3027, true, 0},
    {"Ctrl+Esc, resident version byte without 0xE0 bits", 0x04, 0x01, 0x3007, false, 0},
    {"Ctrl+Alt+A, resident", 0x0C, 0x1E, 0x3007, true, 0},
    {"Ctrl+Alt+A, version in the high byte only", 0x0C, 0x1E, 0x3000, false, 0},
    {"Ctrl+Alt+A without resident system", 0x0C, 0x1E, 0, false, 0},
    {"Ctrl+Alt+Del, resident", 0x0C, 0x53, 0x3027, true, CKBD_RESET},
};

class HookTableTest : public SysTest, public ::testing::WithParamInterface<HookCase> {};

TEST_P(HookTableTest, SwallowsOrPassesOn) {
    const HookCase& c = GetParam();
    std::vector<uint8_t> passed;
    // The earlier handler is a recorded routine at an arbitrary far address. It reads port 0x60,
    // so `passed` lists exactly the scan codes that reached it.
    constexpr platform::FarPtr kBefore{0x3000, 0x0009};
    platform::routine_set(kBefore, [&](platform::Regs&) { passed.push_back(platform::port_in(0x60)); });
    platform::setvect(9, kBefore);
    // ckbdint_init has to run after setvect, so that old_int9 captures the stub and not the BIOS
    // vector.
    ckbdint_init();
    EXPECT_EQ(old_int9, kBefore);
    et_version = c.et;
    platform::pokeb(0x40, 0x17, c.shift);
    // Taken before the key, so that the expected port log and the EOI count can be built from
    // them.
    const uint8_t port61 = platform::speaker_port();
    const uint32_t eoi = platform::pic_eoi_count();

    std::vector<PortAccess> log;
    // Recording covers only the key's own interrupt, so the log holds nothing but the hook's port
    // traffic.
    platform::port_record(&log);
    platform::keyboard_send(c.scan);
    platform::port_record(nullptr);

    EXPECT_EQ(ckbd_flag, c.flag);
    if (c.swallowed) {
        EXPECT_TRUE(passed.empty());
        // A swallowed key reads the scan code and port 0x61, pulses bit 7 of 0x61 high and then
        // low while keeping the other bits, and writes 0x20 to port 0x20 once. For port61 = 0x30
        // it writes 0xB0 and then 0x30.
        const std::vector<PortAccess> want = {{false, 0x60, c.scan},
                                              {false, 0x61, port61},
                                              {true, 0x61, static_cast<uint8_t>(port61 | 0x80)},
                                              {true, 0x61, static_cast<uint8_t>(port61 & 0x7F)},
                                              {true, 0x20, 0x20}};
        EXPECT_EQ(log, want);
        EXPECT_EQ(platform::pic_eoi_count(), eoi + 1);
    } else {
        // The stub read the byte itself. No EOI is counted because neither the hook nor the stub
        // sends one on this path.
        EXPECT_EQ(passed, std::vector<uint8_t>{c.scan});
        EXPECT_EQ(platform::pic_eoi_count(), eoi);
    }
}

// The case descriptions contain spaces and punctuation, which test names cannot hold, so cases are
// named case0, case1, and so on by index.
INSTANTIATE_TEST_SUITE_P(Table, HookTableTest, ::testing::ValuesIn(kHookCases),
                         [](const auto& info) { return "case" + std::to_string(info.index); });

// Keys typed on the keyboard, through the hook and the BIOS, as key codes.
TEST_F(SysTest, KeysArriveAsKeyCodes) {
    ckbdint_init();
    const struct {
        const char* key;
        int code;
    } cases[] = {
        {"F1", 315},   {"F2", 316},   {"F10", 324},  {"Esc", 27},       {"Enter", 13},    {"Home", 327},
        {"Up", 328},   {"PgUp", 329}, {"Left", 331}, {"Right", 333},    {"End", 335},     {"Down", 336},
        {"PgDn", 337}, {"Ins", 338},  {"Del", 339},  {"Ctrl+End", 373}, {"Backspace", 8}, {"Tab", 9},
        {"a", 'a'},    {"A", 'A'},    {"%", '%'},    {"Space", ' '},    {"Ctrl+A", 1},    {"Alt+Del", 256 + 0xA3},
    };
    // Extended keys come back as 256 plus the scan code; F1 is 256 + 0x3B = 315. Each typed key
    // also sends its releases, so the shift, Ctrl and Alt bits must be clear again afterwards.
    for (const auto& c : cases) {
        type(c.key);
        EXPECT_EQ(_getkey(), c.code) << c.key;
        EXPECT_EQ(platform::peekb(0x40, 0x17) & 0x0F, 0) << c.key << ": shift flags left held";
    }
    EXPECT_EQ(ckbd_flag, 0);
}

TEST_F(SysTest, ShiftFlagsFollowMakeAndBreak) {
    ckbdint_init();
    // Each make code sets its bit in 0040:0017. The break codes (make | 0x80) clear the bits again
    // in any order.
    platform::keyboard_send({0x1D, 0x38});  // Ctrl, Alt down
    EXPECT_EQ(platform::peekb(0x40, 0x17), 0x0C);
    platform::keyboard_send({0x2A, 0x1E});  // Shift down, A down
    EXPECT_EQ(platform::peekb(0x40, 0x17), 0x0E);
    platform::keyboard_send({0x9E, 0xAA, 0xB8, 0x9D});
    EXPECT_EQ(platform::peekb(0x40, 0x17), 0x00);
    // Alt is still held while A goes down, so the BIOS stores Alt+A as 256 + its scan code, even
    // though Ctrl and Shift were also down.
    EXPECT_EQ(_getkey(), 256 + 0x1E);  // A under Alt: the BIOS's Alt+A
    type("Shift+Tab");
    EXPECT_EQ(_getkey(), 256 + 0x0F);
}

TEST_F(SysTest, HookedSystemKeysNeverReachTheBios) {
    ckbdint_init();
    type("Ctrl+Alt+Del");
    type("Ctrl+C");
    type("Ctrl+Alt+SysRq");
    // Each request is its own bit. None of them reach the BIOS buffer, and the bits stay set until
    // the program clears them.
    EXPECT_EQ(ckbd_flag, CKBD_RESET | CKBD_CTRL_C | CKBD_SYSRQ);
    EXPECT_EQ(platform::bios_keys_waiting(), 0);
    ckbd_flag &= ~CKBD_RESET;
    type("Ctrl+Alt+Del");
    // Setting an already set bit leaves the flag as it was; requests do not queue up.
    type("Ctrl+Alt+Del");  // a second request before it is handled changes nothing
    EXPECT_EQ(ckbd_flag, CKBD_RESET | CKBD_CTRL_C | CKBD_SYSRQ);

    ckbdint_end();
    // Once unhooked, INT 9 is the BIOS's own again, and Ctrl+C arrives as key code 3 with no flag.
    EXPECT_EQ(platform::getvect(9), platform::kBiosInt9);
    type("Ctrl+C");
    EXPECT_EQ(_getkey(), 3);  // the BIOS's own Ctrl+C
}

TEST_F(SysTest, ShiftedResetComboGoesToTheBiosWhichRestarts) {
    ckbdint_init();
    // With Shift down the hook passes the key on, and the BIOS restarts the machine. EXPECT_EXIT
    // runs this in a child process, so the test process survives.
    EXPECT_EXIT(type("Ctrl+Alt+Shift+Del"), ::testing::ExitedWithCode(platform::kExitRestart), "warm restart");
    ckbdint_end();
    EXPECT_EXIT(type("Ctrl+Alt+Del"), ::testing::ExitedWithCode(platform::kExitRestart), "warm restart");
}

TEST_F(SysTest, BiosBufferHoldsFifteenKeysAndLosesTheNext) {
    // No hook is installed, so this is the BIOS buffer alone: of the 16 letters, the 16th ('p') is
    // dropped.
    for (char c = 'a'; c < 'a' + 16; ++c) type(std::string(1, c));
    EXPECT_EQ(platform::bios_keys_waiting(), 15);
    for (char c = 'a'; c < 'a' + 15; ++c) EXPECT_EQ(_getkey(), c);
    EXPECT_EQ(_chkkey(), 0);
}

TEST_F(SysTest, BytesSentWithInterruptsOffArriveInOrderLater) {
    // While interrupts are off, the bytes wait in the controller. Enabling delivers them in order,
    // releases included, which is why the shift byte ends at 0.
    platform::disable();
    type("Ctrl+End");
    type("b");
    EXPECT_EQ(platform::bios_keys_waiting(), 0);
    platform::enable();
    EXPECT_EQ(_getkey(), KEY_CTRL_END);
    EXPECT_EQ(_getkey(), 'b');
    EXPECT_EQ(platform::peekb(0x40, 0x17), 0);
}

TEST_F(SysTest, WaitingForAKeyWithNothingToTypeEndsTheRun) {
    // With nothing typed and no poll hook, waiting would never end. The machine exits with
    // kExitNoKeyboard instead.
    EXPECT_EXIT(_getch(), ::testing::ExitedWithCode(platform::kExitNoKeyboard), "no keyboard");
}

TEST_F(SysTest, QueueKeepsTheNewestFifteen) {
    // The program's own queue holds 15 keys. A 16th push drops the oldest key, so inserting 1 to
    // 16 leaves 2 to 16.
    for (int k = 1; k <= 16; ++k) _insert_key(k);
    for (int k = 2; k <= 16; ++k) EXPECT_EQ(_getkey(), k);
    EXPECT_EQ(_chkkey(), 0);

    // Once the queue is empty again after the overflow, pushes and takes still pair up in order.
    for (int k = 1; k <= 5; ++k) _insert_key(100 + k);
    EXPECT_EQ(_getkey(), 101);
    EXPECT_EQ(_getkey(), 102);
}

TEST_F(SysTest, ClearingThrowsAwayQueuedAndWaitingKeysWithoutTheIdleHook) {
    _insert_key('x');
    type("y");
    // The clear empties both the program's queue (head and tail back to 0) and the BIOS buffer,
    // without a poll. Only the later _chkkey calls wait_key.
    _clrkeybuffer();
    EXPECT_EQ(platform::bios_keys_waiting(), 0);
    EXPECT_EQ(g_wait_calls, 0);
    EXPECT_EQ(kbd_head, 0);
    EXPECT_EQ(kbd_tail, 0);
    EXPECT_EQ(_chkkey(), 0);
    EXPECT_EQ(g_wait_calls, 1);
}

// A key that arrives while the program waits: typed by the frontend at a poll.
TEST_F(SysTest, WaitKeyRunsOnEveryPollAndSeesRequests) {
    ckbdint_init();
    int polls = 0;
    // The poll hook types keys at chosen polls. Poll 1 comes from _chkkey, and _getkey then polls
    // until Enter appears at poll 5.
    platform::keyboard_set_poll_hook([&] {
        ++polls;
        if (polls == 2) type("Ctrl+Alt+Del");
        if (polls == 5) type("Enter");
    });
    int resets_seen = 0;
    g_wait_action = [&] {
        if (ckbd_flag & CKBD_RESET) {
            ++resets_seen;
            ckbd_flag &= ~CKBD_RESET;
        }
    };
    // One poll with nothing waiting: one wait_key call and a result of 0.
    EXPECT_EQ(_chkkey(), 0);
    EXPECT_EQ(g_wait_calls, 1);
    // Polls 2 to 5 each ran wait_key, for five calls in all. The reset typed at poll 2 was seen
    // and cleared exactly once.
    EXPECT_EQ(_getkey(), KEY_ENTER);
    EXPECT_EQ(g_wait_calls, 5);
    EXPECT_EQ(resets_seen, 1);
}

TEST_F(SysTest, IdleCounterCountsTicksUntilAKeyIsTaken) {
    EXPECT_EQ(_chkkey(), 0);
    // kbd_last_tick starts as "no tick seen", so the first poll only records the current tick.
    EXPECT_EQ(kbd_interval, 0u);  // first poll: no earlier tick to count from
    const uint32_t first = kbd_last_tick;
    EXPECT_EQ(first, platform::bios_ticks());
    platform::clock_advance_us(1'000'000);
    _chkkey();
    // One second is at least 18 BIOS ticks at about 18.2 per second. The interval holds exactly
    // the ticks since the recorded one.
    EXPECT_GE(platform::bios_ticks() - first, 18u);
    EXPECT_EQ(kbd_interval, platform::bios_ticks() - first);

    _insert_key('k');
    EXPECT_EQ(_getkey(), 'k');
    // Taking a key restarts the idle count at 0.
    EXPECT_EQ(kbd_interval, 0u);

    kbd_interval = KBD_FREEZE | 5;
    platform::clock_advance_us(1'000'000);
    _chkkey();
    // With KBD_FREEZE set, the count stays at 5 even though a second passed.
    EXPECT_EQ(kbd_interval, KBD_FREEZE | 5);
    EXPECT_EQ(kbd_last_tick, platform::bios_ticks());  // the last tick moves on while frozen
    _insert_key('k');
    _getkey();
    // Taking a key while frozen keeps the count and the freeze bit, and adds KBD_TAKEN_FROZEN.
    EXPECT_EQ(kbd_interval, KBD_FREEZE | KBD_TAKEN_FROZEN | 5);

    // The count is cut to 28 bits and the application's bits are cleared.
    kbd_interval = KBD_COUNT_MASK;
    // The count starts at its 28-bit maximum, so the 3 or 4 ticks of 200 ms carry past the mask.
    // The result is a small count with no high bits set.
    kbd_last_tick = platform::bios_ticks();
    platform::clock_advance_us(200'000);
    _chkkey();
    EXPECT_LT(kbd_interval, 8u);
    EXPECT_GT(kbd_interval, 0u);
}

}  // namespace
