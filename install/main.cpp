// install on the host: the distribution disk is drive A: and the program
// starts as A:\INSTALL.EXE with A: current. Host options come first; what is
// left goes to the installer (a first argument starting with "h" selects the
// monochrome style).
//
//   driverdisk-install [--disk DIR|IMAGE] [--drive X=DIR|IMAGE]... [--heap BYTES]
//                      [--resident] [--run-with CMD] [--headless] [--keys FILE]
//                      [--screenshot PATH] [--video vga|ega|mono] [--scale N]
//                      [--target PATH] [--overwrite] [--run-setup|--no-setup] [--log FILE]
//                      [--fail-dos CALL:N:FAULT]... [--count-dos-calls] [--] [h]
//
// --target makes the run unattended: the form is filled in and started at
// once, the questions take the answers given (--overwrite, --run-setup or
// --no-setup), and a message box that would wait for a key ends the run.
// --log writes a line per file and the outcome as the run goes.
//
// --fail-dos makes the Nth DOS call of a kind fail as a disk would (see
// platform/dos/dos.h); --count-dos-calls tells at the end how many calls of each
// kind were made. Both are there to test what the user keeps when a disk fails.
//
// SETUP.EXE, started after the user's Y, is a program from the disk: it runs
// only under a DOS emulator (dosbox, or the one --run-with names), never as
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "install/host/drives.h"
#include "install/host/emulator.h"
#include "install/host/options.h"
#include "install/host/target.h"
#include "install/install.h"
#include "install/instmsg.h"
#include "platform/backends/backends.h"
#include "platform/dos/dos.h"
#include "platform/frontend/frontend.h"
#include "platform/machine.h"
#include "platform/run/machine_exit.h"
#include "platform/run/program.h"
#include "platform/run/stop_signals.h"

using namespace install_host;
namespace fs = std::filesystem;

namespace {

// Closes the log and says once, on stderr, when it could not be written
// (a full disk, a file that takes no writes such as /proc/version): the
// run's record is lost, which an unattended run must not pass over. True
// when the log (if any) holds every line.
bool log_written(const std::string& path) {
    static bool told = false;
    if (install_log) {
        errno = 0;
        if (std::fclose(install_log) != 0 && !install_log_error) install_log_error = errno ? errno : EIO;
        install_log = nullptr;
    }
    if (!install_log_error) return true;
    if (!told)
        std::fprintf(stderr, PROGRAM_NAME ": --log %s: cannot write: %s\n", path.c_str(),
                     std::strerror(install_log_error));
    told = true;
    return false;
}

}  // namespace

