// boardcfg on the host: the boards come from a machine description file
// (--sim) or from the host's own PCI bus and I/O ports.
#include <cstdio>
#include <cstring>
#include <memory>
#include <string>

#include <CLI/CLI.hpp>

#include "boardcfg/boardcfg.h"
#include "boardcfg/eeprom.h"
#include "platform/console/console.h"
#include "platform/pci/host_pci.h"
#include "platform/pci/machine_file.h"
#include "platform/ports/ports.h"

namespace {

struct FileCloser {
    void operator()(std::FILE* f) const { std::fclose(f); }
};

}  // namespace

int main(int argc, char** argv) {
    CLI::App app{"Lists the boards and rewrites their EEPROM memory setting."};
    std::string sim_file, trace_file, dump_file;
    app.add_option("--sim", sim_file, "run against the simulated boards of this machine description (JSON)");
    app.add_option("--trace", trace_file, "write every port access to this file");
    app.add_option("--pci-dump", dump_file, "read the host PCI bus from an lspci -x dump (for testing)");
    app.allow_extras();  // the program itself takes no arguments and ignores any
    CLI11_PARSE(app, argc, argv);

    std::unique_ptr<std::FILE, FileCloser> trace;
    if (!trace_file.empty()) {
        trace.reset(std::fopen(trace_file.c_str(), "w"));
        if (!trace) {
            std::fprintf(stderr, "boardcfg: cannot write %s: %s\n", trace_file.c_str(), std::strerror(errno));
            return 2;
        }
        platform::port_trace(trace.get());
    }

    platform::HostConsole console;
    int status;
    if (!sim_file.empty()) {
        platform::MachineFile file;
        std::string error;
        if (!file.load(sim_file, error)) {
            std::fprintf(stderr, "boardcfg: %s\n", error.c_str());
            return 2;
        }
        platform::SimPciMachine machine(file.spec());
        machine.install();
        status = boardcfg_run(console);
        if (update_board_count > 0 && !file.save_eeproms(machine, error)) {
            std::fprintf(stderr, "boardcfg: %s\n", error.c_str());
            status = 2;
        }
    } else {
        std::string error;
        if (!platform::host_port_access(error)) {
            std::fprintf(stderr, "boardcfg: %s; run as root on a PC whose kernel allows port access, or use --sim FILE\n",
                         error.c_str());
            return 2;
        }
        platform::HostPci pci(dump_file);
        platform::HostPorts ports;
        platform::pcibios_install(&pci);
        platform::port_attach(0, 0xFFFF, &ports);
        status = boardcfg_run(console);
        platform::port_reset();
        platform::pcibios_install(nullptr);
    }
    platform::port_trace(nullptr);
    return status;
}
