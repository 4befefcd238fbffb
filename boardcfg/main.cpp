// boardcfg on the host: the boards come from a machine description file
// (--sim) or from the host's own PCI bus and I/O ports.
#include <sys/stat.h>

#include <cerrno>
#include <csignal>
#include <cstdio>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "boardcfg/boardcfg.h"
#include "boardcfg/eeprom.h"
#include "platform/backends/backends.h"
#include "platform/cli/cli.h"
#include "platform/console/console.h"
#include "platform/ports/ports.h"
#include "version.h"

namespace {

// Same file on the host, whatever the spelling: links and other paths to it
// included.
bool same_file(const std::string& a, const std::string& b) {
    struct stat sa, sb;
    return ::stat(a.c_str(), &sa) == 0 && ::stat(b.c_str(), &sb) == 0 && sa.st_dev == sb.st_dev &&
           sa.st_ino == sb.st_ino;
}

// Stops tracing and closes the trace (standard output is only flushed);
// false, with the message given, when any write, the flush or the close
// failed.
bool close_trace(std::FILE* trace, const std::string& name) {
    int error = platform::port_trace_error();
    platform::port_trace(nullptr);
    if (std::fflush(trace) != 0 && error == 0) error = errno;
    if (std::ferror(trace) && error == 0) error = EIO;
    if (trace != stdout && std::fclose(trace) != 0 && error == 0) error = errno;
    if (error == 0) return true;
    std::fprintf(stderr, PROGRAM_NAME ": cannot write the trace %s: %s\n",
                 trace == stdout ? "to standard output" : name.c_str(), std::strerror(error));
    return false;
}

// The utility's run, with every port access written to trace_file when one is
// named. A trace that cannot be written makes the status 2.
int run_traced(platform::Console& console, const std::string& trace_file) {
    std::FILE* trace = nullptr;
    if (trace_file == "-") {
        trace = stdout;
        platform::port_trace(trace);
    } else if (!trace_file.empty()) {
        trace = std::fopen(trace_file.c_str(), "w");
        if (!trace) {
            std::fprintf(stderr, PROGRAM_NAME ": cannot write %s: %s\n", trace_file.c_str(), std::strerror(errno));
            return 2;
        }
        platform::port_trace(trace);
    }
    int status = boardcfg_run(console);
    if (trace && !close_trace(trace, trace_file)) status = 2;
    return status;
}

// An empty name would quietly mean "no file": for --sim that is the host's
// real boards.
std::string not_empty(const std::string& name) { return name.empty() ? "the file name is empty" : ""; }

}  // namespace

int main(int argc, char** argv) {
    CLI::App app{"Lists the boards and rewrites their EEPROM memory setting.", PROGRAM_NAME};
    std::string sim_file, trace_file, dump_file;
    std::vector<std::string> ignored;
    app.add_option("--sim", sim_file, "run against the simulated boards of this machine description (JSON)")
        ->type_name("FILE")
        ->check(not_empty);
    app.add_option("--trace", trace_file, "write every port access to this file (- for standard output)")
        ->type_name("FILE")
        ->check(not_empty);
    app.add_option("--pci-dump", dump_file, "read the host PCI bus from an lspci -x dump (for testing)")
        ->type_name("FILE")
        ->check(not_empty);
    app.set_version_flag("--version", PROGRAM_NAME " " DRIVERDISK_VERSION);
    // The program itself takes no arguments and ignores any, but a word that
    // looks like an option is refused: a mistyped --sim must never fall
    // through to the host's real boards.
    app.add_option("ARGS", ignored)->group("");
    if (const int status = platform::cli_parse(app, argc, argv); status >= 0) return status;

    // Over a file size limit a write must fail and be reported; the signal
    // would end the program in the middle of a rewrite.
    std::signal(SIGXFSZ, SIG_IGN);

    // Opening the trace empties it: it must not be one of the files read.
    if (!trace_file.empty()) {
        const struct { const std::string& path; const char* what; } inputs[] = {
            {sim_file, "the machine file"}, {dump_file, "the PCI dump"}};
        for (const auto& in : inputs) {
            if (!in.path.empty() && same_file(trace_file == "-" ? "/dev/stdout" : trace_file, in.path)) {
                std::fprintf(stderr, PROGRAM_NAME ": the trace %s is %s %s; name another trace file\n",
                             trace_file == "-" ? "(standard output)" : trace_file.c_str(), in.what, in.path.c_str());
                return 2;
            }
        }
    }

    // The boards of the machine file when one is named, else the host's.
    platform::HostMachine machine;
    machine.machine_file = sim_file;
    machine.host_pci = true;
    machine.pci_dump = dump_file;
    std::string error;
    const std::unique_ptr<platform::HostRun> run = platform::host_machine_start(machine, &error);
    if (!run) {
        std::fprintf(stderr, PROGRAM_NAME ": %s\n", error.c_str());
        return 2;
    }
    platform::HostConsole console;
    int status = run_traced(console, trace_file);
    // Saved whenever boards were written, even after a trace error: the file
    // must match the boards.
    if (!run->end(update_board_count > 0, &error)) {
        std::fprintf(stderr, PROGRAM_NAME ": %s\n", error.c_str());
        status = 2;
    }
    return status;
}
