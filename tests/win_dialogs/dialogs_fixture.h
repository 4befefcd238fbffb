// The window-library machine of the window tests, with menus, help, viewer
// and forms at their program-load state and a scripted key source behind the
// application's getkey.
#pragma once

#include <functional>
#include <initializer_list>

#include "lib/sys/sys.h"
#include "platform/input/keyboard.h"
#include "platform/machine.h"
#include "lib/win/winpriv.h"
#include "tests/win/win_fixture.h"

// Extended keys the library does not name.
constexpr int KEY_F3 = 317, KEY_F5 = 319;

// Keys getkey hands out, oldest first. When the script runs dry the test
// fails and getkey answers Esc, which ends every loop of the library.
void script_keys(std::initializer_list<int> keys);
void script_text(const char* text);
void script_clear();
size_t script_left();
// getkey calls since the last script_clear.
int script_reads();

// Runs at every getkey, before the key is handed out (null: nothing).
void script_on_read(std::function<void()> probe);

// Reads n characters of the 8x16 font back from the screen at byte column
// col, pixel row y: a pixel of colour fg is a set glyph bit (or a clear one
// when inverse). '?' for a cell that matches no printable glyph. Only the
// top rows are compared (to read past the text cursor).
inline std::string screen_text(int col, int y, int n, int fg, bool inverse = false, int rows = 16) {
    std::string out;
    for (int c = 0; c < n; ++c) {
        uint8_t cell[16];
        for (int r = 0; r < rows; ++r) {
            uint8_t b = 0;
            for (int k = 0; k < 8; ++k)
                if ((px((col + c) * 8 + k, y + r) == fg) != inverse) b |= static_cast<uint8_t>(0x80 >> k);
            cell[r] = b;
        }
        char found = '?';
        for (int ch = 32; ch < 127 && found == '?'; ++ch)
            if (std::memcmp(cell, font_8x16 + ch * 16, static_cast<size_t>(rows)) == 0) found = static_cast<char>(ch);
        out += found;
    }
    return out;
}

// The first window slot not in use: the one the next window will take.
inline GWIN* next_slot() {
    for (GWIN& w : gwindow)
        if (!(w.flag & GW_USED)) return &w;
    return nullptr;
}

class DialogTest : public WinTest {
protected:
    void SetUp() override {
        WinTest::SetUp();
        // The BIOS keyboard answers "no key": the script is the only source.
        platform::keyboard_install();
        script_clear();
    }
    void TearDown() override {
        EXPECT_EQ(script_left(), 0u) << "keys left unread";
        WinTest::TearDown();
    }
    // Number of speaker pulses since the machine started.
    static uint32_t beeps() { return platform::speaker_edges(); }
};
