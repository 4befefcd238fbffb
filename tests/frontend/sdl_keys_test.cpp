#include "platform/frontend/sdl_keys.h"

#include <gtest/gtest.h>

#include <ostream>

namespace platform {
void PrintTo(KeyRoute r, std::ostream* os) {
    *os << (r == KeyRoute::scan ? "scan" : r == KeyRoute::text ? "text" : "nothing");
}
}  // namespace platform

namespace {

using platform::KeyRoute;

struct Case {
    const char* what;
    SDL_Scancode scancode;
    SDL_Keycode sym;  // as the layout names the key without modifiers
    uint16_t mod;
    bool typed;
    bool text_seen;
    KeyRoute want;
};

// The German layout's acute key: SDL knows no key code for a dead key.
constexpr SDL_Keycode kDeadAcute = SDL_SCANCODE_TO_KEYCODE(SDL_SCANCODE_UNKNOWN);
// Its a-umlaut and u-umlaut, where a US keyboard has ' and [.
constexpr SDL_Keycode kAUmlaut = 0xE4, kUUmlaut = 0xFC;

// How the keys of a German and a US layout reach the PC, as SDL reports them
// under X11 (AltGr is the right Alt there, and Alt with a letter types it).
TEST(SdlKeys, KeysDosKnowsGoAndKeysThatTypeNothingReachNothing) {
    const Case cases[] = {
        // The keys DOS programs use.
        {"a typed", SDL_SCANCODE_A, SDLK_a, KMOD_NONE, true, true, KeyRoute::text},
        {"a before any text: the US layout", SDL_SCANCODE_A, SDLK_a, KMOD_NONE, false, false, KeyRoute::scan},
        {"F1", SDL_SCANCODE_F1, SDLK_F1, KMOD_NONE, false, true, KeyRoute::scan},
        {"Left", SDL_SCANCODE_LEFT, SDLK_LEFT, KMOD_NONE, false, true, KeyRoute::scan},
        {"Enter", SDL_SCANCODE_RETURN, SDLK_RETURN, KMOD_NONE, false, true, KeyRoute::scan},
        {"keypad 1 typing 1", SDL_SCANCODE_KP_1, SDLK_KP_1, KMOD_NUM, true, true, KeyRoute::scan},
        {"Ctrl+C", SDL_SCANCODE_C, SDLK_c, KMOD_LCTRL, false, true, KeyRoute::scan},
        {"right Ctrl+C", SDL_SCANCODE_C, SDLK_c, KMOD_RCTRL, false, true, KeyRoute::scan},
        {"Alt+F typing f", SDL_SCANCODE_F, SDLK_f, KMOD_LALT, true, true, KeyRoute::scan},
        {"Shift+Tab", SDL_SCANCODE_TAB, SDLK_TAB, KMOD_LSHIFT, false, true, KeyRoute::scan},
        {"AltGr+F1", SDL_SCANCODE_F1, SDLK_F1, KMOD_RALT, false, true, KeyRoute::scan},
        {"AltGr+Q typing @", SDL_SCANCODE_Q, SDLK_q, KMOD_RALT, true, true, KeyRoute::text},
        {"Shift+a-umlaut typing A-umlaut", SDL_SCANCODE_APOSTROPHE, kAUmlaut, KMOD_LSHIFT, true, true, KeyRoute::text},
        // Dead keys: nothing typed, and no key of a DOS keyboard.
        {"the acute dead key", SDL_SCANCODE_EQUALS, kDeadAcute, KMOD_NONE, false, true, KeyRoute::nothing},
        {"the acute dead key before any text", SDL_SCANCODE_EQUALS, kDeadAcute, KMOD_NONE, false, false,
         KeyRoute::nothing},
        {"AltGr+acute (cedilla)", SDL_SCANCODE_EQUALS, kDeadAcute, KMOD_RALT, false, true, KeyRoute::nothing},
        {"AltGr+a-umlaut (circumflex)", SDL_SCANCODE_APOSTROPHE, kAUmlaut, KMOD_RALT, false, true, KeyRoute::nothing},
        {"Shift+AltGr+a-umlaut (caron)", SDL_SCANCODE_APOSTROPHE, kAUmlaut, KMOD_RALT | KMOD_LSHIFT, false, true,
         KeyRoute::nothing},
        {"AltGr+u-umlaut (diaeresis)", SDL_SCANCODE_LEFTBRACKET, kUUmlaut, KMOD_RALT, false, true, KeyRoute::nothing},
        {"AltGr+J (dot below)", SDL_SCANCODE_J, SDLK_j, KMOD_RALT, false, true, KeyRoute::nothing},
        {"AltGr+J with Mode", SDL_SCANCODE_J, SDLK_j, KMOD_MODE, false, true, KeyRoute::nothing},
        // A level the layout leaves empty.
        {"< typing nothing", SDL_SCANCODE_NONUSBACKSLASH, SDLK_LESS, KMOD_NONE, false, true, KeyRoute::nothing},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        EXPECT_EQ(platform::key_route(c.scancode, c.sym, c.mod, c.typed, c.text_seen), c.want);
    }
}

}  // namespace
