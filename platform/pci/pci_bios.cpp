/*
 * Sends software interrupt 1Ah to the installed backend and, for backends built on
 * PciFunctionBios, answers three PCI BIOS calls from a list of functions sorted by location. Every
 * answer sets AH and carry and keeps the rest of EAX.
 */
#include "pci_bios.h"

#include <algorithm>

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

void PciFunctionBios::set_functions(std::vector<Function> functions) {
    // Stable, so functions at one location keep the caller's order, which is the order a search
    // finds them in.
    std::stable_sort(functions.begin(), functions.end(),
                     [](const Function& a, const Function& b) { return a.location < b.location; });
    functions_ = std::move(functions);
}

void PciFunctionBios::int1a(PciBiosRegs& r) {
    r.carry = false;
    switch (r.ax()) {
    case PCI_BIOS_PRESENT: {
        unsigned last_bus = 0;
        // The bus is the location's high byte: location 0x0128 means bus 1, and an empty list
        // reports bus 0.
        for (const Function& f : functions_) last_bus = std::max<unsigned>(last_bus, f.location >> 8);
        r.eax = (r.eax & 0xFFFF0000u) | 0x0001;  // AH = 0, configuration mechanism 1
        r.ebx = (r.ebx & 0xFFFF0000u) | 0x0210;  // interface level 2.10
        r.ecx = (r.ecx & 0xFFFFFF00u) | last_bus;
        r.edx = PCI_SIGNATURE;
        return;
    }
    case PCI_FIND_DEVICE: {
        if (r.dx() == 0xFFFF) {
            r.set_ah(PCI_BAD_VENDOR_ID);
            r.carry = true;
            return;
        }
        unsigned index = r.si();
        for (const Function& f : functions_) {
            if (f.vendor_id != r.dx() || f.device_id != r.cx()) continue;
            // SI counts the matches to skip: with two matches, SI = 1 returns the second one's
            // location in BX.
            if (index-- == 0) {
                r.set_bx(f.location);
                r.set_ah(PCI_SUCCESSFUL);
                return;
            }
        }
        r.set_ah(PCI_DEVICE_NOT_FOUND);
        r.carry = true;
        return;
    }
    case PCI_READ_CONFIG_DWORD: {
        uint16_t reg = r.di();
        // Only dword-aligned registers up to 0xFC pass, the range config_dword expects.
        if (reg % 4 != 0 || reg > 0xFC) {
            r.set_ah(PCI_BAD_REGISTER_NUMBER);
            r.carry = true;
            return;
        }
        r.ecx = config_dword(r.bx(), reg);
        r.set_ah(PCI_SUCCESSFUL);
        return;
    }
    default:
        r.set_ah(PCI_FUNC_NOT_SUPPORTED);
        r.carry = true;
        return;
    }
}

}  // namespace platform
