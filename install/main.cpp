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
// platform/dos.h); --count-dos-calls tells at the end how many calls of each
// kind were made. Both are there to test what the user keeps when a disk fails.
//
// SETUP.EXE, started after the user's Y, is a program from the disk: it runs
// only under a DOS emulator (dosbox, or the one --run-with names), never as
// a host program, whatever its bytes are.
#include <spawn.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <map>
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
#include "platform/run/program.h"
#include "platform/run/stop_signals.h"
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
    std::string emulator;  // the program --run-with names, found
    std::string log;
    std::vector<std::string> faults;
    bool count_calls = false;
};

// The program a command names, as a shell would find it: a name with a "/"
// as it is, otherwise the first match in PATH. Empty when there is no
// executable regular file of that name.
std::string find_program(const std::string& name) {
    const auto runnable = [](const std::string& path) {
        std::error_code ec;
        return fs::is_regular_file(path, ec) && ::access(path.c_str(), X_OK) == 0;
    };
    if (name.empty()) return "";
    if (name.find('/') != std::string::npos) return runnable(name) ? name : "";
    const char* path = std::getenv("PATH");
    std::string dirs = path ? path : "/usr/local/bin:/usr/bin:/bin";
    size_t from = 0;
    for (;;) {
        const size_t colon = dirs.find(':', from);
        std::string dir = dirs.substr(from, colon == std::string::npos ? std::string::npos : colon - from);
        if (dir.empty()) dir = ".";  // an empty entry is the current folder
        if (runnable(dir + "/" + name)) return dir + "/" + name;
        if (colon == std::string::npos) return "";
        from = colon + 1;
    }
}

constexpr char kUsage[] =
    "usage: " PROGRAM_NAME
    " [--disk DIR|IMAGE] [--drive X=DIR|IMAGE]... [--heap BYTES]\n"
    "                          [--resident] [--run-with CMD] [--headless] [--keys FILE]\n"
    "                          [--screenshot PATH] [--video vga|ega|mono] [--scale N]\n"
    "                          [--target PATH] [--overwrite] [--run-setup|--no-setup] [--log FILE]\n"
    "                          [--fail-dos CALL:N:FAULT]... [--count-dos-calls] [--] [h]\n";

constexpr char kHelpHead[] =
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
    "  --run-with CMD       the DOS emulator that runs the installed SETUP.EXE, given\n"
    "                       DOSBox's arguments (default: dosbox, when installed)\n";
// then the frontend's options (host_options_help), then these
constexpr char kHelpTail[] =
    "  --target PATH        install into PATH (a DOS path, as typed in the form) without\n"
    "                       waiting for keys: a message box ends the run (status 8)\n"
    "  --overwrite          reuse an existing target (else, with --target: status 7)\n"
    "  --run-setup, --no-setup  answer the last question: start SETUP.EXE or not\n"
    "                       (with --target and neither: not)\n"
    "  --log FILE           a line per file and the outcome, written as the run goes\n"
    "  --fail-dos CALL:N:FAULT  make the Nth DOS call of a kind fail (for tests)\n"
    "  --count-dos-calls    print how many DOS calls of each kind were made\n"
    "  -h, --help           this text;  --version  the version\n"
    "  h                    (after the options, or after --) the monochrome style\n"
    "\n"
    "Exit status: 0 done, 1 no display, a disk image or the screenshot not written\n"
    "or SETUP.EXE not started, 2 bad option or disk, 3 the program restarted the\n"
    "PC, 4 the key script was used up, 5 the window was closed, 6 the program\n"
    "waited for a key nothing could type, 7 --target exists and no --overwrite,\n"
    "8 a message ended a --target run; 129, 130, 143 stopped by SIGHUP, SIGINT\n"
    "or SIGTERM (the file being copied removed); once SETUP.EXE was started,\n"
    "the emulator's status.\n";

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
    std::string target;
    bool overwrite = false, run_setup = false, no_setup = false;
    app.add_option("--target", target);
    app.add_flag("--overwrite", overwrite);
    app.add_flag("--run-setup", run_setup);
    app.add_flag("--no-setup", no_setup);
    app.add_option("--log", o->log);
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
        o->drives.push_back(
            drive_source(static_cast<char>(std::toupper(static_cast<unsigned char>(v[0]))), v.substr(2)));
    }
    if (app.count("--heap")) {
        char* end = nullptr;
        const unsigned long n = std::strtoul(heap.c_str(), &end, 10);
        if (heap.empty() || *end || n == 0 || n > 0xA0000)
            return usage("--heap " + heap + ": a byte count from 1 to 655360");
        o->heap = static_cast<uint32_t>(n);
    }
    for (const std::string& f : faults) {
        if (!platform::dos_parse_fault(f, &err)) return usage(err);
        o->faults.push_back(f);
    }
    if (!platform::host_options_from(app, host, &err)) return usage(err);
    if (run_setup && no_setup) return usage("--run-setup and --no-setup: give one");
    if (app.count("--target") && (target.empty() || target.size() > INST_FIELD_LEN))
        return usage("--target " + target + ": a path of 1 to " + std::to_string(INST_FIELD_LEN) + " characters");
    preset.target = target;
    if (overwrite) preset.overwrite = 1;
    if (run_setup || no_setup) preset.run_setup = run_setup ? 1 : 0;
    if (app.count("--log") && o->log.empty()) return usage("--log needs a file name");
    // Checked before anything is installed: a slip found after the copy
    // would leave the user without the set-up they asked for.
    if (app.count("--run-with")) {
        o->emulator = find_program(o->run_with);
        if (o->emulator.empty()) return usage("--run-with " + o->run_with + ": no such program (in PATH, executable)");
    }
    return -1;
}

