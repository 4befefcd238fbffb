// The keyboard side of the virtual PC: the keyboard controller behind port 60h,
// the BIOS keyboard handler on vector 9 with its key buffer in the BIOS data
// area and the shift flags at 0040:0017, the BIOS keyboard services (int 16h
// functions 00h and 01h) and the restart entry at FFFF:0000.
//
// A frontend types by sending make and break bytes (keyboard_send); each byte
// raises vector 9, whose handler reads it from port 60h. The program finds
// keys through int 16h; every call of function 01h and every turn of
// function 00h's wait is a poll: the clock moves on (clock_poll), the
// frontend's poll hook runs, then the buffer is looked at. Regs has no zero
// flag, so function 01h answers "no key" with carry set and AX = 0.
//
// Until keyboard_install runs, vectors 9 and 16h lead to machine_start's
// IRET, and a program polling the keyboard reads nonsense.
#pragma once

#include <cstdint>
#include <functional>
#include <vector>

#include "platform/run/activity.h"
#include "platform/memory.h"

namespace platform {

// BIOS key buffer: 16 words at 0040:001E, head and tail offsets at 001Ah and
// 001Ch; it holds at most 15 keys.
namespace kbdbuf {
constexpr uint16_t kHead = 0x001A, kTail = 0x001C, kStart = 0x001E, kEnd = 0x003E;
}

constexpr FarPtr kBiosInt9{0xF000, 0xE987};
constexpr FarPtr kBiosInt16{0xF000, 0xE82E};
constexpr FarPtr kRestartEntry{0xFFFF, 0x0000};
constexpr uint16_t kWarmBootMagic = 0x1234;

// Claims port 60h, installs the BIOS handler on vector 9, int 16h and the
// restart entry; empties the key buffer and clears the shift flags, the poll
// count and the poll hook. Call after machine_start.
void keyboard_install();

// Bytes from the keyboard. They reach vector 9 one at a time, at once while
// interrupts are enabled, otherwise at the next send or poll after enable().
void keyboard_send(uint8_t byte);
void keyboard_send(const std::vector<uint8_t>& bytes);
// A keyboard layout's translation, as a DOS keyboard driver makes it: the
// make code reaches vector 9 like any other, but the BIOS stores `word`
// (scan code high, character low; 0: nothing) for it instead of the US
// layout's word.
void keyboard_send_translated(uint8_t make, uint16_t word);
// A character that comes without a key of its own (composed, or from an input
// method): the word goes to the key buffer in its turn among the keys sent.
void keyboard_send_word(uint16_t word);
// Delivers what keyboard_send held back.
void keyboard_deliver();
// Number of keys in the BIOS key buffer.
int bios_keys_waiting();

// The frontend's hook, run at every poll (before the poll looks at the buffer).
void keyboard_set_poll_hook(std::function<void()> hook);

}  // namespace platform
