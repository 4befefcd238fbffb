/*
 * Turns the program's command line into Options, the frontend's HostOptions, the DOS program's own
 * words and the installer's preset answers, and finds the bundled demo disk and host programs for
 * them. help_or_version is scanned first so that help or the version wins over any parse error;
 * parse_command_line then returns -1 to go on or a status to end with. drive_source reads a
 * trailing ":ro" as read-only for both --disk and --drive, and default_disk's installed path
 * relies on that. find_program looks a name up in PATH, as a shell would, for --run-with and the
 * emulator.
 */
#include "install/host/options.h"

#include <unistd.h>

#include <cctype>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>

#include "install/install.h"
#include "install/instmsg.h"
#include "platform/cli/cli.h"
#include "platform/run/program.h"
#include "platform/dos/dos.h"
#include "version.h"

namespace install_host {
namespace {

namespace fs = std::filesystem;

// The trailing "h" is the DOS program's style word, collected with the other leftover words into
// *dos.
constexpr char kUsage[] = "usage: " PROGRAM_NAME
                          " [--disk DIR|IMAGE] [--drive X=DIR|IMAGE]...\n"
                          "         [--heap BYTES] [--resident] [--run-with CMD] [--setup-network]\n"
                          "         [--setup-timeout SECONDS] [--verbose] [--headless] [--keys FILE]\n"
                          "         [--screenshot PATH] [--video vga|ega|mono] [--scale N]\n"
                          "         [--target PATH] [--overwrite] [--run-setup|--no-setup] [--log FILE]\n"
                          "         [--fail-dos CALL:N:FAULT]... [--count-dos-calls] [--] [h]\n";

// Printed after kUsage and before host_options_help's text, which kHelpTail follows, so the
// options read in one list.
constexpr char kHelpHead[] =
    "Runs the driver disk's installer on a virtual PC: the disk is drive A:, the\n"
    "program starts as A:\\INSTALL.EXE and installs onto drive C:.\n"
    "\n"
    "  --disk DIR|IMAGE     the distribution disk, a folder or a FAT disk image\n"
    "                       (default: the bundled demo disk); \":ro\" after it:\n"
    "                       read-only\n"
    "  --drive X=DIR|IMAGE  map drive X: to a host folder or a FAT disk image,\n"
    "                       \":ro\" after it read-only (C: defaults to\n"
    "                       $XDG_DATA_HOME/driverdisk/C, or\n"
    "                       ~/.local/share/driverdisk/C)\n"
    "  --heap BYTES         far-heap budget, 1 to 655360\n"
    "  --resident           load the resident display system\n"
    "  --run-with CMD       the DOS emulator that runs the installed SETUP.EXE,\n"
    "                       given DOSBox's arguments (default: dosbox)\n"
    "  --setup-network      let SETUP.EXE use the host's network (by default it\n"
    "                       runs in a network namespace of its own, or not at all)\n"
    "  --setup-timeout SECONDS  end SETUP.EXE after SECONDS (1 to 86400; status\n"
    "                       124)\n"
    "  --verbose            show the emulator's own output (else only in the log)\n";
// then the frontend's options (host_options_help), then these
constexpr char kHelpTail[] =
    "  --target PATH        install into PATH (a DOS path, as typed in the form)\n"
    "                       without waiting for keys: a message box ends the run\n"
    "                       (status 8); a path DOS would not take is refused\n"
    "                       first (status 2)\n"
    "  --overwrite          reuse an existing target (else, with --target: status 7)\n"
    "  --run-setup, --no-setup  answer the last question: start SETUP.EXE or not\n"
    "                       (with --target and neither: not)\n"
    "  --log FILE           a line per file and the outcome, written as the run goes\n"
    "  --fail-dos CALL:N:FAULT  make the Nth DOS call of a kind fail (for tests)\n"
    "  --count-dos-calls    print how many DOS calls of each kind were made\n"
    "  -h, --help           this text;  --version  the version\n"
    "  h                    (after the options, or after --) the monochrome style\n"
    "\n"
    "Exit status: 0 done (installed, or left with Esc), 1 no display, a disk image\n"
    "or the screenshot not written or SETUP.EXE not started, 2 bad option, disk or\n"
    "path, 3 the program restarted the PC, 4 the key script was used up, 5 the\n"
    "window was closed, 6 the program waited for a key nothing could type,\n"
    "7 --target exists and no --overwrite, 8 a message ended a --target run,\n"
    "9 a --target run found nothing to install, 10 the --log file could not be\n"
    "written, 124 SETUP.EXE ran past --setup-timeout; 129, 130, 143 stopped by\n"
    "SIGHUP, SIGINT or SIGTERM (the file being copied removed, or SETUP.EXE\n"
    "ended); once SETUP.EXE was started, the emulator's status otherwise.\n";

}  // namespace

DriveSource drive_source(char letter, const std::string& value) {
    DriveSource d{letter, value, false};
    std::error_code ec;
    // The suffix is taken off only when the whole value names nothing on the host, so a file
    // really called "disk:ro" is used as it is. For "disk.img:ro", where no such file exists, the
    // path is "disk.img" and read-only; a bare ":ro" (3 characters) stays the path.
    if (value.size() > 3 && value.ends_with(":ro") && !fs::exists(value, ec)) {
        d.path = value.substr(0, value.size() - 3);
        d.read_only = true;
    }
    return d;
}

// The bundled demo disk. The program in the build tree runs the build's
// disk, which the link PROGRAM.demo-disk beside it (made by the build, never
// installed) leads to: the program itself holds no path of the tree it was
// built in, so that it comes out the same from any folder. An installed one
// runs PREFIX/share/driverdisk/demo-disk (from PREFIX/bin), read-only as a
// system file should be, and names that folder when it is missing rather
// than taking a build tree's disk that may be anybody's.
std::string default_disk() {
    std::error_code ec;
    // The running program's own path; without it there is no disk to offer, and "" is returned.
    const fs::path exe = fs::read_symlink("/proc/self/exe", ec);
    if (ec) return "";
    const fs::path marker = exe.parent_path() / PROGRAM_NAME ".demo-disk";
    // A build-tree program follows its marker link; a failed canonical() yields an empty path, so
    // "" again.
    if (fs::is_symlink(marker, ec)) return fs::canonical(marker, ec).string();
    // From /usr/bin/PROG this gives "/usr/share/driverdisk/demo-disk:ro", which drive_source then
    // maps read-only as long as no file carries the ":ro" in its name.
    return (exe.parent_path().parent_path() / "share" / "driverdisk" / "demo-disk").string() + ":ro";
}

// A name with a slash is checked only as given, never searched for; "" means nothing runnable was
// found.
std::string find_program(const std::string& name) {
    const auto runnable = [](const std::string& path) {
        std::error_code ec;
        // A regular file this user may execute: a folder with its x bit set does not count.
        return fs::is_regular_file(path, ec) && ::access(path.c_str(), X_OK) == 0;
    };
    if (name.empty()) return "";
    if (name.find('/') != std::string::npos) return runnable(name) ? name : "";
    const char* path = std::getenv("PATH");
    // An unset PATH falls back to the usual system folders; a set but empty one becomes a single
    // empty entry, the current folder.
    std::string dirs = path ? path : "/usr/local/bin:/usr/bin:/bin";
    size_t from = 0;
    for (;;) {
        const size_t colon = dirs.find(':', from);
        std::string dir = dirs.substr(from, colon == std::string::npos ? std::string::npos : colon - from);
        if (dir.empty()) dir = ".";  // an empty entry is the current folder
        // For PATH "/usr/bin::/bin" the tries are "/usr/bin/NAME", "./NAME", then "/bin/NAME"; the
        // first hit wins.
        if (runnable(dir + "/" + name)) return dir + "/" + name;
        if (colon == std::string::npos) return "";
        from = colon + 1;
    }
}

int help_or_version(int argc, char** argv) {
    // Stops at "--": a "-h" after it is a word for the DOS program, not a request for help.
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
    // -1: neither was asked for, and the run goes on to parse_command_line.
    return -1;
}

int usage(const std::string& why) { return platform::cli_usage_error(PROGRAM_NAME, why); }

// Unlike usage, it prints no usage line: status 2 is for a disk or path refused after parsing.
int refuse(const std::string& why) {
    platform::program_message(why);
    return 2;
}

// Returns -1 when the run may go on, else the status to end with. Besides *o, *host and *dos it
// sets the global preset's target, overwrite and run_setup answers.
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
    app.add_flag("--setup-network", o->setup_network);
    std::string timeout;
    app.add_option("--setup-timeout", timeout);
    app.add_flag("--verbose", o->verbose);
    std::string target;
    bool overwrite = false, run_setup = false, no_setup = false;
    app.add_option("--target", target);
    app.add_flag("--overwrite", overwrite);
    app.add_flag("--run-setup", run_setup);
    app.add_flag("--no-setup", no_setup);
    app.add_option("--log", o->log);
    platform::add_host_options(app);
    app.add_option("ARGS", *dos);
    // A status of 0 or more from parsing already ends the run.
    if (const int status = platform::cli_parse_plain(app, argc, argv); status >= 0) return status;
    // Any leftover but "--" is an option nobody declared.
    for (const std::string& extra : app.remaining())
        if (extra != "--") return usage("unknown option " + extra);