// Drive C: when none is given: driverdisk/C in the user's data folder,
// $XDG_DATA_HOME when it is an absolute path (a relative one is ignored, as
// the XDG rules say), else $HOME/.local/share. False when there is none.
bool default_c_folder(fs::path* c) {
    const char* xdg = std::getenv("XDG_DATA_HOME");
    const char* home = std::getenv("HOME");
    if (xdg && *xdg == '/')
        *c = fs::path(xdg) / "driverdisk" / "C";
    else if (home && *home == '/')
        *c = fs::path(home) / ".local" / "share" / "driverdisk" / "C";
    else
        return false;
    return true;
}

// Makes drive C:'s default folder. The folders it makes are added to *made,
// outermost first, so that a run that installs nothing can take them away
// again. False with the reason in *why.
bool default_c_drive(std::string* dir, std::vector<fs::path>* made, std::string* why) {
    fs::path c;
    if (!default_c_folder(&c)) {
        *why =
            "drive C: needs a folder, and HOME is not set (nor is it or XDG_DATA_HOME an absolute path); give --drive "
            "C=DIR";
        return false;
    }
    fs::path at;
    for (const fs::path& part : c) {
        at /= part;
        std::error_code ec;
        if (fs::is_directory(at, ec)) continue;
        if (fs::exists(fs::symlink_status(at, ec))) {
            *why = "cannot make drive C:'s folder: " + at.string() + " is not a folder";
            return false;
        }
        if (!fs::create_directory(at, ec) || ec) {
            *why = "cannot make drive C:'s folder " + at.string() + ": " +
                   (ec ? ec.message() : std::string(std::strerror(EEXIST)));
            return false;
        }
        made->push_back(at);
    }
    *dir = c.string();
    return true;
}

// The folders default_c_drive made, innermost first, as long as they are
// empty: nothing was installed into them.
void remove_unused(const std::vector<fs::path>& made) {
    for (auto it = made.rbegin(); it != made.rend(); ++it) {
        std::error_code ec;
        if (!fs::is_empty(*it, ec) || ec || !fs::remove(*it, ec)) return;
    }
}

// ---- The run's own files: what --screenshot and --log may not name ----

// A host file or folder the run uses, and how a message names it.
struct UsedPath {
    std::string path;
    std::string what;  // "drive C:'s disk image"
};

// A path with its folders resolved (links and ".." followed) and its last
// name kept as given: the entry a rename over it replaces.
fs::path entry_of(const fs::path& path) {
    std::error_code ec;
    const fs::path abs = fs::absolute(path, ec);
    if (ec) return path;
    const fs::path folder = fs::weakly_canonical(abs.parent_path(), ec);
    return ec ? abs : folder / abs.filename();
}

