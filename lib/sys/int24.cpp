// Critical-error hook: every hardware error of a DOS call fails the call
// instead of asking the user in text mode over the graphics screen.
#include "lib/sys/sys.h"
#include "platform/cpu.h"

platform::FarPtr old_int24;

namespace {

constexpr platform::FarPtr kInt24{0x1000, 0x0240};
constexpr uint8_t FAIL = 3;

void int24(platform::Regs& r) { r.set_al(FAIL); }

}  // namespace

void grab_int24() {
    old_int24 = platform::getvect(0x24);
    platform::routine_set(kInt24, int24);
    platform::setvect(0x24, kInt24);
}

void release_int24() { platform::setvect(0x24, old_int24); }