    std::string err;
    // An empty --disk is a mistake to report, not the bundled disk.
    if (app.count("--disk")) o->disk = disk;
    for (const std::string& v : drives) {
        // Needs a letter, "=" and at least one character of path: "d=/x" maps drive D: to "/x",
        // while "d=" or "dd=/x" is refused.
        if (v.size() < 3 || v[1] != '=' || !std::isalpha(static_cast<unsigned char>(v[0])))
            return usage("--drive " + v + ": use X=DIR");
        o->drives.push_back(
            drive_source(static_cast<char>(std::toupper(static_cast<unsigned char>(v[0]))), v.substr(2)));
    }
    if (app.count("--heap")) {
        char* end = nullptr;
        const unsigned long n = std::strtoul(heap.c_str(), &end, 10);
        // Parsed in base 10, so "0x100" stops at the x and is refused; 0xA0000 is the 655360-byte
        // limit given in the help.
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
    // INST_FIELD_LEN bounds --target at the length the form's field can hold; an empty --target is
    // refused rather than taken as no target.
    if (app.count("--target") && (target.empty() || target.size() > INST_FIELD_LEN))
        return usage("--target " + target + ": a path of 1 to " + std::to_string(INST_FIELD_LEN) + " characters");
    // Runs without --target too, where target is empty.
    preset.target = target;
    if (overwrite) preset.overwrite = 1;
    // With neither flag the preset's own default for the last question stands.
    if (run_setup || no_setup) preset.run_setup = run_setup ? 1 : 0;
    if (app.count("--setup-timeout")) {
        char* end = nullptr;
        const unsigned long n = std::strtoul(timeout.c_str(), &end, 10);
        // strtoul skips leading blanks and accepts a sign, so the first character must be a digit:
        // " 30" and "-5" are refused, where "-5" would otherwise wrap to a huge count.
        if (timeout.empty() || !std::isdigit(static_cast<unsigned char>(timeout[0])) || *end || n == 0 || n > 86400)
            return usage("--setup-timeout " + timeout + ": a number of seconds from 1 to 86400");
        o->setup_timeout = static_cast<int>(n);
    }
    if (app.count("--log") && o->log.empty()) return usage("--log needs a file name");
    // Checked before anything is installed: a slip found after the copy
    // would leave the user without the set-up they asked for.
    if (app.count("--run-with")) {
        // Resolved through PATH now, before anything is copied; run_setup later uses o->emulator
        // as found here.
        o->emulator = find_program(o->run_with);
        if (o->emulator.empty()) return usage("--run-with " + o->run_with + ": no such program (in PATH, executable)");
    }
    return -1;
}

}  // namespace install_host
