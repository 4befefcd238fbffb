#include "platform/backends/backends.h"

#include <cstdio>
#include <memory>

#include "platform/clock.h"
#include "platform/hostfile/read_file.h"
#include "platform/input/keyboard.h"
#include "platform/input/mouse_driver.h"
#include "platform/run/machine_exit.h"
#include "platform/run/program.h"
#include "platform/video/video.h"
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
    // machine starts and set its clock; the others after, and put what they
    // start in the run.
    bool (*start)(const HostMachine&, MachineConfig* cfg, HostRun* run, std::string* why);
};

bool headless(const HostMachine& m) { return m.screen && m.screen->headless; }
bool windowed(const HostMachine& m) { return m.screen && !m.screen->headless; }
bool always(const HostMachine&) { return true; }
bool start_virtual_clock(const HostMachine&, MachineConfig* cfg, HostRun*, std::string*) {
    cfg->clock = ClockKind::virtual_clock;
    return true;
}

bool start_host_clock(const HostMachine&, MachineConfig* cfg, HostRun*, std::string*) {
    cfg->clock = ClockKind::host;
    return true;
}

}  // namespace

// The start steps that put what they start in the run.
struct BackendSteps {
    static bool start_headless(const HostMachine& m, MachineConfig*, HostRun* run, std::string* why);
    static bool start_window(const HostMachine& m, MachineConfig*, HostRun* run, std::string* why);
    static bool start_simulated_pci(const HostMachine& m, MachineConfig*, HostRun* run, std::string* why);
    static bool start_sysfs_pci(const HostMachine& m, MachineConfig*, HostRun* run, std::string* why);
    static bool start_ports_pci(const HostMachine& m, MachineConfig*, HostRun* run, std::string* why);
};

// A program with a screen that handed in no frontends was built wrong.
static bool no_frontends(const HostMachine& m, std::string* why) {
    if (m.frontends) return false;
    *why = "this program was built without its frontends";
    return true;
}

// The key script is read and checked before anything runs.
bool BackendSteps::start_headless(const HostMachine& m, MachineConfig*, HostRun* run, std::string* why) {
    if (no_frontends(m, why)) return false;
    // host_options_from has read it; options made another way name only the file.
    std::string text = m.screen->key_script;
    if (text.empty() && !m.screen->keys.empty() && !read_key_script(m.screen->keys, &text, why)) {
        *why = "cannot read key script " + m.screen->keys + ": " + *why;
        return false;
    }
    std::vector<ScriptAction> script;
    std::string problem;
    if (!parse_key_script(text, &script, &problem)) {
        *why = m.screen->keys + ": " + problem;
        return false;
    }
    run->frontend_ = m.frontends->headless(std::move(script));
    return true;
}

// Never a window nobody can see, waiting for a key nobody can press.
bool BackendSteps::start_window(const HostMachine& m, MachineConfig*, HostRun* run, std::string* why) {
    if (no_frontends(m, why)) return false;
    std::string missing;
    if (!m.frontends->display_usable(&missing)) {
        *why = missing + ": use --headless";
        return false;
    }
    run->frontend_ = m.frontends->window(m.screen->scale);
    return true;
}

// A file the user may only read is still a machine to look at; whether it
// can take new settings is asked before a rewrite (boards_writable).
bool BackendSteps::start_simulated_pci(const HostMachine& m, MachineConfig*, HostRun* run, std::string* why) {
    auto file = std::make_unique<MachineFile>();
    if (!file->load(m.machine_file, why)) return false;
    run->sim_ = std::make_unique<SimPciMachine>(file->spec());
    run->sim_->install();
    run->file_ = std::move(file);
    return true;
}

// Every board checked and its file opened before any is touched; the bus
// answers from the same tree.
bool BackendSteps::start_sysfs_pci(const HostMachine& m, MachineConfig*, HostRun* run, std::string* why) {
    if (!m.host_pci->sysfs(m.sysfs_root, m.boards, &run->pci_, &run->ports_, why)) return false;
    pcibios_install(run->pci_.get());
    port_attach(0, 0xFFFF, run->ports_.get());
    return true;
}