// Where an open of the path puts its bytes: its entry, and links there
// followed, a dangling one too (the open would create its target).
fs::path written_at(const fs::path& path) {
    fs::path at = entry_of(path);
    for (int hops = 0; hops < 40; ++hops) {
        std::error_code ec;
        if (!fs::is_symlink(at, ec)) break;
        const fs::path to = fs::read_symlink(at, ec);
        if (ec) break;
        at = entry_of(to.is_absolute() ? to : at.parent_path() / to);
    }
    return at;
}

// Whether inner is folder or lies below it (both resolved).
bool inside(const fs::path& inner, const fs::path& folder) {
    return std::mismatch(folder.begin(), folder.end(), inner.begin(), inner.end()).first == folder.end();
}

// Whether a folder's tree holds another name of the file st describes (a
// hard link from outside); looked for only when the file has more than one
// name and lies on the folder's device.
bool holds_inode(const fs::path& folder, const struct stat& st) {
    struct stat top {};
    if (st.st_nlink < 2 || ::stat(folder.c_str(), &top) != 0 || top.st_dev != st.st_dev) return false;
    std::error_code ec;
    for (fs::recursive_directory_iterator it(folder, fs::directory_options::skip_permission_denied, ec), end;
         !ec && it != end; it.increment(ec)) {
        struct stat e {};
        if (::lstat(it->path().c_str(), &e) == 0 && e.st_dev == st.st_dev && e.st_ino == st.st_ino) return true;
    }
    return false;
}

// Why the file the run writes at path (given with option) would overwrite
// one it uses; "" when it would not. Files are compared by what they are
// (device and inode when both exist, else where their bytes would go),
// folders by whether the file would land in them, so that a link, "..", a
// linked folder or a hard link does not get round it.
std::string clash(const std::string& option, const std::string& path, const std::vector<UsedPath>& used) {
    struct stat w {};
    const bool exists = ::stat(path.c_str(), &w) == 0;
    const fs::path entry = entry_of(path), target = written_at(path);
    for (const UsedPath& u : used) {
        struct stat us {};
        const bool u_exists = ::stat(u.path.c_str(), &us) == 0;
        std::error_code ec;
        const fs::path shown = u_exists ? fs::canonical(u.path, ec) : written_at(u.path);
        if (u_exists && S_ISDIR(us.st_mode)) {
            if (!ec && (inside(entry, shown) || inside(target, shown) || (exists && holds_inode(shown, w))))
                return option + " " + path + " lies in " + u.what + " " + shown.string() + "; name a file outside it";
        } else if (u_exists && exists ? us.st_dev == w.st_dev && us.st_ino == w.st_ino
                                      : written_at(u.path) == target || entry_of(u.path) == entry) {
            return option + " " + path + " is " + u.what + " " + shown.string() + "; name another file";
        }
    }
    return "";
}

// Why --screenshot or --log would overwrite a file the run uses (a drive's
// image, a file in a drive's folder, the key script, the other of the two);
// "" when neither would. Checked before anything is written.
std::string output_clash(const Options& o, const platform::HostOptions& host) {
    std::vector<UsedPath> used;
    const auto add_drive = [&](const DriveSource& d) {
        std::error_code ec;
        const std::string kind = fs::is_directory(d.path, ec) ? "folder" : "disk image";
        used.push_back({d.path, std::string("drive ") + d.letter + ":'s " + kind});
    };
    add_drive(drive_source('A', o.disk));
    bool have_c = false;
    for (const DriveSource& d : o.drives) {
        add_drive(d);
        have_c = have_c || d.letter == 'C';
    }
    if (fs::path c; !have_c && default_c_folder(&c)) used.push_back({c.string(), "drive C:'s folder"});
    if (!host.keys.empty()) used.push_back({host.keys, "the key script"});
    if (!host.screenshot.empty()) {
        std::vector<UsedPath> others = used;
        if (!o.log.empty()) others.push_back({o.log, "the --log file"});
        if (std::string why = clash("--screenshot", host.screenshot, others); !why.empty()) return why;
    }
    if (!o.log.empty()) return clash("--log", o.log, used);
    return "";
}

