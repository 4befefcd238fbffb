#include "platform/frontend/sdl_keys.h"

#include "platform/input/keys.h"

namespace platform {
namespace {

constexpr uint8_t kLetters[26] = {0x1E, 0x30, 0x2E, 0x20, 0x12, 0x21, 0x22, 0x23, 0x17, 0x24, 0x25, 0x26, 0x32,
                                  0x31, 0x18, 0x19, 0x10, 0x13, 0x1F, 0x14, 0x16, 0x2F, 0x11, 0x2D, 0x15, 0x2C};

}  // namespace

Scan scan_of(SDL_Scancode s) {
    if (s >= SDL_SCANCODE_A && s <= SDL_SCANCODE_Z) return {kLetters[s - SDL_SCANCODE_A]};
    if (s >= SDL_SCANCODE_1 && s <= SDL_SCANCODE_0) return {static_cast<uint8_t>(0x02 + (s - SDL_SCANCODE_1))};
    if (s >= SDL_SCANCODE_F1 && s <= SDL_SCANCODE_F10) return {static_cast<uint8_t>(scan::kF1 + (s - SDL_SCANCODE_F1))};
    switch (s) {
    case SDL_SCANCODE_RETURN: return {scan::kEnter};
    case SDL_SCANCODE_ESCAPE: return {scan::kEsc};
    case SDL_SCANCODE_BACKSPACE: return {scan::kBackspace};
    case SDL_SCANCODE_TAB: return {scan::kTab};
    case SDL_SCANCODE_SPACE: return {scan::kSpace};
    case SDL_SCANCODE_MINUS: return {0x0C};
    case SDL_SCANCODE_EQUALS: return {0x0D};
    case SDL_SCANCODE_LEFTBRACKET: return {0x1A};
    case SDL_SCANCODE_RIGHTBRACKET: return {0x1B};
    case SDL_SCANCODE_BACKSLASH:
    case SDL_SCANCODE_NONUSHASH: return {0x2B};
    case SDL_SCANCODE_SEMICOLON: return {0x27};
    case SDL_SCANCODE_APOSTROPHE: return {0x28};
    case SDL_SCANCODE_GRAVE: return {0x29};
    case SDL_SCANCODE_COMMA: return {0x33};
    case SDL_SCANCODE_PERIOD: return {0x34};
    case SDL_SCANCODE_SLASH: return {0x35};
    case SDL_SCANCODE_NONUSBACKSLASH: return {0x56};  // the extra key of European keyboards
    case SDL_SCANCODE_CAPSLOCK: return {scan::kCapsLock};
    case SDL_SCANCODE_F11: return {scan::kF11};
    case SDL_SCANCODE_F12: return {scan::kF12};
    case SDL_SCANCODE_SCROLLLOCK: return {scan::kScrollLock};
    case SDL_SCANCODE_SYSREQ: return {scan::kSysRq};
    case SDL_SCANCODE_INSERT: return {scan::kIns, true};
    case SDL_SCANCODE_HOME: return {scan::kHome, true};
    case SDL_SCANCODE_PAGEUP: return {scan::kPgUp, true};
    case SDL_SCANCODE_DELETE: return {scan::kDel, true};
    case SDL_SCANCODE_END: return {scan::kEnd, true};
    case SDL_SCANCODE_PAGEDOWN: return {scan::kPgDn, true};
    case SDL_SCANCODE_RIGHT: return {scan::kRight, true};
    case SDL_SCANCODE_LEFT: return {scan::kLeft, true};
    case SDL_SCANCODE_DOWN: return {scan::kDown, true};
    case SDL_SCANCODE_UP: return {scan::kUp, true};
    case SDL_SCANCODE_NUMLOCKCLEAR: return {scan::kNumLock};
    case SDL_SCANCODE_KP_DIVIDE: return {0x35, true};
    case SDL_SCANCODE_KP_MULTIPLY: return {0x37};
    case SDL_SCANCODE_KP_MINUS: return {0x4A};
    case SDL_SCANCODE_KP_PLUS: return {0x4E};
    case SDL_SCANCODE_KP_ENTER: return {scan::kEnter, true};
    case SDL_SCANCODE_KP_1: return {scan::kEnd};
    case SDL_SCANCODE_KP_2: return {scan::kDown};
    case SDL_SCANCODE_KP_3: return {scan::kPgDn};
    case SDL_SCANCODE_KP_4: return {scan::kLeft};
    case SDL_SCANCODE_KP_5: return {0x4C};
    case SDL_SCANCODE_KP_6: return {scan::kRight};
    case SDL_SCANCODE_KP_7: return {scan::kHome};
    case SDL_SCANCODE_KP_8: return {scan::kUp};
    case SDL_SCANCODE_KP_9: return {scan::kPgUp};
    case SDL_SCANCODE_KP_0: return {scan::kIns};
    case SDL_SCANCODE_KP_PERIOD: return {scan::kDel};
    case SDL_SCANCODE_LCTRL: return {scan::kCtrl};
    case SDL_SCANCODE_RCTRL: return {scan::kCtrl, true};
    case SDL_SCANCODE_LSHIFT: return {scan::kLeftShift};
    case SDL_SCANCODE_RSHIFT: return {scan::kRightShift};
    case SDL_SCANCODE_LALT: return {scan::kAlt};
    case SDL_SCANCODE_RALT: return {scan::kAlt, true};
    default: return {};
    }
}

Scan scan_of_letter(char letter) { return {kLetters[letter - 'a']}; }

bool character_key(SDL_Scancode s) {
    return (s >= SDL_SCANCODE_A && s <= SDL_SCANCODE_0) || s == SDL_SCANCODE_SPACE ||
           (s >= SDL_SCANCODE_MINUS && s <= SDL_SCANCODE_SLASH) || s == SDL_SCANCODE_NONUSBACKSLASH;
}

KeyRoute key_route(SDL_Scancode s, SDL_Keycode sym, uint16_t mod, bool typed, bool text_seen) {
    // Ctrl and Alt with a key, and the keys that type no character, are the
    // same keys on every layout.
    if (!character_key(s) || (mod & (KMOD_CTRL | KMOD_LALT))) return KeyRoute::scan;
    if (typed) return KeyRoute::text;
    // A character key that typed nothing is a dead key, whose accent comes
    // with the next key (SDL knows no key code for one, and AltGr with a
    // German a-umlaut is the circumflex), or a level the layout leaves empty:
    // no key a DOS program knows. Its make code would reach the program as Alt
    // with the key, or as the US character. Only before the host has typed
    // any text (perhaps it never will) do keys go by the US layout.
    const bool dead_key = (sym & SDLK_SCANCODE_MASK) != 0;
    return !text_seen && !dead_key ? KeyRoute::scan : KeyRoute::nothing;
}

uint8_t scan_for_char(uint8_t ch) {
    if (ch >= 0x80) return 0;
    const auto k = key_for_char(static_cast<char>(ch));
    return k ? k->scan : 0;
}

}  // namespace platform