bool BackendSteps::start_ports_pci(const HostMachine& m, MachineConfig*, HostRun* run, std::string* why) {
    if (!m.host_pci->port_access(why)) {
        *why += "; run as root on a PC whose kernel allows port access, or leave --io ports out";
        return false;
    }
    run->pci_ = m.host_pci->bus(m.pci_dump);
    run->ports_ = m.host_pci->ports();
    pcibios_install(run->pci_.get());
    port_attach(0, 0xFFFF, run->ports_.get());
    return true;
}

namespace {

// Within a part the first backend the program wants is started, and when it
// cannot start the run stops there rather than fall back on the next: a
// missing display must not turn into a run nobody sees, nor a bad machine
// file into a run on the host's real boards.
const Backend kBackends[] = {
    // A headless run follows its key script: it takes no wall time.
    {"clock-virtual", Part::clock, headless, start_virtual_clock},
    {"clock-host", Part::clock, always, start_host_clock},
    {"headless", Part::frontend, headless, BackendSteps::start_headless},
    {"window", Part::frontend, windowed, BackendSteps::start_window},
    // A named machine file always wins: a typo must not reach real boards.
    {"pci-simulated", Part::pci, [](const HostMachine& m) { return !m.machine_file.empty(); },
     BackendSteps::start_simulated_pci},
    {"pci-sysfs", Part::pci,
     [](const HostMachine& m) { return m.host_pci && m.machine_file.empty() && m.host_io == HostIo::sysfs; },
     BackendSteps::start_sysfs_pci},
    {"pci-ports", Part::pci,
     [](const HostMachine& m) { return m.host_pci && m.machine_file.empty() && m.host_io == HostIo::ports; },
     BackendSteps::start_ports_pci},
};

}  // namespace

std::unique_ptr<HostRun> host_machine_start(const HostMachine& m, std::string* err) {
    auto run = std::make_unique<HostRun>();
    MachineConfig cfg = m.machine;
    for (const Part part : {Part::clock, Part::frontend, Part::pci}) {
        if (part == Part::frontend) machine_start(cfg);
        for (const Backend& b : kBackends) {
            if (b.part != part || !b.wanted(m)) continue;
            if (!b.start(m, &cfg, run.get(), err)) return nullptr;
            run->names_.push_back(b.name);
            break;
        }
    }
    if (m.screen && m.frontends) {
        run->screenshot_ = m.screen->screenshot;
        run->frontends_ = m.frontends;
    }
    return run;
}

HostRun::HostRun() = default;

HostRun::~HostRun() {
    if (frontend_) frontend_->close();
    stop_pci();
}

bool HostRun::frontend_start(const std::string& title, std::string* err) {
    keyboard_install();
    mouse_driver_install(true);
    screenshot_failed_ = false;
    if (!screenshot_.empty()) {
        at_machine_exit([this] {
            std::string why;
            if (frontends_->write_png(screenshot_, last_graphics_picture(), &why)) return;
            program_message("screenshot: " + why);
            screenshot_failed_ = true;
        });
    }
    if (!frontend_) return true;
    if (!frontend_->open(title, err)) return false;
    at_machine_exit([this] { frontend_->close(); });
    return true;
}

bool HostRun::frontend_end() {
    machine_exit_hooks_run();
    return !screenshot_failed_;
}

void HostRun::stop_pci() {
    if (!sim_ && !pci_) return;
    port_reset();
    pcibios_install(nullptr);
    sim_.reset();
    file_.reset();
    pci_.reset();
    ports_.reset();
}

bool HostRun::boards_writable(std::string* err) const { return !file_ || file_->check_writable(err); }

bool HostRun::save_boards(std::string* err) { return !(file_ && sim_) || file_->save_eeproms(*sim_, err); }

bool HostRun::end(bool save_boards, std::string* err) {
    bool ok = true;
    if (save_boards && file_ && sim_) ok = file_->save_eeproms(*sim_, err);
    stop_pci();
    return ok;
}

}  // namespace platform
