// The PC's character set, code page 437: the picture each byte shows, and
// UTF-8 text turned into its bytes.
#pragma once

#include <string>
#include <string_view>

namespace platform {

// The Unicode character each byte of code page 437 shows (0 for byte 0,
// which shows nothing).
extern const char32_t kCp437Unicode[256];

enum class Cp437Use {
    // What a keyboard types: 20h-7Eh and 80h-FFh. Other characters, and
    // broken UTF-8, are left out.
    typed_text,
    // What a font draws: every picture, 01h-FFh. Other characters, and
    // broken UTF-8, become '?'.
    glyphs,
};

std::string utf8_to_cp437(std::string_view utf8, Cp437Use use);

}  // namespace platform
