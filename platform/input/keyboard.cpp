#include "platform/input/keyboard.h"

#include <cstring>
#include <deque>

#include "platform/clock.h"
#include "platform/cpu.h"
#include "platform/input/keys.h"
#include "platform/run/machine_exit.h"
#include "platform/run/stop_signals.h"
#include "platform/ports/ports.h"
#include "platform/video/video.h"

namespace platform {
namespace {

// What the frontend sent: a byte from the keyboard, possibly with the word a
// layout gives it, or a word for the buffer alone.
struct Sent {
    uint8_t byte = 0;
    int32_t word = -1;  // -1: the BIOS translates the byte
    bool word_only = false;
};

// The controller holds the last byte the keyboard sent until the next one.
class KeyboardController : public PortDevice {
public:
    std::deque<Sent> held;
    uint8_t data = 0;
    int32_t layout_word = -1;  // the layout's word for `data`
    uint8_t in(uint16_t) override { return data; }
    void out(uint16_t, uint8_t) override {}
};

namespace shift {
constexpr uint8_t kRight = 0x01, kLeft = 0x02, kCtrl = 0x04, kAlt = 0x08, kScroll = 0x10, kNum = 0x20, kCaps = 0x40,
                  kInsert = 0x80;
}

KeyboardController g_kbc;
bool g_prefix = false;  // an E0h came before this byte
std::function<void()> g_poll_hook;
std::vector<uint8_t> g_screen_seen;  // video memory at the previous poll

void buffer_put(uint16_t word) {
    const uint16_t head = peekw(bda::kSeg, kbdbuf::kHead);
    const uint16_t tail = peekw(bda::kSeg, kbdbuf::kTail);
    uint16_t next = static_cast<uint16_t>(tail + 2);
    if (next == kbdbuf::kEnd) next = kbdbuf::kStart;
    if (next == head) return;  // full: the key is lost (a real BIOS beeps)
    pokew(bda::kSeg, tail, word);
    pokew(bda::kSeg, kbdbuf::kTail, next);
}

bool buffer_empty() { return peekw(bda::kSeg, kbdbuf::kHead) == peekw(bda::kSeg, kbdbuf::kTail); }

uint16_t buffer_take() {
    const uint16_t head = peekw(bda::kSeg, kbdbuf::kHead);
    const uint16_t word = peekw(bda::kSeg, head);
    uint16_t next = static_cast<uint16_t>(head + 2);
    if (next == kbdbuf::kEnd) next = kbdbuf::kStart;
    pokew(bda::kSeg, kbdbuf::kHead, next);
    return word;
}

void key_byte(uint8_t b) {
    if (b == scan::kPrefix) {
        g_prefix = true;
        return;
    }
    const bool extended = g_prefix;
    g_prefix = false;
    const bool up = b & scan::kBreak;
    const uint8_t s = b & 0x7F;
    uint8_t flags = peekb(bda::kSeg, bda::kShiftFlags);
    auto hold = [&](uint8_t bit) {
        flags = up ? static_cast<uint8_t>(flags & ~bit) : static_cast<uint8_t>(flags | bit);
        pokeb(bda::kSeg, bda::kShiftFlags, flags);
    };
    auto toggle = [&](uint8_t bit) {
        if (!up) pokeb(bda::kSeg, bda::kShiftFlags, static_cast<uint8_t>(flags ^ bit));
    };
    switch (s) {
    case scan::kLeftShift:
    case scan::kRightShift:
        // E0 2A / E0 36 are the shifts an enhanced keyboard fakes around grey keys.
        if (!extended) hold(s == scan::kLeftShift ? shift::kLeft : shift::kRight);
        return;
    case scan::kCtrl: hold(shift::kCtrl); return;
    case scan::kAlt: hold(shift::kAlt); return;
    case scan::kCapsLock: toggle(shift::kCaps); return;
    case scan::kNumLock: toggle(shift::kNum); return;
    case scan::kScrollLock:
        if (extended || (flags & shift::kCtrl)) {
            // Ctrl+Break: an empty word in the buffer and the break vector.
            if (!up) {
                buffer_put(0x0000);
                Regs r;
                int86(0x1B, r);
            }
        } else {
            toggle(shift::kScroll);
        }
        return;
    default: break;
    }
    if (up) return;
    if (s == scan::kDel && (flags & (shift::kCtrl | shift::kAlt)) == (shift::kCtrl | shift::kAlt)) {
        pokew(bda::kSeg, bda::kWarmBoot, kWarmBootMagic);
        Regs r;
        call_far(kRestartEntry, r);
        return;
    }
    if (s == scan::kIns && !(flags & (shift::kCtrl | shift::kAlt))) toggle(shift::kInsert);
    const uint16_t word =
        g_kbc.layout_word >= 0 ? static_cast<uint16_t>(g_kbc.layout_word) : bios_key_word(s, extended, flags);
    if (word) buffer_put(word);
}

void bios_int9(Regs&) {
    key_byte(port_in(0x60));
    // Acknowledge to the keyboard, end of interrupt to the controller.
    const uint8_t v = port_in(0x61);
    port_out(0x61, static_cast<uint8_t>(v | 0x80));
    port_out(0x61, static_cast<uint8_t>(v & 0x7F));
    port_out(0x20, 0x20);
}

// Drawing between two polls is work: compare the video memory (the four
// planes and the Hercules pages) with the copy from the previous poll.
void note_drawing() {
    constexpr size_t kPlane = 0x10000, kHerc = 0x10000;
    g_screen_seen.resize(4 * kPlane + kHerc);
    bool changed = false;
    auto check = [&](size_t at, const uint8_t* now, size_t n) {
        if (std::memcmp(g_screen_seen.data() + at, now, n) != 0) {
            std::memcpy(g_screen_seen.data() + at, now, n);
            changed = true;
        }
    };
    for (int p = 0; p < 4; ++p) check(p * kPlane, vga_plane(p), kPlane);
    check(4 * kPlane, real_ptr(0xB000, 0), kHerc);
    if (changed) screen_change_note();
}

void poll() {
    // A stop signal ends the run here, between two of the program's steps:
    // the exit hooks remove a copy under way and write disk images back.
    if (const int sig = stop_signal())
        machine_exit(stop_signal_status(sig),
                     std::string("stopped by ") + stop_signal_name(sig) + "; the program ends here");
    // Only a frontend asks whether the program waits.
    if (g_poll_hook) note_drawing();
    poll_note();
    clock_poll();
    keyboard_deliver();
    if (g_poll_hook) g_poll_hook();
    keyboard_deliver();
}

void bios_int16(Regs& r) {
    switch (r.ah()) {
    case 0x00:
        // Only a wait is a poll; a key already there is taken at once.
        keyboard_deliver();
        while (buffer_empty()) {
            if (!g_poll_hook) machine_exit(kExitNoKeyboard, "the program waits for a key and no keyboard is attached");
            poll();
        }
        r.ax = buffer_take();
        return;
    case 0x01:
        // There is no zero flag in Regs: carry set stands for "no key" (ZF=1).
        poll();
        if (buffer_empty()) {
            r.ax = 0;
            r.carry = true;
        } else {
            r.ax = peekw(bda::kSeg, peekw(bda::kSeg, kbdbuf::kHead));
            r.carry = false;
        }
        return;
    default: return;
    }
}

void restart_entry(Regs&) {
    const bool warm = peekw(bda::kSeg, bda::kWarmBoot) == kWarmBootMagic;
    machine_exit(kExitRestart, warm ? "warm restart requested (memory test skipped); the program ends here"
                                    : "restart requested; the program ends here");
}

}  // namespace

void keyboard_install() {
    port_detach(&g_kbc);
    g_kbc = KeyboardController{};
    port_attach(0x60, 0x60, &g_kbc);
    g_prefix = false;
    g_poll_hook = nullptr;
    poll_count_reset();
    g_screen_seen.clear();
    pokeb(bda::kSeg, bda::kShiftFlags, 0);
    pokew(bda::kSeg, kbdbuf::kHead, kbdbuf::kStart);
    pokew(bda::kSeg, kbdbuf::kTail, kbdbuf::kStart);
    routine_set(kBiosInt9, bios_int9);
    setvect(9, kBiosInt9);
    routine_set(kBiosInt16, bios_int16);
    setvect(0x16, kBiosInt16);
    routine_set(kRestartEntry, restart_entry);
}

void keyboard_send(uint8_t byte) {
    g_kbc.held.push_back({byte});
    keyboard_deliver();
}

void keyboard_send_translated(uint8_t make, uint16_t word) {
    g_kbc.held.push_back({make, word});
    keyboard_deliver();
}

void keyboard_send_word(uint16_t word) {
    g_kbc.held.push_back({0, word, true});
    keyboard_deliver();
}

void keyboard_send(const std::vector<uint8_t>& bytes) {
    for (uint8_t b : bytes) keyboard_send(b);
}

void keyboard_deliver() {
    // One byte per interrupt: the next waits until the handler has run.
    while (!g_kbc.held.empty() && interrupts_enabled()) {
        const Sent s = g_kbc.held.front();
        g_kbc.held.pop_front();
        if (s.word_only) {
            buffer_put(static_cast<uint16_t>(s.word));
            continue;
        }
        g_kbc.data = s.byte;
        g_kbc.layout_word = s.word;
        raise_irq(9);
        g_kbc.layout_word = -1;
    }
}

int bios_keys_waiting() {
    const int head = peekw(bda::kSeg, kbdbuf::kHead), tail = peekw(bda::kSeg, kbdbuf::kTail);
    const int size = kbdbuf::kEnd - kbdbuf::kStart;
    return ((tail - head + size) % size) / 2;
}

void keyboard_set_poll_hook(std::function<void()> hook) { g_poll_hook = std::move(hook); }

}  // namespace platform
