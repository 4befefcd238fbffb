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
    bool load(const std::string& path, std::string* err);
    bool parse(const std::string& text, std::string* err);

    const SimMachineSpec& spec() const { return spec_; }

    // Writes the machine's EEPROM contents back into the loaded file, through
    // a temporary file renamed over it, so that the file is never half
    // written. When the file was loaded through a symbolic link, the file the
    // link names is replaced and the link stays.
    // The fields keep the order they had in the file.
    bool save_eeproms(const SimPciMachine& machine, std::string* err);

    // False with the reason when a save could not succeed: the file or the
    // folder that holds it (the link's target's, through a link) is not
    // writable. Checked before a run, so that no board is changed whose new
    // setting could not be written back.
    bool check_writable(std::string* err) const;

private:
    std::string path_;            // as the user named it, for messages
    std::string target_;          // the same file with every link resolved
    nlohmann::ordered_json doc_;  // ordered: a save keeps the user's field order
    SimMachineSpec spec_;
};

}  // namespace platform
