// Speed of the graphics kernel on the simulated VGA, each next to memset or
// memcpy of the same number of bytes in the same process.
#include <benchmark/benchmark.h>

#include <cstring>
#include <vector>

#include "lib/graph/graph.h"
#include "platform/machine.h"
#include "tests/support/program_reset.h"

namespace {

// Makes 153600 bytes: each 80-byte row covers the 640 pixels that fill_graph is given, one bit per
// pixel in each plane.
constexpr int64_t kScreenBytes = 4 * 80 * 480;  // all four planes of a VGA screen

// Each graphics benchmark calls this before its timed loop, so it starts on a newly started VGA
// machine with reset program state; cgmode_init comes last, after the machine and that state are
// fresh.
void start_vga() {
    platform::machine_start(platform::machine_with(platform::Adapter::vga));
    program_reset();
    cgmode_init(GMODE_VGA);
}

// Each pass is counted as the whole screen's bytes, so the throughput compares directly with
// BM_MemsetScreen.
void BM_FillScreen(benchmark::State& state) {
    start_vga();
    setcolor(9);
    setfillstyle(8);
    for (auto _ : state) fill_graph(0, 0, 640, 480);
    state.SetBytesProcessed(state.iterations() * kScreenBytes);
}
BENCHMARK(BM_FillScreen);

// ClobberMemory makes the compiler treat the written buffer as observed, so the memset is not
// dropped.
void BM_MemsetScreen(benchmark::State& state) {
    std::vector<uint8_t> buf(kScreenBytes);
    for (auto _ : state) {
        std::memset(buf.data(), 0x5A, buf.size());
        benchmark::ClobberMemory();
    }
    state.SetBytesProcessed(state.iterations() * kScreenBytes);
}
BENCHMARK(BM_MemsetScreen);

// 10000 opaque 8 x 16 glyphs, half of them at x not on a byte boundary.
constexpr int kGlyphs = 10000;
constexpr int64_t kGlyphBytes = 16 * 4;  // 16 rows in each of 4 planes

void BM_Glyphs(benchmark::State& state) {
    start_vga();
    uint8_t glyph[16];
    // Gives each row a different pattern, e.g. row 0 is 0x3C and row 1 is 0x3C ^ 0x25 = 0x19.
    for (int i = 0; i < 16; ++i) glyph[i] = static_cast<uint8_t>(0x3C ^ (i * 37));
    setcolor(14);
    setbackgroundcolor(1);
    for (auto _ : state) {
        // Odd glyphs are shifted 3 pixels off the byte grid, and x wraps at 632 so the 8-wide
        // glyph stays on screen. For example, i = 1 goes to x 11, y 0, and i = 80 goes to x 8, y
        // 16; 464 keeps the 16 rows inside 480.
        for (int i = 0; i < kGlyphs; ++i)
            put_font(static_cast<int16_t>((i * 8 + (i & 1) * 3) % 632), static_cast<int16_t>((i / 79) * 16 % 464), 8,
                     16, glyph, 0);
    }
    state.SetItemsProcessed(state.iterations() * kGlyphs);
    // 64 bytes are counted per glyph, the same figure BM_MemcpyGlyphBytes counts.
    state.SetBytesProcessed(state.iterations() * kGlyphs * kGlyphBytes);
}
BENCHMARK(BM_Glyphs)->Unit(benchmark::kMillisecond);

void BM_MemcpyGlyphBytes(benchmark::State& state) {
    std::vector<uint8_t> src(kGlyphBytes, 0x3C), dst(kScreenBytes);
    for (auto _ : state) {
        // Offsets step by 64 and wrap modulo 153536, so every copy stays inside dst; i = 2399
        // wraps back to 0.
        for (int i = 0; i < kGlyphs; ++i)
            std::memcpy(dst.data() + (i * kGlyphBytes) % (kScreenBytes - kGlyphBytes), src.data(), kGlyphBytes);
        benchmark::ClobberMemory();
    }
    state.SetItemsProcessed(state.iterations() * kGlyphs);
    state.SetBytesProcessed(state.iterations() * kGlyphs * kGlyphBytes);
}
BENCHMARK(BM_MemcpyGlyphBytes)->Unit(benchmark::kMillisecond);

// The buffer holds 80 columns by 480 rows in four planes, so each pass reads the whole screen.
void BM_GetGraphScreen(benchmark::State& state) {
    start_vga();
    std::vector<uint8_t> buf(kScreenBytes);
    for (auto _ : state) {
        get_graph(0, 0, 80, 480, buf.data());
        benchmark::ClobberMemory();
    }
    state.SetBytesProcessed(state.iterations() * kScreenBytes);
}
BENCHMARK(BM_GetGraphScreen);

// Writes the same screen-sized buffer back with G_REPLACE, the reverse of BM_GetGraphScreen.
void BM_PutGraphScreen(benchmark::State& state) {
    start_vga();
    std::vector<uint8_t> buf(kScreenBytes, 0xA5);
    for (auto _ : state) put_graph(0, 0, 80, 480, buf.data(), G_REPLACE);
    state.SetBytesProcessed(state.iterations() * kScreenBytes);
}
BENCHMARK(BM_PutGraphScreen);

void BM_MemcpyScreen(benchmark::State& state) {
    std::vector<uint8_t> src(kScreenBytes, 0xA5), dst(kScreenBytes);
    for (auto _ : state) {
        std::memcpy(dst.data(), src.data(), src.size());
        benchmark::ClobberMemory();
    }
    state.SetBytesProcessed(state.iterations() * kScreenBytes);
}
BENCHMARK(BM_MemcpyScreen);

// Whole screen scrolled up by one pixel row: 479 rows of 80 bytes in 4 planes move.
constexpr int64_t kScrollBytes = 4 * 80 * 479;

void BM_ScrollUpOneRow(benchmark::State& state) {
    start_vga();
    setbackgroundcolor(1);
    for (auto _ : state) gscroll_up(0, 0, 80, 480, 1);
    state.SetBytesProcessed(state.iterations() * kScrollBytes);
}
BENCHMARK(BM_ScrollUpOneRow);

// Each plane is 38400 bytes (80 x 480). Moving it up 80 bytes shifts 38320 bytes per plane, 153280
// in all, which equals kScrollBytes. memmove is needed because source and destination overlap.
void BM_MemmoveScrollBytes(benchmark::State& state) {
    std::vector<uint8_t> buf(kScreenBytes, 0x33);
    for (auto _ : state) {
        for (int p = 0; p < 4; ++p) std::memmove(buf.data() + p * 38400, buf.data() + p * 38400 + 80, 38400 - 80);
        benchmark::ClobberMemory();
    }
    state.SetBytesProcessed(state.iterations() * kScrollBytes);
}
BENCHMARK(BM_MemmoveScrollBytes);

}  // namespace

// Supplies main for the benchmarks registered above.
BENCHMARK_MAIN();
