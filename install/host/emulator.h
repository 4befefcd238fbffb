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

// Starts SETUP.EXE from the target's BIN folder (the current DOS directory
// once the user said yes) under a DOS emulator: never as a host program,
// whatever its bytes are. drives maps each letter to its host folder or
// image. Returns the emulator's exit status, or 1 when it did not start.
int run_setup(const Options& o, const std::map<char, std::string>& drives, bool headless);

}  // namespace install_host
