// The host program's name, known to the whole platform: every line the
// platform writes on stderr starts with it, as Unix programs' lines do.
#pragma once

#include <string>

namespace platform {

// Set once at the program's start; the name it was started by until then.
void set_program_name(const std::string& name);
const std::string& program_name();
// Text as it may reach a terminal: control bytes (00h-1Fh, 7Fh) as \xNN,
// so that a name from a disk can neither steer the terminal nor break a
// line in two.
std::string printable(const std::string& text);
// Writes "NAME: message" as one line on stderr (printable).
void program_message(const std::string& message);

}  // namespace platform
