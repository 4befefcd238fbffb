// Simulated PCI boards: a PCI BIOS that finds them and, behind each board's
// EEPROM control port (I/O base + 0x53), a bit-level 93C46.
#pragma once

#include <array>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "platform/pci/eeprom_93c46.h"
#include "platform/pci/pci_bios.h"

namespace platform {

struct SimBoardSpec {
    unsigned bus = 0, device = 0, function = 0;
    // Configuration space bytes 0x00-0x3F as dwords; the rest of the 256 bytes
    // reads as zero.
    std::array<uint32_t, 16> config{};
    std::array<uint16_t, Eeprom93C46::kWords> eeprom;
    bool eeprom_responds = true;
    int eeprom_do = 1;      // DO level of a chip that does not answer
    size_t file_index = 0;  // position in the machine file's board list

    SimBoardSpec() { eeprom.fill(0xFFFF); }  // an erased chip

    uint16_t location() const { return pci_location(bus, device, function); }
    uint16_t vendor_id() const { return static_cast<uint16_t>(config[0]); }
    uint16_t device_id() const { return static_cast<uint16_t>(config[0] >> 16); }
    // The EEPROM control port: the I/O base in the second base address
    // register, plus 0x53.
    uint16_t eeprom_port() const { return static_cast<uint16_t>((config[5] & 0xFFFC) + 0x53); }
};

// A board's configuration dwords from its identifiers, base address
// registers and interrupt line.
std::array<uint32_t, 16> sim_board_config(uint16_t vendor_id, uint16_t device_id, uint32_t bar1, uint32_t bar2,
                                          uint8_t irq);

struct SimMachineSpec {
    bool pci_bios = true;
    std::vector<SimBoardSpec> boards;
};

// Empty when the machine can be built; else why not (two boards at one
// location, or two EEPROMs on one control port).
std::string sim_machine_problem(const SimMachineSpec& spec);

class SimPciMachine : public PciFunctionBios {
public:
    // The boards are kept in ascending (bus, device, function) order, the
    // order in which the BIOS finds them.
    explicit SimPciMachine(SimMachineSpec spec);
    ~SimPciMachine() override;
    SimPciMachine(const SimPciMachine&) = delete;
    SimPciMachine& operator=(const SimPciMachine&) = delete;

    // Becomes the PC's PCI BIOS (unless the machine has none) and puts the
    // EEPROMs on the port bus.
    void install();

    size_t board_count() const { return boards_.size(); }
    const SimBoardSpec& board(size_t i) const { return boards_[i]; }
    Eeprom93C46& eeprom(size_t i) { return *chips_[i]; }
    const Eeprom93C46& eeprom(size_t i) const { return *chips_[i]; }

private:
    uint32_t config_dword(uint16_t location, uint16_t reg) const override;

    bool pci_bios_;
    std::vector<SimBoardSpec> boards_;
    std::vector<std::unique_ptr<Eeprom93C46>> chips_;
    bool installed_ = false;
};

}  // namespace platform
