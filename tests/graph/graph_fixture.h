// A virtual PC with the kernel brought up on one adapter, and ways to read
// back what the kernel drew.
#pragma once

#include <gtest/gtest.h>

#include <vector>

#include "lib/graph/graph.h"
#include "platform/machine.h"
#include "platform/memory.h"
#include "platform/video.h"

inline platform::Adapter adapter_of(int16_t code) {
    return code == GMODE_MONO ? platform::Adapter::hercules
                              : code == GMODE_EGA ? platform::Adapter::ega : platform::Adapter::vga;
}

// Brings the machine up as at load time and starts graphics on it.
inline void start_graphics(int16_t code) {
    platform::machine_start(platform::machine_with(adapter_of(code)));
    graph_reset();
    cgmode_init(code);
}

// Colour of pixel (x, y) as the kernel addresses it (row table, drawing segment).
inline int px(int x, int y) {
    const uint16_t off = static_cast<uint16_t>(gline_tab[y] + x / 8);
    const int bit = 7 - (x & 7);
    if (g_layer == 1) return platform::peekb(g_mono_seg, off) >> bit & 1;
    int c = 0;
    for (int p = 0; p < 4; ++p) c |= (platform::vga_plane(p)[platform::vga_offset(g_vga_seg, off)] >> bit & 1) << p;
    return c;
}

// Every pixel of the screen, row by row.
inline std::vector<uint8_t> snapshot() {
    std::vector<uint8_t> s;
    s.reserve(static_cast<size_t>(gx_max) * gy_max);
    for (int y = 0; y < gy_max; ++y)
        for (int x = 0; x < gx_max; ++x) s.push_back(static_cast<uint8_t>(px(x, y)));
    return s;
}

// Pixels that differ between two snapshots, as (x, y) pairs.
inline std::vector<std::pair<int, int>> changed(const std::vector<uint8_t>& a, const std::vector<uint8_t>& b) {
    std::vector<std::pair<int, int>> out;
    for (size_t i = 0; i < a.size() && i < b.size(); ++i)
        if (a[i] != b[i]) out.emplace_back(static_cast<int>(i % gx_max), static_cast<int>(i / gx_max));
    return out;
}

// A screen with something on it in every colour: pixel colour (x + 3y) mod 16
// (mod 2 on the monochrome card).
inline void paint_noise() {
    for (int y = 0; y < gy_max; ++y)
        for (int x = 0; x < gx_max; x += 8) {
            const uint16_t off = static_cast<uint16_t>(gline_tab[y] + x / 8);
            for (int p = 0; p < g_layer; ++p) {
                uint8_t b = 0;
                for (int i = 0; i < 8; ++i) b |= static_cast<uint8_t>((((x + i + 3 * y) % 16) >> p & 1) << (7 - i));
                if (g_layer == 1)
                    platform::pokeb(g_mono_seg, off, static_cast<uint8_t>(b ^ (y & 1 ? 0x0F : 0x00)));
                else
                    platform::vga_plane(p)[platform::vga_offset(g_vga_seg, off)] = b;
            }
        }
}

class OnAdapter : public ::testing::TestWithParam<int16_t> {
protected:
    void SetUp() override { start_graphics(GetParam()); }
};

inline std::string adapter_name(const ::testing::TestParamInfo<int16_t>& info) {
    return info.param == GMODE_MONO ? "Mono" : info.param == GMODE_EGA ? "Ega" : "Vga";
}
