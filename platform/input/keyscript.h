// Key scripts for the headless frontend: whitespace-separated tokens, each one
// action:
//   Enter Esc Tab Backspace Space Up Down Left Right Home End PgUp PgDn Ins Del
//   F1..F12 SysRq ScrollLock Break   key names (any case)
//   Ctrl+End Ctrl+Alt+Del Alt+SysRq Ctrl+C  combinations of Ctrl, Alt, Shift
//   a  A  %                          one printable character
//   "quoted text"                    typed key by key (may hold spaces)
//   shot:NAME                        a PNG of the screen
//   mouse:left|right|middle          a click
//   mouse:DX,DY                      a movement in mickeys (DY down)
// A "now:" prefix makes the action happen at the next poll even while the
// program is busy; otherwise it waits until the program waits for a key.
#pragma once

#include <string>
#include <vector>

#include "platform/input/keys.h"

namespace platform {

struct ScriptAction {
    enum class Kind { key, shot, mouse_click, mouse_move };
    Kind kind = Kind::key;
    bool now = false;
    KeyStroke key;
    std::string shot;  // NAME as written
    int button = 0;    // 0 left, 1 right, 2 middle
    int dx = 0, dy = 0;
    std::string token;  // the token it came from, for messages
};

// False with a message naming the bad token (and its line) in *err.
bool parse_key_script(const std::string& text, std::vector<ScriptAction>* out, std::string* err);

// A key script is a short text: a longer file (or a device that never ends,
// such as /dev/zero) is refused rather than read to the end.
constexpr size_t kKeyScriptMax = 1 << 20;
// Reads the script file at path into *text; false with the reason in *why.
bool read_key_script(const std::string& path, std::string* text, std::string* why);

}  // namespace platform
