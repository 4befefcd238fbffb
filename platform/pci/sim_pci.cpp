/*
 * Builds a simulated PCI machine from a spec: boards sorted by location, each paired by index with
 * its own 93C46 EEPROM chip. The PCI BIOS gets one function entry per board and reads their
 * configuration dwords here. install hooks the BIOS and the chips' control ports, and the
 * destructor undoes both only when install has run.
 */
#include "sim_pci.h"

#include <algorithm>
#include <cstdio>
#include <map>

#include "platform/ports/ports.h"

namespace platform {

std::array<uint32_t, 16> sim_board_config(uint16_t vendor_id, uint16_t device_id, uint32_t bar1, uint32_t bar2,
                                          uint8_t irq) {
    std::array<uint32_t, 16> config{};
    config[0] = vendor_id | uint32_t{device_id} << 16;
    // bar1 lands in dword 5, the one eeprom_port reads: 0x0000E001 gives control port 0xE000 +
    // 0x53 = 0xE053.
    config[0x14 / 4] = bar1;
    config[0x18 / 4] = bar2;
    config[0x3C / 4] = irq;
    return config;
}

std::string sim_machine_problem(const SimMachineSpec& spec) {
    std::map<uint16_t, size_t> locations, ports;
    char msg[160];
    for (const SimBoardSpec& b : spec.boards) {
        // The maps keep the first board's file index, so a clash names both boards by their place
        // in the file.
        if (auto [it, fresh] = locations.emplace(b.location(), b.file_index); !fresh) {
            std::snprintf(msg, sizeof msg, "boards[%zu] and boards[%zu] are both at bus %u, device %u, function %u",
                          it->second, b.file_index, b.bus, b.device, b.function);
            return msg;
        }
        if (auto [it, fresh] = ports.emplace(b.eeprom_port(), b.file_index); !fresh) {
            std::snprintf(msg, sizeof msg, "boards[%zu] and boards[%zu] share the EEPROM port 0x%04X", it->second,
                          b.file_index, b.eeprom_port());
            return msg;
        }
    }
    return {};
}

SimPciMachine::SimPciMachine(SimMachineSpec spec) : pci_bios_(spec.pci_bios), boards_(std::move(spec.boards)) {
    // Sorted before the chips are made, so chips_[i] belongs to boards_[i]; install and eeprom(i)
    // rely on that pairing.
    std::stable_sort(boards_.begin(), boards_.end(),
                     [](const SimBoardSpec& a, const SimBoardSpec& b) { return a.location() < b.location(); });
    std::vector<Function> functions;
    for (const SimBoardSpec& b : boards_) {
        functions.push_back({b.location(), b.vendor_id(), b.device_id()});
        chips_.push_back(std::make_unique<Eeprom93C46>(b.eeprom));
        if (!b.eeprom_responds) chips_.back()->set_unresponsive(b.eeprom_do);
    }
    set_functions(std::move(functions));
}

SimPciMachine::~SimPciMachine() {
    // Before install nothing was hooked, so there is nothing to undo.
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

uint32_t SimPciMachine::config_dword(uint16_t location, uint16_t reg) const {
    for (const SimBoardSpec& b : boards_)
        if (b.location() == location) return reg < 0x40 ? b.config[reg / 4] : 0;
    return 0xFFFFFFFFu;  // an empty slot answers like the hardware: all ones
}

}  // namespace platform
