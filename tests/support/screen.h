// Reading back what the graphics kernel drew on the virtual PC's screen, for
// the tests of the kernel and of the libraries above it.
#pragma once

#include <cstdint>
#include <string>
#include <utility>
#include <vector>

#include "lib/graph/graph.h"
#include "platform/memory.h"
#include "platform/video/video.h"

inline platform::Adapter adapter_of(int16_t code) {
    return code == GMODE_MONO  ? platform::Adapter::hercules
           : code == GMODE_EGA ? platform::Adapter::ega
                               : platform::Adapter::vga;
}

inline std::string adapter_name(int16_t code) {
    return code == GMODE_MONO ? "Mono" : code == GMODE_EGA ? "Ega" : "Vga";
}

// Colour of pixel (x, y) as the kernel addresses it (row table, drawing
// segment), read straight from video memory.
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

// Every pixel of the screen, row by row.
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
