// What stands behind each part of the virtual PC in a run on the host. A
// program says what it needs in a HostMachine; host_machine_start picks one
// backend for each part, in the order written down in backends.cpp, the way
// a PCI library picks its access method: each backend has a name and a start
// step that says in one line why it cannot start.
//
//   part      backends, in the order tried
//   clock     clock-virtual (headless runs), clock-host
//   frontend  headless (asked for), window (needs a display)
//   pci       pci-simulated (a machine file), pci-host (libpci and the
//             host's I/O ports, or an lspci -x dump)
//
// A part the program does not ask for gets no backend: boardcfg has no
// screen, the installer no PCI boards. The frontend chosen here is opened by
// frontend_start once the program can name its window.
#pragma once

#include <optional>
#include <string>
#include <vector>

#include "platform/frontend/frontend.h"
#include "platform/machine.h"
#include "platform/pci/sim_pci.h"

namespace platform {

struct HostMachine {
    MachineConfig machine;            // adapter, resident system, far heap
    std::optional<HostOptions> screen;  // a program with a screen and keyboard
    std::string machine_file;         // simulated boards: their description
    bool host_pci = false;            // the host's boards
    std::string pci_dump;             // with host_pci: the bus from a dump
};

// Starts the machine and one backend for each part it needs. False with one
// line in *err when a part has no backend that can start; nothing the
// program could see has started then.
bool host_machine_start(const HostMachine& m, std::string* err);

// The names of the backends started, in start order.
const std::vector<std::string>& host_backends();

// The simulated boards while pci-simulated runs, else null.
SimPciMachine* simulated_boards();

// Stops the PCI backends (PCI BIOS and ports detached). With save_boards,
// the simulated boards' EEPROMs are first written back to their machine
// file; false with the reason when that fails.
bool host_machine_end(bool save_boards, std::string* err);

}  // namespace platform
