#include "platform/backends/backends.h"

#include <memory>

#include "platform/clock.h"
#include "platform/pci/host_pci.h"
#include "platform/pci/machine_file.h"
#include "platform/ports/ports.h"

namespace platform {
namespace {

enum class Part { clock, frontend, pci };

struct Backend {
    const char* name;
    Part part;
    bool (*wanted)(const HostMachine&);
    // False with the reason in *why. The clock's backends run before the
    // machine starts and set its clock; the others after.
    bool (*start)(const HostMachine&, MachineConfig* cfg, std::string* why);
};

struct Running {
    std::vector<std::string> names;
    std::unique_ptr<MachineFile> file;
    std::unique_ptr<SimPciMachine> sim;
    std::unique_ptr<HostPci> pci;
    std::unique_ptr<HostPorts> ports;
};
Running g_run;

bool headless(const HostMachine& m) { return m.screen && m.screen->headless; }
bool windowed(const HostMachine& m) { return m.screen && !m.screen->headless; }
bool always(const HostMachine&) { return true; }
bool nothing_to_start(const HostMachine&, MachineConfig*, std::string*) { return true; }

bool start_virtual_clock(const HostMachine&, MachineConfig* cfg, std::string*) {
    cfg->clock = ClockKind::virtual_clock;
    return true;
}

bool start_host_clock(const HostMachine&, MachineConfig* cfg, std::string*) {
    cfg->clock = ClockKind::host;
    return true;
}

// Never a window nobody can see, waiting for a key nobody can press.
bool detect_window(const HostMachine&, MachineConfig*, std::string* why) {
    std::string missing;
    if (display_usable(&missing)) return true;
    *why = "no display: use --headless";
    return false;
}

// The run writes the file back after changing boards: a file that cannot
// take the new settings is refused before any board is touched.
bool start_simulated_pci(const HostMachine& m, MachineConfig*, std::string* why) {
    auto file = std::make_unique<MachineFile>();
    if (!file->load(m.machine_file, why)) return false;
    if (!file->check_writable(why)) {
        *why += "; nothing was changed";
        return false;
    }
    g_run.sim = std::make_unique<SimPciMachine>(file->spec());
    g_run.sim->install();
    g_run.file = std::move(file);
    return true;
}

bool start_host_pci(const HostMachine& m, MachineConfig*, std::string* why) {
    if (!host_port_access(why)) {
        *why += "; run as root on a PC whose kernel allows port access, or use --sim FILE";
        return false;
    }
    g_run.pci = std::make_unique<HostPci>(m.pci_dump);
    g_run.ports = std::make_unique<HostPorts>();
    pcibios_install(g_run.pci.get());
    port_attach(0, 0xFFFF, g_run.ports.get());
    return true;
}

void stop_pci() {
    port_reset();
    pcibios_install(nullptr);
    g_run.sim.reset();
    g_run.file.reset();
    g_run.pci.reset();
    g_run.ports.reset();
}

// Within a part the first backend the program wants is started, and when it
// cannot start the run stops there rather than fall back on the next: a
// missing display must not turn into a run nobody sees, nor a bad machine
// file into a run on the host's real boards.
const Backend kBackends[] = {
    // A headless run follows its key script: it takes no wall time.
    {"clock-virtual", Part::clock, headless, start_virtual_clock},
    {"clock-host", Part::clock, always, start_host_clock},
    {"headless", Part::frontend, headless, nothing_to_start},
    {"window", Part::frontend, windowed, detect_window},
    // A named machine file always wins: a typo must not reach real boards.
    {"pci-simulated", Part::pci, [](const HostMachine& m) { return !m.machine_file.empty(); }, start_simulated_pci},
    {"pci-host", Part::pci, [](const HostMachine& m) { return m.host_pci && m.machine_file.empty(); },
     start_host_pci},
};

}  // namespace

bool host_machine_start(const HostMachine& m, std::string* err) {
    stop_pci();
    g_run.names.clear();
    MachineConfig cfg = m.machine;
    for (const Part part : {Part::clock, Part::frontend, Part::pci}) {
        if (part == Part::frontend) machine_start(cfg);
        for (const Backend& b : kBackends) {
            if (b.part != part || !b.wanted(m)) continue;
            if (!b.start(m, &cfg, err)) {
                stop_pci();
                return false;
            }
            g_run.names.push_back(b.name);
            break;
        }
    }
    return true;
}

const std::vector<std::string>& host_backends() { return g_run.names; }

SimPciMachine* simulated_boards() { return g_run.sim.get(); }

bool host_machine_end(bool save_boards, std::string* err) {
    bool ok = true;
    if (save_boards && g_run.file && g_run.sim) ok = g_run.file->save_eeproms(*g_run.sim, err);
    stop_pci();
    return ok;
}

}  // namespace platform
