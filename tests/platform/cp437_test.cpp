// UTF-8 text as the PC's code page 437: what a keyboard types and what a font
// draws differ at the control pictures and at characters the page lacks.
#include <gtest/gtest.h>

#include <string>

#include "platform/charset/cp437.h"

namespace {

using platform::Cp437Use;
using platform::utf8_to_cp437;

TEST(Cp437, TypedTextAndGlyphs) {
    const struct {
        const char* utf8;
        std::string typed, glyphs;
    } cases[] = {
        {"Az 9~", "Az 9~", "Az 9~"},
        {"\xC3\xA9\xC3\xA8\xC3\xA7", "\x82\x8A\x87", "\x82\x8A\x87"},  // é è ç
        {"\xE2\x96\x91\xC2\xA0", "\xB0\xFF", "\xB0\xFF"},              // ░ and no-break space
        {"\xE2\x98\xBA", "", "\x01"},                                  // ☺: a picture, not typed
        {"\xE2\x8C\x82", "", "\x7F"},                                  // ⌂
        {"\xE2\x82\xAC", "", "?"},                                     // € is not in the page
        {"\xF0\x9F\x98\x80x", "x", "?x"},                              // beyond the 16-bit range
        {"\xC3", "", "?"},                                             // cut short
        {"\xA9z", "z", "?z"},                                          // a continuation byte alone
        {"\x7F\x1B", "", "??"},                                        // control characters
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.utf8);
        EXPECT_EQ(utf8_to_cp437(c.utf8, Cp437Use::typed_text), c.typed);
        EXPECT_EQ(utf8_to_cp437(c.utf8, Cp437Use::glyphs), c.glyphs);
    }
}

// Every picture of the page comes back as its own byte.
TEST(Cp437, EveryGlyphRoundTrips) {
    for (int b = 1; b < 256; ++b) {
        const char32_t c = platform::kCp437Unicode[b];
        std::string utf8;
        if (c < 0x80)
            utf8 = static_cast<char>(c);
        else if (c < 0x800)
            utf8 = {static_cast<char>(0xC0 | c >> 6), static_cast<char>(0x80 | (c & 0x3F))};
        else
            utf8 = {static_cast<char>(0xE0 | c >> 12), static_cast<char>(0x80 | (c >> 6 & 0x3F)),
                    static_cast<char>(0x80 | (c & 0x3F))};
        EXPECT_EQ(utf8_to_cp437(utf8, Cp437Use::glyphs), std::string(1, static_cast<char>(b))) << "byte " << b;
    }
}

}  // namespace
