#include "platform/dos/critical.h"

#include <cstdio>

#include "platform/cpu.h"
#include "platform/run/program.h"

namespace platform {
namespace {
constexpr FarPtr kDosInt24{0xF000, 0xE024};
}

bool offer_int24(uint8_t drive, bool write, uint16_t code) {
    Regs r;
    r.ax = static_cast<uint16_t>(((write ? 0x01 : 0x00) | 0x18) << 8 | drive);
    r.di = code;
    int86(0x24, r);
    return r.al() == critical::kRetry;
}

void dos_install_default_int24() {
    // Stands in for DOS's own question: nobody can answer it here, so the
    // error is reported and the call fails.
    routine_set(kDosInt24, [](Regs& r) {
        char line[80];
        std::snprintf(line, sizeof line, "critical error %02Xh %s drive %c: failing the call", r.di & 0xFF,
                      (r.ah() & 0x01) ? "writing" : "reading", 'A' + (r.al() & 0x1F));
        program_message(line);
        r.set_al(critical::kFail);
    });
    setvect(0x24, kDosInt24);
}

}  // namespace platform
