// An unattended run's --target, checked as DOS would take it before the run
// starts: a refusal says why on the command line, where the window would
// only show "Directory error!".
#pragma once

#include <string>

namespace install_host {

// Why DOS would not take target as the installer's folder: a blank inside
// it, a character outside printable ASCII, a DOS device among its names, a
// drive that is not mapped (mapped: the letters that are, in upper case), a
// host path; "" when none of these. c_folder, the host folder of drive C:,
// is named to a user who typed a host path.
std::string target_refusal(const std::string& target, const std::string& mapped, const std::string& c_folder);

}  // namespace install_host
