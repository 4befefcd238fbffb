// The DOS emulator that runs the installed SETUP.EXE: its settings, the
// command that mounts the target's drive, and the run.
#pragma once

#include <map>
#include <string>

#include "install/host/options.h"

namespace install_host {

// DOSBox's command that mounts the target's drive (letter) from its host
// folder or image. False with the reason in *why.
bool mount_command(char letter, const std::string& host_path, std::string* command, std::string* why);

// DOSBox's settings for one run of SETUP.EXE; dir is the run's temporary
// folder.
std::string emulator_config(const std::string& dir);

// SETUP.EXE ran past --setup-timeout and was ended.
constexpr int kExitSetupTimeout = 124;

// How a run of SETUP.EXE ended: the status for the program to end with, and
// the log's words for it.
struct SetupOutcome {
    int status = 0;
    std::string log;  // "exit status 0", "stopped by SIGTERM", ...
};

// Starts SETUP.EXE from the target's BIN folder (the current DOS directory
// once the user said yes) under a DOS emulator: never as a host program,
// whatever its bytes are. drives maps each letter to its host folder or
// image. The emulator runs in a network namespace of its own (unless
// --setup-network), without a window when headless or when the display
// could only be reached over the network, and its output goes to the log.
// The status: the emulator's own, 1 when it did not start, 128 + the signal
// when a stop signal ended it, kExitSetupTimeout after --setup-timeout.
SetupOutcome run_setup(const Options& o, const std::map<char, std::string>& drives, bool headless);

}  // namespace install_host