// DOSBox's command that mounts the target's drive. A folder is mounted as
// it is. DOSBox takes an image of up to 2880 KB for a floppy and anything
// larger for a hard disk, whose geometry it must be told and whose first
// partition it uses: the geometry comes from that partition's end in the
// partition table. An image without one cannot be mounted. False with the
// reason in *why.
bool mount_command(char letter, const std::string& host_path, std::string* command, std::string* why) {
    std::error_code ec;
    const std::string path = fs::absolute(host_path, ec).string();
    // DOSBox reads the path between double quotes, which it cannot hold
    if (ec || path.find('"') != std::string::npos) {
        *why = "DOSBox cannot take the path " + host_path;
        return false;
    }
    const std::string drive(1, static_cast<char>(std::tolower(static_cast<unsigned char>(letter))));
    if (fs::is_directory(path, ec)) {
        *command = "mount " + drive + " \"" + path + "\"";
        return true;
    }
    const uintmax_t size = fs::file_size(path, ec);
    if (ec) {
        *why = "cannot read " + host_path;
        return false;
    }
    if (size <= 2880 * 1024) {
        *command = "imgmount " + drive + " \"" + path + "\" -t floppy";
        return true;
    }
    uint8_t mbr[512] = {};
    std::ifstream in(path, std::ios::binary);
    const bool read = static_cast<bool>(in.read(reinterpret_cast<char*>(mbr), sizeof mbr));
    // A FAT boot sector in the first sector (a jump, then a sensible BPB) is a
    // volume without a partition table: its signature is no table's.
    const unsigned sector_size = mbr[11] | mbr[12] << 8, per_cluster = mbr[13];
    const bool boot_sector = (mbr[0] == 0xEB || mbr[0] == 0xE9) && sector_size >= 512 && sector_size <= 4096 &&
                             (sector_size & (sector_size - 1)) == 0 && per_cluster != 0 &&
                             (per_cluster & (per_cluster - 1)) == 0 && (mbr[16] == 1 || mbr[16] == 2);
    if (!read || mbr[510] != 0x55 || mbr[511] != 0xAA || boot_sector) {
        *why = host_path + " has no partition table, which DOSBox needs for a hard-disk image";
        return false;
    }
    for (int i = 0; i < 4; ++i) {
        const uint8_t* e = mbr + 446 + 16 * i;
        const uint32_t start = e[8] | e[9] << 8 | e[10] << 16 | static_cast<uint32_t>(e[11]) << 24;
        const uint32_t count = e[12] | e[13] << 8 | e[14] << 16 | static_cast<uint32_t>(e[15]) << 24;
        if (count == 0) continue;  // DOSBox takes the first entry with a size
        const uint8_t type = e[4];
        if ((type != 0x01 && type != 0x04 && type != 0x06 && type != 0x0E) || start + uint64_t{count} > size / 512) {
            *why = host_path + ": the first partition is no FAT12/16 partition inside the image";
            return false;
        }
        uint32_t heads = e[5] + 1u, sectors = e[6] & 0x3Fu;
        if (sectors == 0) heads = 16, sectors = 63;  // no CHS values: the usual translation
        const uint64_t cylinders = (size / 512 + heads * sectors - 1) / (heads * sectors);
        *command = "imgmount " + drive + " \"" + path + "\" -size 512," + std::to_string(sectors) + "," +
                   std::to_string(heads) + "," + std::to_string(cylinders);
        return true;
    }
    *why = host_path + " has no partition in its partition table";
    return false;
}

// DOSBox's settings for one run of SETUP.EXE. Given with -conf, they keep
// DOSBox from reading (or creating) the user's own configuration; the key
// map and captures stay in the same temporary folder, so nothing of the
// user's is read or written but the target's drive.
std::string emulator_config(const std::string& dir) {
    return "# driverdisk-install: settings for one run of SETUP.EXE, removed afterwards\n"
           "[sdl]\noutput=surface\nmapperfile=" +
           dir +
           "/mapper.map\n"
           "[dosbox]\ncaptures=" +
           dir +
           "/capture\nmemsize=16\n"
           "[mixer]\nnosound=true\n"
           "[midi]\nmpu401=none\nmididevice=none\n"
           "[speaker]\npcspeaker=false\n"
           "[autoexec]\n";
}

