/*
 * Translates between key names or characters, keystrokes, scan-code byte sequences and BIOS key
 * words for the US layout. A lazily built table indexed by scan code gives each character key's
 * plain and shifted character. key_for_char searches that table; key_by_name parses modifier
 * prefixes and then a character, a named key or F1 to F10. key_bytes spells a stroke out as make
 * and break bytes, and bios_key_word chooses the buffer word from a make code and the shift flags.
 */
#include "platform/input/keys.h"

#include <array>
#include <cctype>
#include <cstdlib>

namespace platform {
namespace {

struct CharKey {
    char normal = 0;
    char shifted = 0;
};

// The US layout's character keys, by scan code.
std::array<CharKey, 0x40> make_char_keys() {
    // Slots that no row fills stay zero, which every lookup reads as no character key.
    std::array<CharKey, 0x40> t{};
    auto row = [&](uint8_t first, const char* normal, const char* shifted) {
        // Each row fills consecutive scan codes from first: row 0x10 puts q at 0x10 and w at 0x11;
        // shifted must be at least as long as normal.
        for (size_t i = 0; normal[i]; ++i) t[first + i] = {normal[i], shifted[i]};
    };
    row(0x02, "1234567890-=", "!@#$%^&*()_+");
    row(0x10, "qwertyuiop[]", "QWERTYUIOP{}");
    row(0x1E, "asdfghjkl;'`", "ASDFGHJKL:\"~");
    row(0x2B, "\\zxcvbnm,./", "|ZXCVBNM<>?");
    row(0x39, " ", " ");
    return t;
}

const std::array<CharKey, 0x40>& char_keys() {
    static const std::array<CharKey, 0x40> t = make_char_keys();
    return t;
}

struct NamedKey {
    const char* name;
    uint8_t scan;
    bool extended;
};

constexpr NamedKey kNamed[] = {
    {"enter", scan::kEnter, false},
    {"esc", scan::kEsc, false},
    {"tab", scan::kTab, false},
    {"backspace", scan::kBackspace, false},
    {"space", scan::kSpace, false},
    {"up", scan::kUp, true},
    {"down", scan::kDown, true},
    {"left", scan::kLeft, true},
    {"right", scan::kRight, true},
    {"home", scan::kHome, true},
    {"end", scan::kEnd, true},
    {"pgup", scan::kPgUp, true},
    {"pgdn", scan::kPgDn, true},
    {"ins", scan::kIns, true},
    {"del", scan::kDel, true},
    {"sysrq", scan::kSysRq, false},
    {"scrolllock", scan::kScrollLock, false},
    // Pause with Ctrl held: what an enhanced keyboard sends as Ctrl+Break.
    {"break", scan::kScrollLock, true},
    {"f11", scan::kF11, false},
    {"f12", scan::kF12, false},
};

std::string lower(std::string s) {
    for (char& c : s) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    return s;
}

}  // namespace

std::optional<KeyStroke> key_for_char(char c) {
    const auto& t = char_keys();
    // The lowest scan code wins and plain is checked before shifted, so space gives the unshifted
    // stroke; c != 0 keeps a NUL character from matching an empty slot.
    for (uint8_t s = 0; s < t.size(); ++s) {
        if (t[s].normal == c && c != 0) return KeyStroke{s, false, 0};
        if (t[s].shifted == c && c != 0) return KeyStroke{s, false, mods::kShift};
    }
    return std::nullopt;
}

std::optional<KeyStroke> key_by_name(const std::string& name) {
    uint8_t held = 0;
    std::string rest = name;
    for (;;) {
        const size_t p = rest.find('+');
        // Each prefix before a '+' is a modifier; the loop stops at a leading or trailing '+':
        // "Ctrl++" takes Ctrl and leaves "+", which is the = key with Shift.
        if (p == std::string::npos || p == 0 || p + 1 >= rest.size()) break;  // "+" itself is a key
        const std::string mod = lower(rest.substr(0, p));
        if (mod == "ctrl")
            held |= mods::kCtrl;
        else if (mod == "alt")
            held |= mods::kAlt;
        else if (mod == "shift")
            held |= mods::kShift;
        else
            return std::nullopt;
        rest = rest.substr(p + 1);
    }
    if (rest.size() == 1) {
        // With modifiers a letter names the key (Ctrl+C), not the shifted character.
        const char c = held ? static_cast<char>(std::tolower(static_cast<unsigned char>(rest[0]))) : rest[0];
        auto k = key_for_char(c);
        // Modifiers the character needs are merged with the held ones: "%" brings Shift, while
        // "Ctrl+C" gives scan 2Eh with Ctrl only.
        if (k) k->mods |= held;
        return k;
    }
    const std::string n = lower(rest);
    for (const NamedKey& k : kNamed)
        if (n == k.name) return KeyStroke{k.scan, k.extended, held};
    if (n.size() >= 2 && n[0] == 'f' && std::isdigit(static_cast<unsigned char>(n[1]))) {
        const int f = std::atoi(n.c_str() + 1);
        // The round trip through to_string rejects leading zeros and trailing text: "f01" and
        // "f1x" fail, and "f10" gives 3Bh + 9 = 44h.
        if (f >= 1 && f <= 10 && n.compare(1, std::string::npos, std::to_string(f)) == 0)
            return KeyStroke{static_cast<uint8_t>(scan::kF1 + f - 1), false, held};
    }
    return std::nullopt;
}

// Modifiers go down as Ctrl, Alt, Shift and come up in reverse, and an extended key gets E0h
// before both codes: Ctrl+Alt+Del is 1D 38 E0 53 E0 D3 B8 9D.
std::vector<uint8_t> key_bytes(const KeyStroke& k) {
    std::vector<uint8_t> b;
    if (k.mods & mods::kCtrl) b.push_back(scan::kCtrl);
    if (k.mods & mods::kAlt) b.push_back(scan::kAlt);
    if (k.mods & mods::kShift) b.push_back(scan::kLeftShift);
    if (k.extended) b.push_back(scan::kPrefix);
    b.push_back(k.scan);
    if (k.extended) b.push_back(scan::kPrefix);
    b.push_back(static_cast<uint8_t>(k.scan | scan::kBreak));
    if (k.mods & mods::kShift) b.push_back(scan::kLeftShift | scan::kBreak);
    if (k.mods & mods::kAlt) b.push_back(scan::kAlt | scan::kBreak);
    if (k.mods & mods::kCtrl) b.push_back(scan::kCtrl | scan::kBreak);
    return b;
}

uint16_t bios_key_word(uint8_t s, bool extended, uint8_t flags) {
    const bool shift = flags & 0x03, ctrl = flags & 0x04, alt = flags & 0x08;
    const bool num_lock = flags & 0x20, caps_lock = flags & 0x40;
    auto word = [](unsigned hi, unsigned lo = 0) { return static_cast<uint16_t>(hi << 8 | lo); };
    const bool fkey = s >= scan::kF1 && s < scan::kF1 + 10;
    const bool pad = s >= scan::kHome && s <= scan::kDel;
    const CharKey ck = s < char_keys().size() ? char_keys()[s] : CharKey{};

    // Alt outranks Ctrl, which outranks the unmodified words; word(hi) leaves the character byte
    // 0.
    if (alt) {
        if (fkey) return word(s - scan::kF1 + 0x68);
        if (s == scan::kF11 || s == scan::kF12) return word(s - scan::kF11 + 0x8B);
        // The digit row, scan 02h to 0Dh: Alt+1 gives 7800h and Alt+= gives 8300h.
        if (s >= 0x02 && s <= 0x0D) return word(s + 0x76);
        if (s == scan::kTab) return word(0xA5);
        if (s == scan::kSpace) return word(s, ' ');
        if (pad && extended) {
            static constexpr uint8_t kAltNav[13] = {0x97, 0x98, 0x99, 0,    0x9B, 0,   0x9D,
                                                    0,    0x9F, 0xA0, 0xA1, 0xA2, 0xA3};
            // The zero entries, at scan 4Ah, 4Ch and 4Eh, store nothing.
            return kAltNav[s - scan::kHome] ? word(kAltNav[s - scan::kHome]) : 0;
        }
        if (ck.normal || s == scan::kEsc || s == scan::kBackspace || s == scan::kEnter) return word(s);
        return 0;  // Alt with the keypad builds a character code; not stood in for
    }
    if (ctrl) {
        // Ctrl with a letter gives control codes 1 to 26: Ctrl+C is 2E03h.
        if (ck.normal >= 'a' && ck.normal <= 'z') return word(s, ck.normal - 'a' + 1);
        if (fkey) return word(s - scan::kF1 + 0x5E);
        if (s == scan::kF11 || s == scan::kF12) return word(s - scan::kF11 + 0x89);
        // The keypad keys share these words whether extended or not.
        if (pad) {
            static constexpr uint8_t kCtrlNav[13] = {0x77, 0x8D, 0x84, 0x8E, 0x73, 0x8F, 0x74,
                                                     0x90, 0x75, 0x91, 0x76, 0x92, 0x93};
            return word(kCtrlNav[s - scan::kHome]);
        }
        switch (s) {
        case scan::kEsc: return word(s, 0x1B);
        case scan::kBackspace: return word(s, 0x7F);
        case scan::kEnter: return word(s, 0x0A);
        case scan::kTab: return word(0x94);
        case scan::kSpace: return word(s, ' ');
        case 0x03: return word(s, 0x00);  // Ctrl+2: NUL
        case 0x07: return word(s, 0x1E);
        case 0x0C: return word(s, 0x1F);
        case 0x1A: return word(s, 0x1B);
        case 0x1B: return word(s, 0x1D);
        case 0x2B: return word(s, 0x1C);
        case 0x37: return word(0x96);
        default: return 0;
        }
    }
    if (fkey) return word(shift ? s - scan::kF1 + 0x54 : s);
    // F11 gives 8500h and Shift+F11 gives 8700h.
    if (s == scan::kF11 || s == scan::kF12) return word(s - scan::kF11 + (shift ? 0x87 : 0x85));
    if (pad) {
        static constexpr char kDigits[] = "789-456+1230.";
        const char c = kDigits[s - scan::kHome];
        if (c == '-' || c == '+') return word(s, c);
        // The non-extended keypad types its digit when exactly one of Num Lock and Shift is on:
        // Home with Num Lock gives 4737h, and without it 4700h.
        if (!extended && num_lock != shift) return word(s, c);
        return word(s);
    }
    switch (s) {
    case scan::kEsc: return word(s, 0x1B);
    case scan::kBackspace: return word(s, 0x08);
    case scan::kEnter: return word(s, 0x0D);
    case scan::kTab: return shift ? word(s) : word(s, 0x09);
    case 0x37: return word(s, '*');
    default: break;
    }
    if (!ck.normal) return 0;
    const bool letter = ck.normal >= 'a' && ck.normal <= 'z';
    // Caps Lock inverts Shift for letters only: Shift+A with Caps Lock gives 1E61h, while Shift+1
    // still gives 0221h.
    const bool upper = letter ? shift != caps_lock : shift;
    return word(s, static_cast<uint8_t>(upper ? ck.shifted : ck.normal));
}

}  // namespace platform
