// A virtual PC with the kernel brought up on one adapter, and ways to read
// back what the kernel drew.
#pragma once

#include <gtest/gtest.h>

#include <vector>

#include "lib/graph/graph.h"
#include "platform/machine.h"
#include "platform/memory.h"
#include "platform/video/video.h"
#include "tests/support/program_reset.h"
#include "tests/support/screen.h"

// Brings the machine up as at load time and starts graphics on it.
inline void start_graphics(int16_t code) {
    platform::machine_start(platform::machine_with(adapter_of(code)));
    program_reset();
    cgmode_init(code);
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

inline std::string adapter_param_name(const ::testing::TestParamInfo<int16_t>& info) {
    return adapter_name(info.param);
}
