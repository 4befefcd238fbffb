// The host's keys (SDL scan codes, which name key positions) as the PC
// keyboard's scan code set 1.
#pragma once

#include <SDL.h>

#include <cstdint>

namespace platform {

struct Scan {
    uint8_t code = 0;       // 0: the PC has no such key
    bool extended = false;  // sent after the E0h prefix
};

// The PC key at the host key's position.
Scan scan_of(SDL_Scancode s);
// The PC key labelled with letter (a-z).
Scan scan_of_letter(char letter);
// The keys that type characters; which character is the user's layout's.
bool character_key(SDL_Scancode s);
// How a host key that the PC has reaches it.
enum class KeyRoute {
    scan,     // its make code, which the BIOS translates as a US keyboard's
    text,     // its make code, with the character the host typed stored for it
    nothing,  // no character and no key a DOS program knows: nothing at all
};
// sym and mod as SDL reports them with the key; typed: the host typed text
// with it; text_seen: the host has typed text before, so it will with a key
// that has any.
KeyRoute key_route(SDL_Scancode s, SDL_Keycode sym, uint16_t mod, bool typed, bool text_seen);
// The scan code a character stands under in the buffer when no key of its own
// brought it: its US key where it has one (a program may test a letter's scan code).
uint8_t scan_for_char(uint8_t ch);

}  // namespace platform
