// The installer's list reader and distpack's, fed the same list: both must
// take the same file lines. Shared by the differential fuzzer and its test.
// Link install_lib, test_reset_install and distpack_lib.
#pragma once

#include <unistd.h>

#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "install/inst_list.h"
#include "platform/dos/dos.h"
#include "tests/support/program_reset.h"
#include "tools/distpack/list_reader.h"

// What the installer takes of a list from A:\, with the root of C: as its
// target folder (the shortest target, the one distpack's length checks stand
// for: a deeper target leaves less of DOS's 64 characters to a name): the
// entries, the result of its reader (a count or a LIST_ code) and how many
// names it skipped.
struct InstallerReading {
    std::vector<distpack::ListEntry> entries;
    int16_t result = 0;
    int16_t skipped = 0;
};

inline InstallerReading installer_reading(const std::string& list) {
    namespace fs = std::filesystem;
    static const fs::path root = fs::temp_directory_path() / ("inst_list_diff" + std::to_string(::getpid()));
    fs::remove_all(root);
    fs::create_directories(root / "disk/DOS");
    fs::create_directories(root / "c");
    std::ofstream(root / "disk/DOS/DOSINST.INF", std::ios::binary)
        .write(list.data(), static_cast<std::streamsize>(list.size()));
    platform::dos_reset();
    program_reset();
    platform::dos_map_drive('A', (root / "disk").string());
    platform::dos_map_drive('C', (root / "c").string());
    platform::dos_setdrive(2);
    platform::dos_chdir("\\");
    InstallerReading r;
    r.result = f_total_files("A:\\");
    r.skipped = list_skipped;
    for (int i = 0; i < copy_files; ++i) r.entries.push_back({source_fname[i], target_fname[i]});
    platform::dos_reset();
    fs::remove_all(root);
    return r;
}

// Empty when the readers agree: a list distpack takes gives the installer
// the same entries, in order, with none skipped; a list distpack refuses is
// one the installer also cuts short (skipped names: unsafe, too long, a DOS
// device; too many lines or too long a list). Else what differs.
inline std::string inst_list_difference(const std::string& list) {
    const InstallerReading inst = installer_reading(list);
    std::vector<distpack::ListEntry> entries;
    std::string error;
    const bool taken = distpack::list_entries(list, &entries, &error);
    auto shown = [](const std::vector<distpack::ListEntry>& v) {
        std::string s;
        for (const auto& e : v) s += "[" + e.source + " -> " + e.target + "] ";
        return s;
    };
    if (taken) {
        if (inst.result < 0) return "the installer refused it (" + std::to_string(inst.result) + "), distpack took it";
        if (inst.skipped > 0) return "the installer skipped " + std::to_string(inst.skipped) + " lines, distpack none";
        if (inst.entries != entries) return "installer: " + shown(inst.entries) + "; distpack: " + shown(entries);
        return "";
    }
    if (inst.result == LIST_TOO_BIG || inst.skipped > 0) return "";
    return "distpack refused it (" + error + "), the installer took " + shown(inst.entries);
}
