/*
 * Keeps the virtual PC's time and turns it into timer interrupts on vector 8. clock_start resets
 * every counter, places the BIOS handler at its fixed far address and points vector 8 at it. Time
 * then moves in kPollStepUs steps (virtual) or follows the host's steady clock. raise_due raises
 * one interrupt for each tick owed, and the handler adds each one to the BIOS data area count.
 */
#include "platform/clock.h"

#include <chrono>

#include "platform/cpu.h"
#include "platform/memory.h"
#include "platform/ports/ports.h"

namespace platform {
namespace {

constexpr FarPtr kBiosInt8{0xF000, 0xFEA5};
constexpr uint32_t kTicksPerDay = 0x1800B0;
// The timer chip runs at 1193182 Hz and ticks every 65536 counts.
constexpr uint64_t kPitHz = 1193182;

ClockKind g_kind = ClockKind::virtual_clock;
uint64_t g_now_us = 0;
uint64_t g_raised = 0;
uint32_t g_bios_calls = 0;
std::chrono::steady_clock::time_point g_host_start;

void bios_int8(Regs&) {
    // Counts runs of this routine only; a program that hooks vector 8 without chaining here stops
    // the count.
    ++g_bios_calls;
    uint32_t t = peekd(bda::kSeg, bda::kTickCount) + 1;
    if (t >= kTicksPerDay) {
        t = 0;
        pokeb(bda::kSeg, bda::kMidnight, 1);
    }
    poked(bda::kSeg, bda::kTickCount, t);
    port_out(0x20, 0x20);  // end of interrupt
}

void raise_due() {
    // For example, after 1000000 us: 1000000 * 1193182 / 65536000000 = 18.2, so 18 ticks are due.
    const uint64_t due = g_now_us * kPitHz / (65536ULL * 1000000ULL);
    while (g_raised < due) {
        ++g_raised;
        raise_irq(8);
    }
}

}  // namespace

void clock_start(ClockKind kind) {
    g_kind = kind;
    g_now_us = 0;
    g_raised = 0;
    g_bios_calls = 0;
    g_host_start = std::chrono::steady_clock::now();
    routine_set(kBiosInt8, bios_int8);
    setvect(8, kBiosInt8);
    poked(bda::kSeg, bda::kTickCount, 0);
}

ClockKind clock_kind() { return g_kind; }

void clock_advance_us(uint64_t us) {
    g_now_us += us;
    raise_due();
}

void clock_poll() {
    if (g_kind == ClockKind::virtual_clock) {
        clock_advance_us(kPollStepUs);
        return;
    }
    const auto elapsed = std::chrono::steady_clock::now() - g_host_start;
    g_now_us = static_cast<uint64_t>(std::chrono::duration_cast<std::chrono::microseconds>(elapsed).count());
    raise_due();
}

uint64_t clock_us_to_next_tick() {
    if (g_kind == ClockKind::virtual_clock) return kPollStepUs;
    const auto elapsed = std::chrono::steady_clock::now() - g_host_start;
    const auto now = static_cast<uint64_t>(std::chrono::duration_cast<std::chrono::microseconds>(elapsed).count());
    // Tick n falls due at the first microsecond where raise_due counts it.
    const uint64_t next = ((g_raised + 1) * 65536ULL * 1000000ULL + kPitHz - 1) / kPitHz;
    // Tick 1 is due at 54926 us. Zero means the host time has passed the tick but no poll has
    // raised it yet.
    return next > now ? next - now : 0;
}

uint32_t bios_ticks() { return peekd(bda::kSeg, bda::kTickCount); }
uint64_t clock_ticks_raised() { return g_raised; }
uint32_t bios_timer_calls() { return g_bios_calls; }

}  // namespace platform
