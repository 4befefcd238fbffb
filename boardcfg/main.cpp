// boardcfg on the host: the boards come from a machine description file
// (--sim) or from the host's own PCI bus and I/O ports.
#include <sys/stat.h>

#include <cerrno>
#include <csignal>
#include <cstdio>
#include <cstring>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "boardcfg/boardcfg.h"
#include "boardcfg/eeprom.h"
#include "platform/backends/backends.h"
#include "platform/cli/cli.h"
#include "platform/console/console.h"
#include "platform/pci/host_factory.h"
#include "platform/ports/ports.h"
#include "platform/run/program.h"
#include "platform/run/stop_signals.h"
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
bool close_trace(std::FILE* trace, const std::string& name, int stdout_error) {
    int error = platform::port_trace_error();
    // On standard output the program's own lines may have met the error
    // first; the trace then only sees the stream's error flag.
    if (trace == stdout && stdout_error != 0) error = stdout_error;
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
int run_traced(platform::HostConsole& console, const std::string& trace_file, const std::function<bool()>& save) {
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
    int status = boardcfg_run(console, save);
    if (trace && !close_trace(trace, trace_file, console.write_error())) status = 2;
    return status;
}

constexpr char kHelp[] =
    "Lists the boards on the PCI bus with the memory setting held in each one's\n"
    "EEPROM, then offers a menu and reads one key:\n"
    "  1  set every listed board to \"above 1MB\"\n"
    "  2  set every listed board to \"under 1MB\" (for using the DOS driver only)\n"
    "  3  or any other key, or the end of the input: leave, nothing changed\n"
    "  Ctrl+C  leave, nothing changed (status 130)\n"
    "A new setting takes effect once the PC is switched off and on again.\n"
    "\n"
    "On the real boards (no --sim) the program needs root and a kernel that\n"
    "grants access to the I/O ports. A stop signal (Ctrl+C, SIGTERM, SIGHUP)\n"
    "during a rewrite is taken between two boards; a closed output (a pager\n"
    "quit early) does not stop it.\n"
    "\n"
    "Exit status: 0 done or nothing changed, 1 a rewrite failed on some board\n"
    "(listed), 2 a usage error or a problem on the host (no port access, a bad\n"
    "or unwritable machine file, a trace or output that cannot be written),\n"
    "129, 130, 143 stopped by SIGHUP, SIGINT (Ctrl+C) or SIGTERM.\n";

// An empty name would quietly mean "no file": for --sim that is the host's
// real boards.
std::string not_empty(const std::string& name) { return name.empty() ? "the file name is empty" : ""; }

}  // namespace

int main(int argc, char** argv) {
    platform::set_program_name(PROGRAM_NAME);
    CLI::App app{"Lists the boards and rewrites their EEPROM memory setting.", PROGRAM_NAME};
    app.footer(kHelp);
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

    // Over a file size limit, or into a pipe nobody reads any more, a write
    // must fail and be reported; the signal would end the program in the
    // middle of a rewrite.
    std::signal(SIGXFSZ, SIG_IGN);
    std::signal(SIGPIPE, SIG_IGN);
    // Ctrl+C and the other stop signals are taken at the menu or between two
    // boards (boardcfg/boardcfg.h).
    platform::stop_signals_catch();

    // Opening the trace empties it: it must not be one of the files read.
    if (!trace_file.empty()) {
        const struct {
            const std::string& path;
            const char* what;
        } inputs[] = {{sim_file, "the machine file"}, {dump_file, "the PCI dump"}};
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
    machine.host_pci = &platform::host_pci_factory();
    machine.pci_dump = dump_file;
    std::string error;
    const std::unique_ptr<platform::HostRun> run = platform::host_machine_start(machine, &error);
    if (!run) {
        std::fprintf(stderr, PROGRAM_NAME ": %s\n", error.c_str());
        return 2;
    }
    platform::HostConsole console;
    // Saved whenever boards were written, even after a trace error: the file
    // must match the boards.
    bool save_ok = false;
    const auto save = [&] {
        save_ok = run->save_boards(&error);
        if (save_ok) return true;
        std::fprintf(stderr, PROGRAM_NAME ": %s\n", error.c_str());
        return false;
    };
    int status = run_traced(console, trace_file, save);
    run->end(false, &error);
    // Standard output closed (a pager quit): what the user did not see is
    // told on stderr.
    if (std::fflush(stdout) != 0 && console.write_error() == 0) console.note_write_error(errno);
    if (const int err = console.write_error()) {
        std::string what =
            "the report could not be written to standard output (" + std::string(std::strerror(err)) + ")";
        if (update_board_count > 0)
            what += ": " + std::to_string(update_board_count) + " boards were rewritten, " +
                    std::to_string(update_failure_count) + " of them failed" +
                    (save_ok ? ", the machine file saved" : "");
        platform::program_message(what);
        if (status < 2) status = 2;
    }
    if (status >= 128) {
        const int sig = platform::stop_signal() ? platform::stop_signal() : SIGINT;
        platform::program_message(std::string("stopped by ") + platform::stop_signal_name(sig) +
                                  (update_board_count > 0 ? " between two boards" : "; no board was changed"));
    }
    return status;
}
