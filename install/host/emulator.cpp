#include "install/host/emulator.h"

#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cctype>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <vector>

#include "platform/dos.h"
#include "platform/fat/boot_sector.h"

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

}  // namespace install_host
