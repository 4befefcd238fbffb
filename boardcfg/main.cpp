// boardcfg on the host: the boards come from a machine description file
// (--sim) or from the host's own PCI bus, each board reached through its
// own sysfs files (--io sysfs, the default) or through all the host's I/O
// ports (--io ports).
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
#include "boardcfg/cards.h"
#include "boardcfg/eeprom.h"
#include "platform/backends/backends.h"
#include "platform/cli/cli.h"
#include "platform/hostfile/same_file.h"
#include "platform/console/console.h"
#include "platform/pci/host_factory.h"
#include "platform/ports/ports.h"
#include "platform/run/program.h"
#include "platform/run/stop_signals.h"
#include "version.h"

namespace {

using platform::same_file;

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
int run_traced(platform::HostConsole& console, const std::string& trace_file, const BoardcfgRun& what) {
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
    int status = boardcfg_run(console, what);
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
    "--list, --json, --dump and --set do one thing with no menu, for scripts.\n"
    "\n"
    "On the real boards (no --sim) each board is reached through its own files\n"
    "in /sys/bus/pci (config, resourceN): the package's udev rule lets the\n"
    "group driverdisk use them (sudo adduser $USER driverdisk, then log in\n"
    "again). --io ports uses the I/O ports instead, which needs root and a\n"
    "kernel that grants port access. A stop signal (Ctrl+C, SIGTERM, SIGHUP)\n"
    "during a rewrite is taken between two boards; a closed output (a pager\n"
    "quit early) does not stop it.\n"
    "\n"
    "Exit status: 0 done or nothing changed, 1 a rewrite failed on some board\n"
    "(listed), 2 a usage error or a problem on the host (a board's files out of\n"
    "reach, no port access, a bad or read-only machine file for a rewrite, a\n"
    "trace or output that cannot be written), 129, 130, 143 stopped by SIGHUP,\n"
    "SIGINT (Ctrl+C) or SIGTERM.\n";

// An empty name would quietly mean "no file": for --sim that is the host's
// real boards.
std::string not_empty(const std::string& name) { return name.empty() ? "the file name is empty" : ""; }

std::string io_word(const std::string& word) {
    return word == "sysfs" || word == "ports" ? "" : "must be sysfs or ports";
}
std::string set_word(const std::string& word) {
    return word == "above" || word == "under" ? "" : "must be above or under";
}

// What the package's udev rule and the boards are: the files of these
// devices, and no others, are opened on the sysfs route.
platform::BoardIo board_io() {
    platform::BoardIo io;
    io.vendor_id = BOARD_VENDOR_ID;
    for (int row = 0; row < CARD_TYPE_COUNT; ++row) io.device_ids.push_back(card_type_device_id(row));
    io.io_bar_register = IO_BAR_REGISTER;
    io.port_offset = EEPROM_PORT_OFFSET;
    io.access_group = "driverdisk";
    return io;
}

}  // namespace

int main(int argc, char** argv) {
    platform::set_program_name(PROGRAM_NAME);
    CLI::App app{"Lists the boards and rewrites their EEPROM memory setting.", PROGRAM_NAME};
    app.footer(kHelp);
    // The option lines fit in 80 columns.
    app.get_formatter()->column_width(21);
    std::string sim_file, trace_file, dump_file, io = "sysfs", sysfs_root, set;
    bool list = false, json = false, dump = false;
    std::vector<std::string> ignored;
    CLI::Option* sim_opt = app.add_option("--sim", sim_file, "use the simulated boards of this JSON machine file")
                               ->type_name("FILE")
                               ->check(not_empty);
    CLI::Option* io_opt = app.add_option("--io", io, "reach the host's boards through sysfs (default) or ports")
                              ->type_name("sysfs|ports")
                              ->check(io_word);
    CLI::Option* sysfs_opt = app.add_option("--sysfs", sysfs_root, "the sysfs PCI tree to use instead of /sys/bus/pci")
                                 ->type_name("DIR")
                                 ->check(not_empty);
    CLI::Option* list_opt = app.add_flag("--list", list, "list the boards and leave (no menu)");
    CLI::Option* json_opt = app.add_flag("--json", json, "list the boards as JSON and leave");
    CLI::Option* dump_opt = app.add_flag("--dump", dump, "show each board's 64 EEPROM words in hex and leave");
    CLI::Option* set_opt = app.add_option("--set", set, "set every board to above or under 1MB, no menu")
                               ->type_name("above|under")
                               ->check(set_word);
    app.add_option("--trace", trace_file, "write every port access to FILE (- for standard output)")
        ->type_name("FILE")
        ->check(not_empty);
    CLI::Option* dump_file_opt =
        app.add_option("--pci-dump", dump_file, "with --io ports: the bus from an lspci -x dump (tests)")
            ->type_name("FILE")
            ->check(not_empty);
    app.set_version_flag("--version", PROGRAM_NAME " " DRIVERDISK_VERSION);
    // The program itself takes no arguments and ignores any, but a word that
    // looks like an option is refused: a mistyped --sim must never fall
    // through to the host's real boards.
    app.add_option("ARGS", ignored)->group("");
    if (const int status = platform::cli_parse_plain(app, argc, argv); status >= 0) return status;
    // One action at a time; the options of one route to the boards only.
    const CLI::Option* const actions[] = {list_opt, json_opt, dump_opt, set_opt};
    std::string given;
    for (const CLI::Option* a : actions) {
        if (!*a) continue;
        if (!given.empty())
            return platform::cli_usage_error(PROGRAM_NAME,
                                             given + " and " + a->get_name() + " cannot be given together");
        given = a->get_name();
    }
    for (const CLI::Option* route : {io_opt, sysfs_opt})
        if (*sim_opt && *route)
            return platform::cli_usage_error(PROGRAM_NAME,
                                             "--sim and " + route->get_name() + " cannot be given together");
    // --pci-dump stands in for the bus of the ports route.
    if (*dump_file_opt && !*io_opt) io = "ports";
    if (io == "ports" && *sysfs_opt) return platform::cli_usage_error(PROGRAM_NAME, "--sysfs goes with --io sysfs");
    if (io == "sysfs" && *dump_file_opt)
        return platform::cli_usage_error(PROGRAM_NAME, "--pci-dump goes with --io ports");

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
    machine.host_io = io == "ports" ? platform::HostIo::ports : platform::HostIo::sysfs;
    if (!sysfs_root.empty()) machine.sysfs_root = sysfs_root;
    machine.boards = board_io();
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
    BoardcfgRun what;
    what.action = list       ? BoardcfgAction::list
                  : json     ? BoardcfgAction::json
                  : dump     ? BoardcfgAction::dump
                  : *set_opt ? BoardcfgAction::set
                             : BoardcfgAction::menu;
    what.setting = set == "under" ? MEM_UNDER_1MB : MEM_ABOVE_1MB;
    what.save_boards = save;
    // A machine file the user may only read is still shown; a rewrite of
    // it is refused before any board is touched.
    what.may_rewrite = [&] {
        if (run->boards_writable(&error)) return true;
        platform::program_message(error + "; copy it first: cp " + sim_file + " ~/boards.json");
        return false;
    };
    int status = run_traced(console, trace_file, what);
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