// Starts SETUP.EXE from the target's BIN folder (the current DOS directory
// once the user said yes) under a DOS emulator: never as a host program,
// whatever its bytes are. drives maps each letter to its host folder or
// image. Returns the emulator's exit status, or 1 when it did not start.
int run_setup(const Options& o, const std::map<char, std::string>& drives, bool headless) {
    const int32_t setup_attributes = platform::dos_get_attributes("SETUP.EXE");
    if (setup_attributes < 0 || (setup_attributes & platform::kDosAttrDirectory)) {
        std::printf("SETUP.EXE was not found in the target's BIN folder.\n");
        return 1;
    }
    const std::string setup = platform::dos_host_path("SETUP.EXE");
    const std::string bin = platform::dos_current_path();  // "C:\NORV\BIN"
    const char letter = bin[0];
    const auto drive = drives.find(letter);
    std::string mount, why;
    if (drive == drives.end() || !mount_command(letter, drive->second, &mount, &why)) {
        std::printf("SETUP.EXE is at %s: run it under DOS as %s\\SETUP.EXE (%s).\n", setup.c_str(), bin.c_str(),
                    why.c_str());
        return 1;
    }
    // The DOS commands: the target's drive mounted, then no more mounting
    // (secure mode: SETUP.EXE could otherwise run the emulator's own MOUNT
    // and reach any host folder), the drive, the folder, SETUP.EXE, and the
    // emulator's end once SETUP.EXE has ended.
    const std::string drive_letter(1, static_cast<char>(std::tolower(static_cast<unsigned char>(letter))));
    const std::vector<std::string> commands{
        mount, "config -securemode", drive_letter + ":", "cd " + bin.substr(2), "SETUP.EXE", "exit"};
    const std::string emulator = o.emulator.empty() ? find_program("dosbox") : o.emulator;
    if (emulator.empty()) {
        std::printf(
            "SETUP.EXE is at %s; it is a DOS program and no DOS emulator was found.\n"
            "Install dosbox, or name an emulator with --run-with; DOSBox runs it with\n  dosbox",
            setup.c_str());
        for (const std::string& c : commands) std::printf(" -c '%s'", c.c_str());
        std::printf("\n");
        return 1;
    }

    // Disk images get every change and lose our lock before the emulator
    // opens them; nothing of ours touches a drive while it runs.
    platform::dos_reset();
    std::error_code ec;
    std::string tmp = (fs::temp_directory_path(ec) / "driverdisk-setup.XXXXXX").string();
    if (ec || !::mkdtemp(tmp.data())) {
        std::fprintf(stderr, PROGRAM_NAME ": cannot make a temporary folder for the emulator's settings\n");
        return 1;
    }
    const std::string conf = tmp + "/dosbox.conf";
    {
        std::ofstream out(conf);
        out << emulator_config(tmp);
        if (!out.flush()) {
            std::fprintf(stderr, PROGRAM_NAME ": cannot write %s\n", conf.c_str());
            fs::remove_all(tmp, ec);
            return 1;
        }
    }
    std::vector<std::string> args{emulator, "-conf", conf};
    for (const std::string& c : commands) args.insert(args.end(), {"-c", c});
    std::vector<std::string> env;
    for (char** e = environ; *e; ++e) {
        // without a window SDL's dummy drivers stand in for the screen and sound
        if (headless &&
            (std::strncmp(*e, "SDL_VIDEODRIVER=", 16) == 0 || std::strncmp(*e, "SDL_AUDIODRIVER=", 16) == 0))
            continue;
        env.emplace_back(*e);
    }
    if (headless) env.insert(env.end(), {"SDL_VIDEODRIVER=dummy", "SDL_AUDIODRIVER=dummy"});
    std::vector<char*> argv, envp;
    for (auto& a : args) argv.push_back(a.data());
    argv.push_back(nullptr);
    for (auto& e : env) envp.push_back(e.data());
    envp.push_back(nullptr);

    std::fflush(stdout);
    // posix_spawn reports a program that cannot start as an error here,
    // where a forked child's exec failure would look like its exit status.
    pid_t pid = 0;
    const int failed = ::posix_spawn(&pid, argv[0], nullptr, nullptr, argv.data(), envp.data());
    int status = 0;
    // A stop signal interrupts the wait; the emulator, which got it too, is
    // waited for all the same.
    pid_t got = -1;
    if (!failed) do
            got = ::waitpid(pid, &status, 0);
        while (got < 0 && errno == EINTR);
    const bool waited = !failed && got == pid;
    fs::remove_all(tmp, ec);
    if (failed) {
        std::fprintf(stderr, PROGRAM_NAME ": cannot start %s: %s\n", argv[0], std::strerror(failed));
        return 1;
    }
    if (!waited || !WIFEXITED(status)) {
        std::fprintf(stderr, PROGRAM_NAME ": %s did not end normally\n", argv[0]);
        return 1;
    }
    return WEXITSTATUS(status);
}

