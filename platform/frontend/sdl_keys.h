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
// The scan code a character stands under in the buffer when no key of its own
// brought it: its US key where it has one (a program may test a letter's scan code).
uint8_t scan_for_char(uint8_t ch);

}  // namespace platform
