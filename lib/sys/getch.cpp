// BIOS keyboard services (int 16h).
#include "lib/sys/sys.h"
#include "platform/cpu.h"

int _getch() {
    platform::Regs r;
    r.ax = 0x0000;
    platform::int86(0x16, r);
    return r.al() != 0 ? r.al() : 256 + r.ah();
}

int _kbhit() {
    platform::Regs r;
    r.ax = 0x0100;
    platform::int86(0x16, r);
    // The platform's int 16h answers "no key" with carry set (its zero flag).
    return r.carry ? 0 : r.ax;
}