// What plainly makes the folder on A: no distribution disk, or empty: a DOS
// folder holding the installation list or the fonts. A disk that has one
// but lacks the other is left to the installer's own messages.
std::string disk_missing(const std::string& dir) {
    const auto is_file = [](const char* dos_path) {
        const int32_t a = platform::dos_get_attributes(dos_path);
        return a >= 0 && !(a & platform::kDosAttrDirectory);
    };
    if (platform::dos_get_attributes("A:\\DOS") != platform::kDosAttrDirectory)
        return dir + " is not a distribution disk: it has no DOS folder (with DOSINST.INF and the fonts in DOS\\BIN)";
    if (!is_file("A:\\DOS\\DOSINST.INF") && !is_file("A:\\DOS\\BIN\\8X16.FNT") && !is_file("A:\\DOS\\BIN\\16X18.FNT"))
        return dir + " is not a distribution disk: its DOS folder has neither DOSINST.INF nor the fonts in DOS\\BIN";
    return "";
}

}  // namespace

int main(int argc, char** argv) {
    platform::set_program_name(PROGRAM_NAME);
    // Help and version win over any error in the rest of the line.
    for (int i = 1; i < argc && std::strcmp(argv[i], "--") != 0; ++i) {
        if (std::strcmp(argv[i], "--help") == 0 || std::strcmp(argv[i], "-h") == 0) {
            std::printf("%s\n%s%s%s", kUsage, kHelpHead,
                        platform::host_options_help(" (or none are needed:\n--target)").c_str(), kHelpTail);
            return 0;
        }
        if (std::strcmp(argv[i], "--version") == 0) {
            std::printf(PROGRAM_NAME " %s\n", DRIVERDISK_VERSION);
            return 0;
        }
    }
    // A stop signal ends the run at the program's next look at the keyboard
    // (platform/input/keyboard.h), with the copy under way removed and the
    // disk images written.
    platform::stop_signals_catch();
    Options o;
    platform::HostOptions host;
    std::vector<std::string> dos_args;
    if (const int status = parse_command_line(argc, argv, &o, &host, &dos_args); status >= 0) return status;
    if (const std::string why = output_clash(o, host); !why.empty()) return usage(why);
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
    if (!map_drive(disk, &err)) return usage("--disk: " + err);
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
        if (!map_drive(d, &err)) return usage("--drive: " + err);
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
            return usage("drive C: " + err);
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
        return 1;
    }
    log_line(installed_into.empty() ? "outcome\tnot installed" : "outcome\tinstalled\t" + installed_into);
    if (!installed_into.empty()) std::fprintf(stderr, PROGRAM_NAME ": installed into %s\n", installed_into.c_str());
    // the installation is done and SETUP.EXE was asked for: a picture that
    // could not be written does not cancel it, but the status says it
    const int setup_status = go_flag ? run_setup(o, drive_paths, host.headless) : 0;
    if (go_flag) log_line("setup\texit status " + std::to_string(setup_status));
    if (install_log) std::fclose(install_log);
    return screenshot_written ? setup_status : 1;
}