int main(int argc, char** argv) {
    platform::set_program_name(PROGRAM_NAME);
    if (const int status = install_host::help_or_version(argc, argv); status >= 0) return status;
    // A stop signal ends the run at the program's next look at the keyboard
    // (platform/input/keyboard.h), with the copy under way removed and the
    // disk images written.
    platform::stop_signals_catch();
    Options o;
    platform::HostOptions host;
    std::vector<std::string> dos_args;
    if (const int status = parse_command_line(argc, argv, &o, &host, &dos_args); status >= 0) return status;
    if (const std::string why = output_clash(o, host); !why.empty()) return usage(why);
    if (unattended()) {
        // Checked before anything is made or written: the window would show
        // only "Directory error!" for it.
        std::string mapped = "AC", c_folder;
        for (const DriveSource& d : o.drives) {
            mapped += d.letter;
            if (d.letter == 'C') c_folder = d.path;
        }
        if (fs::path c; c_folder.empty() && default_c_folder(&c)) c_folder = c.string();
        if (const std::string why = target_refusal(preset.target, mapped, c_folder); !why.empty())
            return usage("--target " + preset.target + ": " + why);
    }
    if (!o.log.empty()) {
        install_log = std::fopen(o.log.c_str(), "w");
        if (!install_log) return usage("--log " + o.log + ": " + std::strerror(errno));
    }
    std::string err;
    platform::HostMachine machine;
    machine.machine = platform::machine_with(host.video);
    machine.machine.far_heap = o.heap;
    if (o.resident) machine.machine.resident = platform::ResidentConfig{};
    machine.screen = host;
    machine.frontends = &platform::frontend_factory();
    const std::unique_ptr<platform::HostRun> run = platform::host_machine_start(machine, &err);
    if (!run) {
        std::fprintf(stderr, PROGRAM_NAME ": %s\n", err.c_str());
        return 1;
    }

    const DriveSource disk = drive_source('A', o.disk);
    if (!map_drive(disk, &err)) return refuse("--disk: " + err);
    std::map<char, std::string> drive_paths{{'A', disk.path}};
    if (const std::string missing = disk_missing(disk.path); !missing.empty()) {
        std::fprintf(stderr, PROGRAM_NAME ": %s\n", missing.c_str());
        return 2;
    }
    // Headless, nothing would ever type: the run would end at the first key
    // it waits for.
    if (host.headless && host.keys.empty() && preset.target.empty())
        return usage("--headless needs --keys FILE or --target PATH");
    bool have_c = false;
    for (const DriveSource& d : o.drives) {
        if (!map_drive(d, &err)) return refuse("--drive: " + err);
        drive_paths[d.letter] = d.path;
        have_c = have_c || d.letter == 'C';
    }
    // Made now for the drive to be mapped, and taken away again at the end
    // when nothing went into it.
    std::vector<fs::path> made;
    if (!have_c) {
        std::string c;
        if (!default_c_drive(&c, &made, &err)) {
            remove_unused(made);
            std::fprintf(stderr, PROGRAM_NAME ": %s\n", err.c_str());
            return 2;
        }
        if (!platform::dos_map_drive('C', c, &err)) {
            remove_unused(made);
            return refuse("drive C: " + err);
        }
        drive_paths['C'] = c;
        std::fprintf(stderr, PROGRAM_NAME ": drive C: is %s\n", c.c_str());
    }
    platform::dos_setdrive(0);
    platform::dos_chdir("\\");
    for (const std::string& f : o.faults) platform::dos_plan_fault(f, &err);

    // Disk images take what was written at every end of the run, a restart or
    // a closed window included: what a real disk would hold by then.
    bool images_written = true;
    // A run ended from below (a restart, the key script used up, the window
    // closed) still says so in the log; this hook runs last.
    // At a machine exit, that is; the end below writes more lines first.
    bool ending = false;
    platform::at_machine_exit([&o, &ending] {
        if (!ending) log_written(o.log);
    });
    platform::at_machine_exit([] {
        if (!install_log_outcome) log_line("outcome\tended before completion");
    });
    platform::at_machine_exit([&made] { remove_unused(made); });
    platform::at_machine_exit([&images_written] {
        std::string why;
        if (!platform::dos_sync(&why)) {
            std::fprintf(stderr, PROGRAM_NAME ": %s\n", why.c_str());
            images_written = false;
        }
    });
    if (!run->frontend_start(PROGRAM_NAME " - " + disk.path, &err)) {
        std::fprintf(stderr, PROGRAM_NAME ": %s\n", err.c_str());
        return 1;
    }
    std::vector<char*> args{const_cast<char*>("A:\\INSTALL.EXE")};
    for (std::string& a : dos_args) args.push_back(a.data());
    args.push_back(nullptr);
    install_main(static_cast<int>(args.size()) - 1, args.data());
    // A signal after the program's last look at the keyboard: the
    // installation is complete, but what was asked for after it is not done.
    if (const int sig = platform::stop_signal())
        platform::machine_exit(
            platform::stop_signal_status(sig),
            std::string("stopped by ") + platform::stop_signal_name(sig) + "; the program ends here");
    install_log_outcome = true;  // told below, once the images are written
    ending = true;
    const bool screenshot_written = run->frontend_end();
    if (o.count_calls) {
        std::fprintf(stderr, "dos calls:");
        for (int c = 0; c < static_cast<int>(platform::DosCall::count); ++c) {
            const auto call = static_cast<platform::DosCall>(c);
            std::fprintf(stderr, " %s=%u", platform::dos_call_name(call), platform::dos_calls(call));
        }
        std::fprintf(stderr, "\n");
    }
    if (!commit_error.empty()) std::fprintf(stderr, PROGRAM_NAME ": %s\n", commit_error.c_str());
    if (!images_written || !commit_error.empty()) {
        log_line("outcome\tnot installed\ta disk image could not be written");
        log_written(o.log);
        return 1;
    }
    // Every way an unattended run can end without installing has its own
    // status and message before this; should one slip through, it is still
    // not a success.
    if (unattended() && installed_into.empty()) {
        log_line("outcome\tnot installed");
        log_written(o.log);
        std::fprintf(stderr, PROGRAM_NAME ": nothing was installed\n");
        return kExitNothingToInstall;
    }
    log_line(installed_into.empty() ? "outcome\tnot installed" : "outcome\tinstalled\t" + installed_into);
    if (!installed_into.empty()) std::fprintf(stderr, PROGRAM_NAME ": installed into %s\n", installed_into.c_str());
    // the installation is done and SETUP.EXE was asked for: a picture that
    // could not be written does not cancel it, but the status says it
    SetupOutcome setup;
    if (go_flag) {
        setup = run_setup(o, drive_paths, host.headless);
        log_line("setup\t" + setup.log);
    }
    const int status = screenshot_written ? setup.status : 1;
    if (!log_written(o.log) && status == 0) return kExitLogNotWritten;
    return status;
}
