#include "install/host/emulator.h"

#include <unistd.h>

#include <cctype>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <vector>

#include "install/host/child.h"
#include "install/install.h"
#include "platform/dos/dos.h"
#include "platform/fat/boot_sector.h"
#include "platform/run/stop_signals.h"

namespace install_host {

namespace fs = std::filesystem;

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
    platform::fat::Bpb bpb;
    std::string not_bpb;
    const bool boot_sector = (mbr[platform::fat::bpb::kJump] == 0xEB || mbr[platform::fat::bpb::kJump] == 0xE9) &&
                             platform::fat::read_bpb(mbr, &bpb, &not_bpb) != platform::fat::BpbKind::none;
    if (!read || !platform::fat::boot_signature(mbr) || boot_sector) {
        *why = host_path + " has no partition table, which DOSBox needs for a hard-disk image";
        return false;
    }
    for (int i = 0; i < platform::fat::mbr::kPartitionCount; ++i) {
        const platform::fat::PartitionEntry e = platform::fat::partition_entry(mbr, i);
        if (e.count == 0) continue;  // DOSBox takes the first entry with a size
        if (!platform::fat::dos_partition(e.type) || e.first + uint64_t{e.count} > size / 512) {
            *why = host_path + ": the first partition is no FAT12/16 partition inside the image";
            return false;
        }
        uint32_t heads = e.end_head + 1, sectors = e.end_sector;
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
// user's is read or written but the target's drive. The serial ports (and
// with them the modem and null-modem cable over TCP) and IPX over UDP are
// off; a program can turn them on again with the emulator's own CONFIG, so
// the network namespace the emulator runs in is what keeps it off the
// network.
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
           "[serial]\nserial1=disabled\nserial2=disabled\nserial3=disabled\nserial4=disabled\n"
           "[ipx]\nipx=false\n"
           "[autoexec]\n";
}

// Starts SETUP.EXE from the target's BIN folder (the current DOS directory
// once the user said yes) under a DOS emulator: never as a host program,
// whatever its bytes are. drives maps each letter to its host folder or
// image. Returns the emulator's exit status, or 1 when it did not start.
SetupOutcome run_setup(const Options& o, const std::map<char, std::string>& drives, bool headless) {
    const int32_t setup_attributes = platform::dos_get_attributes("SETUP.EXE");
    if (setup_attributes < 0 || (setup_attributes & platform::kDosAttrDirectory)) {
        std::printf("SETUP.EXE was not found in the target's BIN folder.\n");
        return {1, "exit status 1"};
    }
    const std::string setup = platform::dos_host_path("SETUP.EXE");
    const std::string bin = platform::dos_current_path();  // "C:\NORV\BIN"
    const char letter = bin[0];
    const auto drive = drives.find(letter);
    std::string mount, why;
    if (drive == drives.end() || !mount_command(letter, drive->second, &mount, &why)) {
        std::printf("SETUP.EXE is at %s: run it under DOS as %s\\SETUP.EXE (%s).\n", setup.c_str(), bin.c_str(),
                    why.c_str());
        return {1, "exit status 1"};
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
        return {1, "exit status 1"};
    }

    // Disk images get every change and lose our lock before the emulator
    // opens them; nothing of ours touches a drive while it runs.
    platform::dos_reset();
    std::error_code ec;
    std::string tmp = (fs::temp_directory_path(ec) / "driverdisk-setup.XXXXXX").string();
    if (ec || !::mkdtemp(tmp.data())) {
        std::fprintf(stderr, PROGRAM_NAME ": cannot make a temporary folder for the emulator's settings\n");
        return {1, "exit status 1"};
    }
    const std::string conf = tmp + "/dosbox.conf";
    {
        std::ofstream out(conf);
        out << emulator_config(tmp);
        if (!out.flush()) {
            std::fprintf(stderr, PROGRAM_NAME ": cannot write %s\n", conf.c_str());
            fs::remove_all(tmp, ec);
            return {1, "exit status 1"};
        }
    }
    ChildCommand child;
    child.argv = {emulator, "-conf", conf};
    for (const std::string& c : commands) child.argv.insert(child.argv.end(), {"-c", c});
    // An X display reached over TCP is out of reach of a program without a
    // network: it runs with SDL's dummy drivers then.
    const char* display = std::getenv("DISPLAY");
    if (!o.setup_network && !headless && !std::getenv("WAYLAND_DISPLAY") && display && display_over_network(display)) {
        std::fprintf(stderr,
                     PROGRAM_NAME
                     ": SETUP.EXE runs without a window: the display %s is reached over the network, "
                     "which SETUP.EXE is kept off\n",
                     display);
        headless = true;
    }
    if (!o.setup_network && !headless && !std::getenv("WAYLAND_DISPLAY") && display &&
        !local_display_reachable(display)) {
        std::fprintf(stderr,
                     PROGRAM_NAME
                     ": SETUP.EXE runs without a window: the display %s has no socket file that a program "
                     "kept off the network can reach\n",
                     display);
        headless = true;
    }
    for (char** e = environ; *e; ++e) {
        // without a window SDL's dummy drivers stand in for the screen and
        // sound; the sound is always the dummy's, as the emulator plays none
        if (std::strncmp(*e, "SDL_AUDIODRIVER=", 16) == 0 ||
            (headless && std::strncmp(*e, "SDL_VIDEODRIVER=", 16) == 0))
            continue;
        child.env.emplace_back(*e);
    }
    child.env.emplace_back("SDL_AUDIODRIVER=dummy");
    if (headless) child.env.emplace_back("SDL_VIDEODRIVER=dummy");
    child.own_network = !o.setup_network;
    child.timeout_seconds = o.setup_timeout;
    // The emulator's own talk goes to the log, and to the terminal only
    // when asked for: our lines are the only ones there.
    // The emulator ends with 0 also when it could not start at all (no
    // display, a bad setting): it says so on its output.
    std::string emulator_error;
    child.output_line = [&o, &emulator_error](const std::string& line) {
        log_line("emulator\t" + line);
        if (o.verbose) std::fprintf(stderr, "%s\n", line.c_str());
        const std::string gave_up = "Exit to error: ";
        if (emulator_error.empty() && line.starts_with(gave_up)) emulator_error = line.substr(gave_up.size());
    };
    ChildResult r = run_child(child);
    // The emulator gives up at its very start, before it runs anything,
    // when its screen cannot be opened: it goes again without a window.
    if (r.end == ChildEnd::exited && !headless && emulator_error.starts_with("Can't init SDL")) {
        std::fprintf(stderr, PROGRAM_NAME ": SETUP.EXE runs without a window: the emulator could not open one (%s)\n",
                     emulator_error.c_str());
        emulator_error.clear();
        std::erase_if(child.env, [](const std::string& e) { return e.starts_with("SDL_VIDEODRIVER="); });
        child.env.emplace_back("SDL_VIDEODRIVER=dummy");
        r = run_child(child);
    }
    fs::remove_all(tmp, ec);
    if (r.end == ChildEnd::exited && !emulator_error.empty()) {
        std::fprintf(stderr, PROGRAM_NAME ": SETUP.EXE did not run: %s stopped: %s\n", emulator.c_str(),
                     emulator_error.c_str());
        return {1, "the emulator stopped: " + emulator_error};
    }
    switch (r.end) {
    case ChildEnd::exited: return {r.status, "exit status " + std::to_string(r.status)};
    case ChildEnd::stopped:
        std::fprintf(stderr, PROGRAM_NAME ": stopped by %s; SETUP.EXE was ended\n",
                     platform::stop_signal_name(r.signal));
        return {platform::stop_signal_status(r.signal),
                std::string("stopped by ") + platform::stop_signal_name(r.signal)};
    case ChildEnd::timed_out:
        std::fprintf(stderr, PROGRAM_NAME ": SETUP.EXE ran longer than %d seconds (--setup-timeout) and was ended\n",
                     o.setup_timeout);
        return {kExitSetupTimeout, "ended after " + std::to_string(o.setup_timeout) + " seconds"};
    case ChildEnd::killed:
        std::fprintf(stderr, PROGRAM_NAME ": %s did not end normally\n", emulator.c_str());
        return {1, "exit status 1"};
    case ChildEnd::no_namespace:
        std::fprintf(stderr,
                     PROGRAM_NAME
                     ": SETUP.EXE not started: no network namespace could be made to keep it off the "
                     "network (%s); --setup-network runs it with the host's network\n",
                     r.why.c_str());
        return {1, "not started: no network namespace"};
    case ChildEnd::not_started: break;
    }
    std::fprintf(stderr, PROGRAM_NAME ": cannot start %s: %s\n", emulator.c_str(), r.why.c_str());
    return {1, "exit status 1"};
}

}  // namespace install_host
