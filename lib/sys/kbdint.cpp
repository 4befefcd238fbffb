// Keyboard interrupt hook: sees every scan code before the BIOS and keeps the
// system key combinations from it.
#include "lib/graph/graph.h"
#include "lib/sys/sys.h"
#include "platform/cpu.h"
#include "platform/input/keys.h"
#include "platform/ports/ports.h"

// Request bits are only ORed in here and are never cleared by this code.
int ckbd_flag = 0;
platform::FarPtr old_int9;

namespace {

constexpr platform::FarPtr kHandler{0x1000, 0x0090};
// Bits of the BIOS shift-flag byte. The handler keeps only its low four bits, so each combination
// must match exactly; Ctrl+Alt+Del with Shift held is passed on.
constexpr uint8_t SHIFT_CTRL = 0x04, SHIFT_ALT = 0x08;

namespace scan = platform::scan;

enum class Hook { pass, swallow };

struct Decision {
    Hook action;
    int bit;
};

// The first match wins. The first two combinations apply only when et_version has a nonzero low
// byte, and Ctrl+Esc also needs one of bits 5-7. Scroll Lock is always swallowed, and it sets
// CKBD_BREAK only with Ctrl alone.
Decision decide(uint8_t shift, uint8_t code) {
    const bool resident = (et_version & 0xFF) != 0;
    if (resident && (et_version & 0xE0) && shift == SHIFT_CTRL && code == scan::kEsc) return {Hook::swallow, 0};
    if (resident && shift == (SHIFT_CTRL | SHIFT_ALT) && code == scan::kA) return {Hook::swallow, 0};
    if (shift == (SHIFT_CTRL | SHIFT_ALT) && code == scan::kDel) return {Hook::swallow, CKBD_RESET};
    if (shift == (SHIFT_CTRL | SHIFT_ALT) && code == scan::kSysRq) return {Hook::swallow, CKBD_SYSRQ};
    if (shift == SHIFT_CTRL && code == scan::kC) return {Hook::swallow, CKBD_CTRL_C};
    if (shift == SHIFT_CTRL && code == scan::kScrollLock) return {Hook::swallow, CKBD_BREAK};
    if (code == scan::kScrollLock) return {Hook::swallow, 0};
    return {Hook::pass, 0};
}

void ckbdint_handler(platform::Regs&) {
    const uint8_t shift = platform::peekb(platform::bda::kSeg, platform::bda::kShiftFlags) & 0x0F;
    const uint8_t scan = platform::port_in(0x60);
    const Decision d = decide(shift, scan);
    if (d.action == Hook::pass) {
        platform::Regs r;
        // A passed code goes to the saved handler, which reads the port and acknowledges it.
        platform::call_far(old_int9, r);
        return;
    }
    ckbd_flag |= d.bit;
    const uint8_t v = platform::port_in(0x61);
    // For a swallowed code, pulsing bit 7 of port 61h acknowledges the keyboard, and 20h to port
    // 20h ends the interrupt at the interrupt controller.
    platform::port_out(0x61, static_cast<uint8_t>(v | 0x80));
    platform::port_out(0x61, static_cast<uint8_t>(v & 0x7F));
    platform::port_out(0x20, 0x20);
}

}  // namespace

// The old vector is saved first, and ckbdint_end puts it back, so it must run only after this
// call.
void ckbdint_init() {
    old_int9 = platform::getvect(9);
    platform::routine_set(kHandler, ckbdint_handler);
    platform::setvect(9, kHandler);
}

void ckbdint_end() { platform::setvect(9, old_int9); }
