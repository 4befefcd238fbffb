// install on the host: the distribution disk is drive A: and the program
// starts as A:\INSTALL.EXE with A: current. Host options come first; what is
// left goes to the installer (a first argument starting with "h" selects the
// monochrome style).
//
//   driverdisk-install [--disk DIR|IMAGE] [--drive X=DIR|IMAGE]... [--heap BYTES]
//                      [--resident] [--run-with CMD] [--headless] [--keys FILE]
//                      [--screenshot PATH] [--video vga|ega|mono] [--scale N]
//                      [--fail-dos CALL:N:FAULT]... [--count-dos-calls] [--] [h]
//
// --fail-dos makes the Nth DOS call of a kind fail as a disk would (see
// platform/dos.h); --count-dos-calls tells at the end how many calls of each
// kind were made. Both are there to test what the user keeps when a disk fails.
#include <spawn.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cctype>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <memory>
#include <string>
#include <vector>

#include "install/install.h"
#include "install/instmsg.h"
#include "platform/backends/backends.h"
#include "platform/cli/cli.h"
#include "platform/dos.h"
#include "platform/frontend/frontend.h"
#include "platform/run/machine_exit.h"
#include "platform/machine.h"
#include "version.h"

namespace {

namespace fs = std::filesystem;

// A drive's host side: a folder or a FAT disk image, ":ro" after it for
// read-only (unless a file of that very name exists).
struct DriveSource {
    char letter = 'A';
    std::string path;
    bool read_only = false;
};

DriveSource drive_source(char letter, const std::string& value) {
    DriveSource d{letter, value, false};
    std::error_code ec;
    if (value.size() > 3 && value.ends_with(":ro") && !fs::exists(value, ec)) {
        d.path = value.substr(0, value.size() - 3);
        d.read_only = true;
    }
    return d;
}

bool map_drive(const DriveSource& d, std::string* err) {
    platform::DriveOptions options;
    options.write_protected = d.read_only;
    return platform::dos_map_drive(d.letter, d.path, err, options);
}

// The bundled demo disk. The program in the build tree runs the build's disk;
// an installed one runs PREFIX/share/driverdisk/demo-disk (from PREFIX/bin),
// read-only as a system file should be, and names that folder when it is
// missing rather than taking a build tree's disk that may be anybody's.
std::string default_disk() {
    std::error_code ec;
    const fs::path exe = fs::read_symlink("/proc/self/exe", ec);
    if (ec || fs::equivalent(exe.parent_path(), BUILD_PROGRAM_DIR, ec)) return DEMO_DISK_DIR;
    return (exe.parent_path().parent_path() / "share" / "driverdisk" / "demo-disk").string() + ":ro";
}

struct Options {
    std::string disk = default_disk();
    std::vector<DriveSource> drives;
    uint32_t heap = platform::kDefaultFarHeap;
    bool resident = false;
    std::string run_with;
    std::vector<std::string> faults;
    bool count_calls = false;
};

constexpr char kUsage[] =
    "usage: " PROGRAM_NAME " [--disk DIR|IMAGE] [--drive X=DIR|IMAGE]... [--heap BYTES]\n"
    "                          [--resident] [--run-with CMD] [--headless] [--keys FILE]\n"
    "                          [--screenshot PATH] [--video vga|ega|mono] [--scale N]\n"
    "                          [--fail-dos CALL:N:FAULT]... [--count-dos-calls] [--] [h]\n";

constexpr char kHelp[] =
    "Runs the driver disk's installer on a virtual PC: the disk is drive A:, the\n"
    "program starts as A:\\INSTALL.EXE and installs onto drive C:.\n"
    "\n"
    "  --disk DIR|IMAGE     the distribution disk, a folder or a FAT disk image\n"
    "                       (default: the bundled demo disk); \":ro\" after it: read-only\n"
    "  --drive X=DIR|IMAGE  map drive X: to a host folder or a FAT disk image, \":ro\" after\n"
    "                       it read-only (C: defaults to $XDG_DATA_HOME/driverdisk/C,\n"
    "                       or ~/.local/share/driverdisk/C)\n"
    "  --heap BYTES         far-heap budget, 1 to 655360\n"
    "  --resident           load the resident display system\n"
    "  --run-with CMD       start the installed SETUP.EXE with CMD (a DOS emulator)\n"
    "  --headless           no window; keys come from --keys\n"
    "  --keys FILE          key script: key names (Enter, F2, Ctrl+End, ...), single\n"
    "                       characters, \"quoted text\", shot:NAME, mouse:left, mouse:DX,DY\n"
    "  --screenshot PATH    PNG of the last graphics screen when the run ends\n"
    "  --video vga|ega|mono the display adapter\n"
    "  --scale N            window size as a whole multiple of 640x480\n"
    "  --fail-dos CALL:N:FAULT  make the Nth DOS call of a kind fail (for tests)\n"
    "  --count-dos-calls    print how many DOS calls of each kind were made\n"
    "  -h, --help           this text;  --version  the version\n"
    "  h                    (after the options, or after --) the monochrome style\n"
    "\n"
    "Exit status: 0 done, 1 no display, a disk image or the screenshot not written\n"
    "or SETUP.EXE not started, 2 bad option or disk, 3 the program restarted the\n"
    "PC, 4 the key script was used up, 5 the window was closed, 6 the program\n"
    "waited for a key nothing could type.\n";

int usage(const std::string& why) { return platform::cli_usage_error(PROGRAM_NAME, why); }

// The command line: the installer's options and the frontend's; the other
// words, and everything after "--", go to the DOS program. Returns -1 to go
// on, else the status to end with.
int parse_command_line(int argc, char** argv, Options* o, platform::HostOptions* host, std::vector<std::string>* dos) {
    CLI::App app{"", PROGRAM_NAME};
    app.set_help_flag();  // the help is ours, and wins over any error (see main)
    app.allow_extras();
    std::string disk;
    std::vector<std::string> drives, faults;
    std::string heap;
    app.add_option("--disk", disk);
    // one value per --drive (and --fail-dos): a word after it is the DOS
    // program's, such as the style "h"
    app.add_option("--drive", drives)->take_all()->allow_extra_args(false);
    app.add_option("--heap", heap);
    app.add_flag("--resident", o->resident);
    app.add_option("--run-with", o->run_with);
    app.add_option("--fail-dos", faults)->take_all()->allow_extra_args(false);
    app.add_flag("--count-dos-calls", o->count_calls);
    platform::add_host_options(app);
    app.add_option("ARGS", *dos);
    if (const int status = platform::cli_parse(app, argc, argv); status >= 0) return status;
    for (const std::string& extra : app.remaining())
        if (extra != "--") return usage("unknown option " + extra);

    std::string err;
    // An empty --disk is a mistake to report, not the bundled disk.
    if (app.count("--disk")) o->disk = disk;
    for (const std::string& v : drives) {
        if (v.size() < 3 || v[1] != '=' || !std::isalpha(static_cast<unsigned char>(v[0])))
            return usage("--drive " + v + ": use X=DIR");
        o->drives.push_back(drive_source(static_cast<char>(std::toupper(static_cast<unsigned char>(v[0]))), v.substr(2)));
    }
    if (app.count("--heap")) {
        char* end = nullptr;
        const unsigned long n = std::strtoul(heap.c_str(), &end, 10);
        if (heap.empty() || *end || n == 0 || n > 0xA0000) return usage("--heap " + heap + ": a byte count from 1 to 655360");
        o->heap = static_cast<uint32_t>(n);
    }
    for (const std::string& f : faults) {
        if (!platform::dos_parse_fault(f, &err)) return usage(err);
        o->faults.push_back(f);
    }
    if (!platform::host_options_from(app, host, &err)) return usage(err);
    return -1;
}

// Drive C: when none is given: a folder of the user's data directory.
std::string default_c_drive() {
    const char* xdg = std::getenv("XDG_DATA_HOME");
    const char* home = std::getenv("HOME");
    fs::path base = xdg && *xdg ? fs::path(xdg) : fs::path(home && *home ? home : ".") / ".local" / "share";
    fs::path c = base / "driverdisk" / "C";
    std::error_code ec;
    fs::create_directories(c, ec);
    return c.string();
}

bool host_executable(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    char head[4] = {};
    in.read(head, 4);
    return (head[0] == '#' && head[1] == '!') || std::memcmp(head, "\x7F" "ELF", 4) == 0;
}

// Starts SETUP.EXE from the target's BIN folder (the current DOS directory
// once the user said yes), without a shell.
int run_setup(const Options& o) {
    const std::string setup = platform::dos_host_path("SETUP.EXE");
    if (platform::dos_get_attributes("SETUP.EXE") != 0) {
        std::printf("SETUP.EXE was not found in the target's BIN folder.\n");
        return 1;
    }
    std::error_code ec;
    if (!fs::is_regular_file(setup, ec)) {  // inside a disk image
        std::printf("SETUP.EXE is at %s, in a disk image: run it under DOS.\n", setup.c_str());
        return 0;
    }
    std::vector<std::string> args;
    if (!o.run_with.empty()) {
        args = {o.run_with, setup};
    } else if (host_executable(setup)) {
        ::chmod(setup.c_str(), 0755);
        args = {setup};
    } else {
        std::printf("SETUP.EXE is at %s; it is a DOS program: run it under DOS.\n", setup.c_str());
        return 0;
    }
    std::fflush(stdout);
    // posix_spawn reports a program that cannot start as an error here,
    // where a forked child's exec failure would look like its exit status.
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addchdir_np(&actions, fs::path(setup).parent_path().c_str());
    std::vector<char*> argv;
    for (auto& a : args) argv.push_back(a.data());
    argv.push_back(nullptr);
    pid_t pid = 0;
    const int failed = ::posix_spawnp(&pid, argv[0], &actions, nullptr, argv.data(), environ);
    posix_spawn_file_actions_destroy(&actions);
    if (failed) {
        std::fprintf(stderr, PROGRAM_NAME ": cannot start %s: %s\n", argv[0], std::strerror(failed));
        return 1;
    }
    int status = 0;
    if (::waitpid(pid, &status, 0) < 0) return 1;
    return 0;
}

// What plainly makes the folder on A: no distribution disk, or empty: a DOS
// folder holding the installation list or the fonts. A disk that has one
// but lacks the other is left to the installer's own messages.
std::string disk_missing(const std::string& dir) {
    const auto is_file = [](const char* dos_path) { return platform::dos_get_attributes(dos_path) == 0; };
    if (platform::dos_get_attributes("A:\\DOS") != platform::kDosAttrDirectory)
        return dir + " is not a distribution disk: it has no DOS folder (with DOSINST.INF and the fonts in DOS\\BIN)";
    if (!is_file("A:\\DOS\\DOSINST.INF") && !is_file("A:\\DOS\\BIN\\8X16.FNT") &&
        !is_file("A:\\DOS\\BIN\\16X18.FNT"))
        return dir + " is not a distribution disk: its DOS folder has neither DOSINST.INF nor the fonts in DOS\\BIN";
    return "";
}

}  // namespace

