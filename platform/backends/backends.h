// What stands behind each part of the virtual PC in a run on the host. A
// program says what it needs in a HostMachine; host_machine_start picks one
// backend for each part, in the order written down in backends.cpp, the way
// a PCI library picks its access method: each backend has a name and a start
// step that says in one line why it cannot start.
//
//   part      backends, in the order tried
//   clock     clock-virtual (headless runs), clock-host
//   frontend  headless (asked for), window (needs a display)
//   pci       pci-simulated (a machine file); pci-sysfs (libpci's sysfs
//             method, each board's port through its own resource file);
//             pci-ports (libpci or an lspci -x dump, and all the host's I/O
//             ports through ioperm)
//
// A part the program does not ask for gets no backend: boardcfg has no
// screen, the installer no PCI boards. The frontend chosen here is opened by
// HostRun::frontend_start once the program can name its window; a program
// with a screen hands in what makes the frontends (platform/frontend/
// factory.h), so that a console program links no window code, and one that
// reaches the host's boards what makes their backend (platform/pci/
// host_factory.h), so that the others link no libpci.
#pragma once

#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "platform/frontend/factory.h"
#include "platform/frontend/frontend.h"
#include "platform/machine.h"
#include "platform/pci/host_factory.h"
#include "platform/pci/sim_pci.h"

namespace platform {
class MachineFile;
}  // namespace platform

namespace platform {

// How the host's boards are reached.
enum class HostIo { sysfs, ports };

struct HostMachine {
    MachineConfig machine;                       // adapter, resident system, far heap
    std::optional<HostOptions> screen;           // a program with a screen and keyboard
    const FrontendFactory* frontends = nullptr;  // with screen: frontend_factory()
    std::string machine_file;                    // simulated boards: their description
    const HostPciFactory* host_pci = nullptr;    // the host's boards: host_pci_factory()
    HostIo host_io = HostIo::sysfs;              // with host_pci: which route to them
    std::string sysfs_root = "/sys/bus/pci";     // with sysfs: the tree
    BoardIo boards;                              // with sysfs: which devices are boards
    std::string pci_dump;                        // with ports: the bus from a dump
};

// Everything a run on the host started: the backends' names, the frontend
// and the PCI backends. Ending it (or destroying it) stops the PCI backends.
class HostRun {
public:
    HostRun();
    ~HostRun();
    HostRun(const HostRun&) = delete;
    HostRun& operator=(const HostRun&) = delete;

    // The names of the backends started, in start order.
    const std::vector<std::string>& backends() const { return names_; }
    // The simulated boards while pci-simulated runs, else null.
    SimPciMachine* simulated_boards() const { return sim_.get(); }

    // Installs the keyboard and the mouse driver and opens the frontend
    // chosen. False with a message when the window cannot be had.
    bool frontend_start(const std::string& title, std::string* err);
    // The program's ordinary end: final screenshot, window closed. False when
    // the screenshot asked for could not be written (the reason is on stderr).
    bool frontend_end();

    // Stops the PCI backends (PCI BIOS and ports detached). With save_boards,
    // the simulated boards' EEPROMs are first written back to their machine
    // file; false with the reason when that fails.
    bool end(bool save_boards, std::string* err);
    // Writes the simulated boards' EEPROMs back to their machine file while
    // the run goes on; true when there is none.
    bool save_boards(std::string* err);
    // False with the reason when the boards' new settings could not be
    // saved (a machine file or its folder that is not writable): asked
    // before a rewrite, so that a file the user may only read can still be
    // listed. True when there is no machine file.
    bool boards_writable(std::string* err) const;

private:
    friend std::unique_ptr<HostRun> host_machine_start(const HostMachine& m, std::string* err);
    friend struct BackendSteps;
    void stop_pci();

    std::vector<std::string> names_;
    std::string screenshot_;                      // the final screenshot's path, or empty
    const FrontendFactory* frontends_ = nullptr;  // with a screenshot: what writes it
    bool screenshot_failed_ = false;
    std::unique_ptr<Frontend> frontend_;
    std::unique_ptr<MachineFile> file_;
    std::unique_ptr<SimPciMachine> sim_;
    std::unique_ptr<PciBios> pci_;
    std::unique_ptr<PortDevice> ports_;
};

// Starts the machine and one backend for each part it needs. Null with one
// line in *err when a part has no backend that can start; nothing the
// program could see has started then.
std::unique_ptr<HostRun> host_machine_start(const HostMachine& m, std::string* err);

}  // namespace platform
