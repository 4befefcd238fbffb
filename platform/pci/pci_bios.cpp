#include "pci_bios.h"

namespace platform {
namespace {
PciBios* g_bios = nullptr;
}

void pcibios_install(PciBios* bios) { g_bios = bios; }

void pcibios_int1a(PciBiosRegs& regs) {
    if (g_bios) {
        g_bios->int1a(regs);
        return;
    }
    regs.set_ah(PCI_FUNC_NOT_SUPPORTED);
    regs.carry = true;
}

}  // namespace platform
