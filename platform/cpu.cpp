/*
 * Runs the virtual PC's interrupts. Host routines sit in a map keyed by segment:offset, and
 * call_far looks a far pointer up there. A hardware request raised while IF is clear is queued
 * once per vector, and enable() delivers the queue oldest first.
 */
#include "platform/cpu.h"

#include <map>
#include <vector>

namespace platform {
namespace {

std::map<uint32_t, Routine> g_routines;  // keyed by seg:off as written, not linear
bool g_if = true;
std::vector<uint8_t> g_pending;
uint32_t g_stray = 0;

// Keys the pointer as written, so 0000:0400 and 0040:0000 are different keys even though they name
// the same linear address.
uint32_t key(FarPtr p) { return (static_cast<uint32_t>(p.seg) << 16) | p.off; }

void deliver(uint8_t vector) {
    Regs r;
    // Hardware interrupts run with IF clear until the handler returns.
    g_if = false;
    call_far(getvect(vector), r);
    g_if = true;
}

}  // namespace

void routine_set(FarPtr at, Routine r) { g_routines[key(at)] = std::move(r); }
void routine_remove(FarPtr at) { g_routines.erase(key(at)); }

// Each vector is four bytes at n * 4, so vector 8 sits at 0000:0020.
FarPtr getvect(uint8_t n) { return peekfar(0, static_cast<uint16_t>(n * 4)); }
void setvect(uint8_t n, FarPtr p) { pokefar(0, static_cast<uint16_t>(n * 4), p); }

bool call_far(FarPtr p, Regs& r) {
    auto it = g_routines.find(key(p));
    if (it == g_routines.end()) {
        ++g_stray;
        return false;
    }
    // Copy: the routine may replace itself (a handler that unhooks).
    Routine routine = it->second;
    routine(r);
    return true;
}

void int86(uint8_t n, Regs& r) { call_far(getvect(n), r); }
uint32_t stray_calls() { return g_stray; }

void disable() { g_if = false; }

void enable() {
    g_if = true;
    while (g_if && !g_pending.empty()) {
        uint8_t v = g_pending.front();
        // The request leaves the queue before it is delivered. The same vector raised again inside
        // the handler is queued anew and goes out in a later turn of this loop.
        g_pending.erase(g_pending.begin());
        deliver(v);
    }
}

bool interrupts_enabled() { return g_if; }

void raise_irq(uint8_t vector) {
    if (!g_if) {
        for (uint8_t v : g_pending)
            if (v == vector) return;
        g_pending.push_back(vector);
        return;
    }
    deliver(vector);
}

void cpu_reset() {
    g_routines.clear();
    g_pending.clear();
    g_if = true;
    g_stray = 0;
}

}  // namespace platform
