// Interrupts of the virtual PC. The vector table lives in real memory at
// 0000:0000 as far pointers the program can read and replace; what runs at a
// far address is a host routine registered there (the BIOS, the resident
// display system, a program's own handler).
#pragma once

#include <cstdint>
#include <functional>

#include "platform/memory.h"

namespace platform {

struct Regs {
    uint16_t ax = 0, bx = 0, cx = 0, dx = 0, si = 0, di = 0, ds = 0, es = 0;
    bool carry = false;
    // Host view of the far buffer a service takes (ES:DI, ES:DX, DS:DX); a
    // routine may point it elsewhere on return, as a real service may change ES:DI.
    uint8_t* far_buf = nullptr;

    uint8_t ah() const { return static_cast<uint8_t>(ax >> 8); }
    uint8_t al() const { return static_cast<uint8_t>(ax); }
    uint8_t bh() const { return static_cast<uint8_t>(bx >> 8); }
    uint8_t bl() const { return static_cast<uint8_t>(bx); }
    void set_al(uint8_t v) { ax = static_cast<uint16_t>((ax & 0xFF00) | v); }
    void set_ah(uint8_t v) { ax = static_cast<uint16_t>((ax & 0x00FF) | (v << 8)); }
};

using Routine = std::function<void(Regs&)>;

// Places a host routine at a far address. A later one at the same address wins.
void routine_set(FarPtr at, Routine r);
void routine_remove(FarPtr at);

FarPtr getvect(uint8_t n);
void setvect(uint8_t n, FarPtr p);

// Runs the routine the far pointer leads to. Returns false (and counts a
// stray call) when nothing is registered there.
bool call_far(FarPtr p, Regs& r);
// Software interrupt: runs whatever vector n points at.
void int86(uint8_t n, Regs& r);
uint32_t stray_calls();

// Interrupt flag. A hardware interrupt raised while it is clear waits until
// enable(); several of the same vector raised meanwhile are delivered once.
void disable();
void enable();
bool interrupts_enabled();
// Hardware interrupt request (the timer raises vector 8).
void raise_irq(uint8_t vector);

// Forgets every routine, clears pending requests and the stray count, sets IF.
void cpu_reset();

}  // namespace platform
