// The installer's command line on the host: its options, the frontend's, and
// the words left for the DOS program; the usage and help texts.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "platform/farheap.h"
#include "platform/frontend/frontend.h"

namespace install_host {

// A drive's host side: a folder or a FAT disk image, ":ro" after it for
// read-only (unless a file of that very name exists).
struct DriveSource {
    char letter = 'A';
    std::string path;
    bool read_only = false;
};

DriveSource drive_source(char letter, const std::string& value);

// The bundled demo disk, the default --disk.
std::string default_disk();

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
    bool setup_network = false;  // SETUP.EXE may use the host's network
    int setup_timeout = 0;       // seconds SETUP.EXE may run; 0: no limit
    bool verbose = false;        // the emulator's output on stderr too
};

// The program a command names, as a shell would find it: a name with a "/"
// as it is, otherwise the first match in PATH. Empty when there is no
// executable regular file of that name.
std::string find_program(const std::string& name);

// --help or --version anywhere before "--": printed, and 0 to end with;
// else -1. Either wins over any error in the rest of the line.
int help_or_version(int argc, char** argv);

// A usage error on stderr; returns its status, 2.
int usage(const std::string& why);
// A disk or file the run is refused for (a drive that cannot be mapped: the
// image, its journal, another run holding it): one line, status 2; no
// pointer to --help, the options were right.
int refuse(const std::string& why);

// The command line: the installer's options and the frontend's; the other
// words, and everything after "--", go to the DOS program. The answers
// given beforehand go to the installer's preset. Returns -1 to go on, else
// the status to end with.
int parse_command_line(int argc, char** argv, Options* o, platform::HostOptions* host, std::vector<std::string>* dos);

}  // namespace install_host
