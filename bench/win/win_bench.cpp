// Speed of the window library on the simulated VGA, each next to memcpy of
// the bytes the operation has to move, in the same process.
#include <benchmark/benchmark.h>
#include <unistd.h>

#include <cstdio>
#include <cstring>
#include <filesystem>
#include <string>
#include <vector>

#include "lib/graph/graph.h"
#include "lib/sys/sys.h"
#include "lib/text/text.h"
#include "lib/win/win.h"
#include "platform/dos/dos.h"
#include "platform/machine.h"
#include "tests/support/program_reset.h"

// The application's key hooks, which the window library links against;
// nothing here reads keys.
int getkey() { return KEY_ESC; }
void wait_key() {}

namespace {

namespace fs = std::filesystem;

void start_vga() {
    platform::machine_start(platform::machine_with(platform::Adapter::vga));
    platform::dos_map_drive('A', DEMO_DISK);
    program_reset();
    cgmode_init(GMODE_VGA);
    font_init("A:\\DOS\\BIN\\");
    const WINCOLOR scheme{1, 0, 3, 12, 14};
    win_init(&scheme);
}

// A 40-column by 200-row window: 32000 bytes of four planes saved and put back.
constexpr int64_t kWindowBytes = 40 * 200 * 4;

void open_store_restore_close() {
    GWIN* w = gw_open(20, 100, 40, 200);
    gw_store(w);
    gw_restore(w);
    gw_close(w);
}

void BM_WindowSaveInMemory(benchmark::State& state) {
    start_vga();
    for (auto _ : state) open_store_restore_close();
    state.SetBytesProcessed(state.iterations() * kWindowBytes * 2);
}
BENCHMARK(BM_WindowSaveInMemory);

void BM_WindowSaveFile(benchmark::State& state) {
    start_vga();
    const fs::path dir = fs::temp_directory_path() / ("winbench" + std::to_string(::getpid()));
    fs::create_directories(dir);
    platform::dos_map_drive('C', dir.string());
    platform::dos_setdrive(2);
    gw_store_flag = 1;
    for (auto _ : state) open_store_restore_close();
    gw_store_flag = 0;
    state.SetBytesProcessed(state.iterations() * kWindowBytes * 2);
    fs::remove_all(dir);
}
BENCHMARK(BM_WindowSaveFile);

void BM_MemcpyWindowBytes(benchmark::State& state) {
    std::vector<uint8_t> screen(kWindowBytes, 0x5A), saved(kWindowBytes);
    for (auto _ : state) {
        std::memcpy(saved.data(), screen.data(), saved.size());
        benchmark::ClobberMemory();
        std::memcpy(screen.data(), saved.data(), saved.size());
        benchmark::ClobberMemory();
    }
    state.SetBytesProcessed(state.iterations() * kWindowBytes * 2);
}
BENCHMARK(BM_MemcpyWindowBytes);

// 1000 lines of 50 characters into a 60 x 20-line window: after the first 19
// every line scrolls the window (60 columns x 380 rows x 4 planes).
constexpr int kLines = 1000;
constexpr int64_t kScrollBytes = 60 * 380 * 4;

void BM_WindowText1000Lines(benchmark::State& state) {
    start_vga();
    GWIN* w = gw_open(10, 50, 60, 380);
    char line[64];
    for (auto _ : state) {
        for (int i = 0; i < kLines; ++i) {
            std::snprintf(line, sizeof line, "%4d The quick brown fox jumps over the lazy dog.\n", i);
            cgw_printxyc(w, 0, w->csr_y, line, 0);
        }
    }
    state.SetItemsProcessed(state.iterations() * kLines);
}
BENCHMARK(BM_WindowText1000Lines)->Unit(benchmark::kMillisecond);

void BM_MemmoveScrollBytes1000(benchmark::State& state) {
    std::vector<uint8_t> region(kScrollBytes, 0x5A);
    for (auto _ : state) {
        for (int i = 0; i < kLines; ++i) {
            std::memmove(region.data(), region.data() + 60 * 19, region.size() - 60 * 19);
            benchmark::ClobberMemory();
        }
    }
    state.SetItemsProcessed(state.iterations() * kLines);
}
BENCHMARK(BM_MemmoveScrollBytes1000)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
