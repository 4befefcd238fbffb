// Keys as the PC keyboard sends them (scan code set 1): a make code when a key
// goes down, the same code with bit 7 set when it comes up, and an E0h prefix
// before each for the grey keys of the enhanced keyboard.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace platform {

namespace scan {
constexpr uint8_t kEsc = 0x01, kBackspace = 0x0E, kTab = 0x0F, kEnter = 0x1C, kCtrl = 0x1D, kLeftShift = 0x2A,
                  kRightShift = 0x36, kAlt = 0x38, kSpace = 0x39, kCapsLock = 0x3A, kF1 = 0x3B, kNumLock = 0x45,
                  kScrollLock = 0x46, kHome = 0x47, kUp = 0x48, kPgUp = 0x49, kLeft = 0x4B, kRight = 0x4D, kEnd = 0x4F,
                  kDown = 0x50, kPgDn = 0x51, kIns = 0x52, kDel = 0x53, kSysRq = 0x54, kF11 = 0x57, kF12 = 0x58;
// Letters the system's own key combinations use.
constexpr uint8_t kA = 0x1E, kC = 0x2E;
constexpr uint8_t kPrefix = 0xE0;
constexpr uint8_t kBreak = 0x80;
}  // namespace scan

// Modifiers held around a key, pressed in this order and released in reverse.
namespace mods {
constexpr uint8_t kShift = 1, kCtrl = 2, kAlt = 4;
}

struct KeyStroke {
    uint8_t scan = 0;
    bool extended = false;  // sent with the E0h prefix
    uint8_t mods = 0;
    bool operator==(const KeyStroke&) const = default;
};

// "Enter", "F10", "PgDn", "Ctrl+Alt+Del", "Alt+SysRq", "Ctrl+C", or one
// printable character ("a", "A", "%"). Names and modifiers ignore case; a lone
// character keeps it (and brings Shift where the character needs it).
std::optional<KeyStroke> key_by_name(const std::string& name);
// The keystroke that types a printable ASCII character on a US keyboard.
std::optional<KeyStroke> key_for_char(char c);

// Make and break bytes of the whole stroke, modifiers included.
std::vector<uint8_t> key_bytes(const KeyStroke& k);

// The BIOS word (scan code high, character low) the BIOS keyboard handler
// stores for a make code under the shift flags at 0040:0017; 0 when the BIOS
// stores nothing for it.
uint16_t bios_key_word(uint8_t scan, bool extended, uint8_t shift_flags);

}  // namespace platform