int main(int argc, char** argv) {
    // Help and version win over any error in the rest of the line.
    for (int i = 1; i < argc && std::strcmp(argv[i], "--") != 0; ++i) {
        if (std::strcmp(argv[i], "--help") == 0 || std::strcmp(argv[i], "-h") == 0) {
            std::printf("%s\n%s", kUsage, kHelp);
            return 0;
        }
        if (std::strcmp(argv[i], "--version") == 0) {
            std::printf(PROGRAM_NAME " %s\n", DRIVERDISK_VERSION);
            return 0;
        }
    }
    Options o;
    platform::HostOptions host;
    std::vector<std::string> dos_args;
    if (const int status = parse_command_line(argc, argv, &o, &host, &dos_args); status >= 0) return status;
    std::string err;
    platform::HostMachine machine;
    machine.machine = platform::machine_with(host.video);
    machine.machine.far_heap = o.heap;
    if (o.resident) machine.machine.resident = platform::ResidentConfig{};
    machine.screen = host;
    const std::unique_ptr<platform::HostRun> run = platform::host_machine_start(machine, &err);
    if (!run) {
        std::fprintf(stderr, PROGRAM_NAME ": %s\n", err.c_str());
        return 1;
    }

    const DriveSource disk = drive_source('A', o.disk);
    if (!map_drive(disk, &err)) return usage("--disk: " + err);
    if (const std::string missing = disk_missing(disk.path); !missing.empty()) {
        std::fprintf(stderr, PROGRAM_NAME ": %s\n", missing.c_str());
        return 2;
    }
    bool have_c = false;
    for (const DriveSource& d : o.drives) {
        if (!map_drive(d, &err)) return usage("--drive: " + err);
        have_c = have_c || d.letter == 'C';
    }
    if (!have_c) {
        const std::string c = default_c_drive();
        if (!platform::dos_map_drive('C', c, &err)) return usage("drive C: " + err);
        std::fprintf(stderr, PROGRAM_NAME ": drive C: is %s\n", c.c_str());
    }
    platform::dos_setdrive(0);
    platform::dos_chdir("\\");
    for (const std::string& f : o.faults) platform::dos_plan_fault(f, &err);

    // Disk images take what was written at every end of the run, a restart or
    // a closed window included: what a real disk would hold by then.
    bool images_written = true;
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
    const bool screenshot_written = run->frontend_end();
    if (o.count_calls) {
        std::fprintf(stderr, "dos calls:");
        for (int c = 0; c < static_cast<int>(platform::DosCall::count); ++c) {
            const auto call = static_cast<platform::DosCall>(c);
            std::fprintf(stderr, " %s=%u", platform::dos_call_name(call), platform::dos_calls(call));
        }
        std::fprintf(stderr, "\n");
    }
    if (!images_written) return 1;
    if (!installed_into.empty()) std::fprintf(stderr, PROGRAM_NAME ": installed into %s\n", installed_into.c_str());
    // the installation is done and SETUP.EXE was asked for: a picture that
    // could not be written does not cancel it, but the status says it
    const int setup_status = go_flag ? run_setup(o) : 0;
    return screenshot_written ? setup_status : 1;
}
