// The timer of the virtual PC: 18.2 ticks a second raise interrupt vector 8,
// whose BIOS handler counts them at 0040:006C. In tests the clock is virtual
// and moves only when told or when the program polls it in a wait loop.
#pragma once

#include <cstdint>

namespace platform {

enum class ClockKind { virtual_clock, host };

// Installs the BIOS timer handler on vector 8 and starts counting from 0.
void clock_start(ClockKind kind);
ClockKind clock_kind();

// Virtual clock: moves time on and raises every tick that falls due.
void clock_advance_us(uint64_t us);
// A program's busy-wait calls this on every turn. The virtual clock moves on
// by kPollStepUs; the host clock raises the ticks that the host time says are due.
constexpr uint64_t kPollStepUs = 1000;
void clock_poll();

// Host clock: microseconds until the next tick falls due (0 when one is due
// now); a program cannot see time pass in smaller steps, so a frontend may
// sleep that long. Virtual clock: kPollStepUs.
uint64_t clock_us_to_next_tick();

uint32_t bios_ticks();          // the count at 0040:006C
uint64_t clock_ticks_raised();  // ticks raised since clock_start
uint32_t bios_timer_calls();    // runs of the BIOS handler (not of a replacement)

}  // namespace platform
