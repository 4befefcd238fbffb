// Small memory and speaker routines of the kernel.
#include <cstring>

#include "lib/graph/graph.h"
#include "platform/ports/ports.h"

void clr_mem(uint8_t* p, uint16_t n) {
    if (n) std::memset(p, 0, n);
}

void fill_mem(uint8_t* p, uint16_t n, int16_t value) {
    if (n) std::memset(p, value & 0xFF, n);
}

namespace {
// The delay between speaker edges; its length follows the processor's speed.
volatile int g_spin;
void busy_wait() {
    for (int i = 0; i < 400; ++i) g_spin = i;
}
}  // namespace

void beep(int16_t n) {
    const uint8_t saved = platform::port_in(0x61);
    const uint8_t quiet = saved & 0xFC;  // timer gate and speaker data off
    for (int i = 0; i < n; ++i) {
        platform::port_out(0x61, quiet);
        busy_wait();
        platform::port_out(0x61, quiet | 0x02);
        busy_wait();
    }
    platform::port_out(0x61, saved);
}
