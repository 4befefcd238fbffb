// distpack list and check: what a floppy image holds, and whether the
// installer would install everything a distribution disk lists.
#pragma once

#include <cstdio>
#include <string>
#include <vector>

namespace distpack {

// Prints every file and folder of the FAT image, depth first in the order
// on disk: date and time, size (or <DIR>), the DOS path. Returns 0, or 1
// with a one-line message in *error (2 when a journal left beside the
// image keeps it closed).
int list_image(const std::string& image, std::FILE* out, std::string* error);

// Reads the installation list of DISK (a disk folder or a floppy image) as
// the installer does and prints a table: each listed file, whether it is
// there, the size it installs as (a "~" file is expanded to find it), its
// target and whether that is a DOS name; then the fonts and the help, and
// the total the installation needs. Returns 0 when the installer would
// install it all, 1 otherwise (the table and the last line say why); *error
// is set only when DISK cannot be read at all (then 2 when a journal left
// beside the image keeps it closed). *warnings gets a line for
// what installs but is likely a mistake: an empty compressed file.
int check_disk(const std::string& disk, std::FILE* out, std::vector<std::string>* warnings, std::string* error);

}  // namespace distpack
