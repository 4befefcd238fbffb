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
#include "platform/dos.h"
#include "platform/farheap.h"
#include "platform/machine.h"
#include "platform/memory.h"
#include "platform/video.h"

inline platform::Adapter adapter_of(int16_t code) {
    return code == GMODE_MONO ? platform::Adapter::hercules
                              : code == GMODE_EGA ? platform::Adapter::ega : platform::Adapter::vga;
}

inline std::string adapter_name(int16_t code) {
    return code == GMODE_MONO ? "Mono" : code == GMODE_EGA ? "Ega" : "Vga";
}

// Colour of pixel (x, y) read straight from video memory.
inline int px(int x, int y) {
    const uint16_t off = static_cast<uint16_t>(gline_tab[y] + x / 8);
    const int bit = 7 - (x & 7);
    if (g_layer == 1) return platform::peekb(g_mono_seg, off) >> bit & 1;
    int c = 0;
    for (int p = 0; p < 4; ++p) c |= (platform::vga_plane(p)[platform::vga_offset(g_vga_seg, off)] >> bit & 1) << p;
    return c;
}

// Pixels of a rectangle, row by row.
inline std::vector<uint8_t> pixels(int x0, int y0, int w, int h) {
    std::vector<uint8_t> v;
    v.reserve(static_cast<size_t>(w) * h);
    for (int y = y0; y < y0 + h; ++y)
        for (int x = x0; x < x0 + w; ++x) v.push_back(static_cast<uint8_t>(px(x, y)));
    return v;
}
inline std::vector<uint8_t> snapshot() { return pixels(0, 0, gx_max, gy_max); }
// The same rectangle cut from a snapshot.
inline std::vector<uint8_t> region(const std::vector<uint8_t>& snap, int x0, int y0, int w, int h) {
    std::vector<uint8_t> v;
    for (int y = y0; y < y0 + h; ++y)
        for (int x = x0; x < x0 + w; ++x) v.push_back(snap[static_cast<size_t>(y) * gx_max + x]);
    return v;
}

// Pixels that differ between two snapshots, as (x, y) pairs.
inline std::vector<std::pair<int, int>> changed(const std::vector<uint8_t>& a, const std::vector<uint8_t>& b) {
    std::vector<std::pair<int, int>> out;
    for (size_t i = 0; i < a.size() && i < b.size(); ++i)
        if (a[i] != b[i]) out.emplace_back(static_cast<int>(i % gx_max), static_cast<int>(i / gx_max));
    return out;
}

// Every pixel of a rectangle in the list of changes lies inside it.
inline bool all_inside(const std::vector<std::pair<int, int>>& d, int x0, int y0, int x1, int y1) {
    for (auto [x, y] : d)
        if (x < x0 || x > x1 || y < y0 || y > y1) return false;
    return true;
}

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
        font_end();  // the fonts live in the far heap that is about to be emptied
        platform::machine_start(platform::machine_with(adapter_of(mode)));
        platform::farheap_reset();
        platform::dos_reset();
        ASSERT_TRUE(platform::dos_map_drive('A', DEMO_DISK));
        graph_reset();
        win_reset();
        style_reset();
        gcsr_reset();
        scale_reset();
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
