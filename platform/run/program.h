// The host program's name, known to the whole platform: every line the
// platform writes on stderr starts with it, as Unix programs' lines do.
#pragma once

#include <string>

namespace platform {

// Set once at the program's start; the name it was started by until then.
void set_program_name(const std::string& name);
const std::string& program_name();
// Writes "NAME: message" as one line on stderr.
void program_message(const std::string& message);

}  // namespace platform
