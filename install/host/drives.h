// The installer's drives on the host: mapping each, drive C:'s default
// folder, what makes a folder no distribution disk, and the files the run
// writes (--screenshot, --log) kept off the files it uses.
#pragma once

#include <filesystem>
#include <string>
#include <vector>

#include "install/host/options.h"

namespace install_host {

bool map_drive(const DriveSource& d, std::string* err);

// Drive C: when none is given: driverdisk/C in the user's data folder.
// False when there is none.
bool default_c_folder(std::filesystem::path* c);

// Makes drive C:'s default folder. The folders it makes are added to *made,
// outermost first, so that a run that installs nothing can take them away
// again. False with the reason in *why.
bool default_c_drive(std::string* dir, std::vector<std::filesystem::path>* made, std::string* why);

// The folders default_c_drive made, innermost first, as long as they are
// empty: nothing was installed into them.
void remove_unused(const std::vector<std::filesystem::path>& made);

// Why --screenshot or --log would overwrite a file the run uses; "" when
// neither would.
std::string output_clash(const Options& o, const platform::HostOptions& host);

// Why the folder or image mapped as A: is plainly no distribution disk; ""
// when it may be one.
std::string disk_missing(const std::string& dir);

}  // namespace install_host
