#include "sim_pci.h"

#include <algorithm>
#include <cstdio>
#include <map>

#include "platform/ports/ports.h"

namespace platform {

std::array<uint32_t, 16> sim_board_config(uint16_t vendor_id, uint16_t device_id, uint32_t bar1,
                                          uint32_t bar2, uint8_t irq) {
    std::array<uint32_t, 16> config{};
    config[0] = vendor_id | uint32_t{device_id} << 16;
    config[0x14 / 4] = bar1;
    config[0x18 / 4] = bar2;
    config[0x3C / 4] = irq;
    return config;
}

std::string sim_machine_problem(const SimMachineSpec& spec) {
    std::map<uint16_t, size_t> locations, ports;
    char msg[160];
    for (const SimBoardSpec& b : spec.boards) {
        if (auto [it, fresh] = locations.emplace(b.location(), b.file_index); !fresh) {
            std::snprintf(msg, sizeof msg, "boards[%zu] and boards[%zu] are both at bus %u, device %u, function %u",
                          it->second, b.file_index, b.bus, b.device, b.function);
            return msg;
        }
        if (auto [it, fresh] = ports.emplace(b.eeprom_port(), b.file_index); !fresh) {
            std::snprintf(msg, sizeof msg, "boards[%zu] and boards[%zu] share the EEPROM port 0x%04X",
                          it->second, b.file_index, b.eeprom_port());
            return msg;
        }
    }
    return {};
}

SimPciMachine::SimPciMachine(SimMachineSpec spec) : pci_bios_(spec.pci_bios), boards_(std::move(spec.boards)) {
    std::stable_sort(boards_.begin(), boards_.end(),
                     [](const SimBoardSpec& a, const SimBoardSpec& b) { return a.location() < b.location(); });
    for (const SimBoardSpec& b : boards_) {
        chips_.push_back(std::make_unique<Eeprom93C46>(b.eeprom));
        if (!b.eeprom_responds) chips_.back()->set_unresponsive(b.eeprom_do);
    }
}

SimPciMachine::~SimPciMachine() {
    if (!installed_) return;
    pcibios_install(nullptr);
    for (auto& chip : chips_) port_detach(chip.get());
}

void SimPciMachine::install() {
    pcibios_install(pci_bios_ ? this : nullptr);
    for (size_t i = 0; i < boards_.size(); ++i) {
        uint16_t port = boards_[i].eeprom_port();
        port_attach(port, port, chips_[i].get());
    }
    installed_ = true;
}

const SimBoardSpec* SimPciMachine::find(uint16_t location) const {
    for (const SimBoardSpec& b : boards_)
        if (b.location() == location) return &b;
    return nullptr;
}

void SimPciMachine::int1a(PciBiosRegs& r) {
    r.carry = false;
    switch (r.ax()) {
    case PCI_BIOS_PRESENT: {
        unsigned last_bus = 0;
        for (const SimBoardSpec& b : boards_) last_bus = std::max(last_bus, b.bus);
        r.eax = (r.eax & 0xFFFF0000u) | 0x0001;  // AH = 0, configuration mechanism 1
        r.ebx = (r.ebx & 0xFFFF0000u) | 0x0210;  // interface level 2.10
        r.ecx = (r.ecx & 0xFFFFFF00u) | last_bus;
        r.edx = PCI_SIGNATURE;
        return;
    }
    case PCI_FIND_DEVICE: {
        if (r.dx() == 0xFFFF) break;
        unsigned index = r.si();
        for (const SimBoardSpec& b : boards_) {
            if (b.vendor_id() != r.dx() || b.device_id() != r.cx()) continue;
            if (index-- == 0) {
                r.set_bx(b.location());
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
        if (reg % 4 != 0 || reg > 0xFC) {
            r.set_ah(PCI_BAD_REGISTER_NUMBER);
            r.carry = true;
            return;
        }
        const SimBoardSpec* b = find(r.bx());
        // An empty slot answers like the hardware: all ones.
        r.ecx = !b ? 0xFFFFFFFFu : reg < 0x40 ? b->config[reg / 4] : 0;
        r.set_ah(PCI_SUCCESSFUL);
        return;
    }
    default:
        r.set_ah(PCI_FUNC_NOT_SUPPORTED);
        r.carry = true;
        return;
    }
    r.set_ah(PCI_BAD_VENDOR_ID);
    r.carry = true;
}

}  // namespace platform
