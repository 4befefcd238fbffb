// Machine description files for the simulated PCI boards (JSON):
//   { "pci_bios": true,
//     "boards": [ { "bus": 0, "device": 5, "function": 0, "device_id": "0x7A10",
//                   "vendor_id": "0x1F2E", "irq": 11, "bar1": "0x0000E001",
//                   "bar2": "0xD0000008", "eeprom": [64 words],
//                   "eeprom_responds": true, "eeprom_do": 1,
//                   "config": [16 dwords, optional, wins over the fields above] } ] }
// Numbers are JSON numbers or "0x..." strings.
#pragma once

#include <string>

#include <nlohmann/json.hpp>

#include "platform/pci/sim_pci.h"

namespace platform {

class MachineFile {
public:
    // False with a one-line reason in error when the file cannot be read or
    // describes no valid machine.
    bool load(const std::string& path, std::string& error);
    bool parse(const std::string& text, std::string& error);

    const SimMachineSpec& spec() const { return spec_; }

    // Writes the machine's EEPROM contents back into the loaded file, through
    // a temporary file renamed over it, so that the file is never half
    // written. When the file was loaded through a symbolic link, the file the
    // link names is replaced and the link stays.
    bool save_eeproms(const SimPciMachine& machine, std::string& error);

private:
    std::string path_;    // as the user named it, for messages
    std::string target_;  // the same file with every link resolved
    nlohmann::json doc_;
    SimMachineSpec spec_;
};

}  // namespace platform
