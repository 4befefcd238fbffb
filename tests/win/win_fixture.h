// A virtual PC with graphics up on one adapter, every window-library module at
// its program-load state, and ways to read back what was drawn.
#pragma once

#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "lib/graph/graph.h"
#include "lib/text/text.h"
#include "lib/win/win.h"
#include "platform/dos/dos.h"
#include "platform/farheap.h"
#include "platform/machine.h"
#include "platform/memory.h"
#include "platform/video/video.h"
#include "tests/support/program_reset.h"
#include "tests/support/screen.h"

// A screen with something in every colour: (x + 3y) mod 16, on a byte pattern
// that differs row by row (mod 2 on the monochrome card).
inline void paint_noise() {
    for (int y = 0; y < gy_max; ++y)
        for (int x = 0; x < gx_max; x += 8) {
            const uint16_t off = static_cast<uint16_t>(gline_tab[y] + x / 8);
            for (int p = 0; p < g_layer; ++p) {
                const uint8_t b = static_cast<uint8_t>((x * 7 + y * 13 + p * 29) * 37 >> 2);
                if (g_layer == 1)
                    platform::pokeb(g_mono_seg, off, b);
                else
                    platform::vga_plane(p)[platform::vga_offset(g_vga_seg, off)] = b;
            }
        }
}

inline std::vector<uint8_t> drawing_state() {
    std::vector<uint8_t> r(GSETTING_SIZE);
    gsetting_store(r.data());
    return r;
}

// Graphics up on an adapter with the demo disk as drive A: (fonts not loaded).
class WinTest : public ::testing::Test {
protected:
    void start(int16_t mode = GMODE_VGA) {
        platform::machine_start(platform::machine_with(adapter_of(mode)));
        ASSERT_TRUE(platform::dos_map_drive('A', DEMO_DISK));
        program_reset();
        cgmode_init(mode);
    }
    void load_fonts() { ASSERT_EQ(font_init("A:\\DOS\\BIN\\"), 0); }
    // The library up as an application brings it up, with the demo fonts.
    void colour_scheme() {
        load_fonts();
        const WINCOLOR scheme{1, 0, 3, 12, 14};
        win_init(&scheme);
    }
    void mono_scheme() {
        load_fonts();
        const WINCOLOR scheme{0, 2, 15, 0, 15};
        win_init(&scheme);
    }
    void SetUp() override { start(); }
    void TearDown() override {
        font_end();
        platform::dos_reset();
    }
};
