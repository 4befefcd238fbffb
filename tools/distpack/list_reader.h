// The installation list of a distribution disk, read as the installer
// reads it: what disk and check know of the files a disk must hold.
#pragma once

#include <string>
#include <vector>

namespace distpack {

// The source names of the file lines of an installation list, read by the
// installer's rules (first byte of a line, names ended by control bytes and
// blanks, a one-name line taking its target from the next line), in their
// order. False with a message when the installer would refuse the list or
// skip a name in it: 5120 bytes or more, over 200 file lines, a source or
// target that leaves its folder (from the root, with a drive, or with
// ".."), a source too long to open from A:\, a source or target longer
// than DOS takes for a path or naming a DOS device (CON, NUL, AUX, PRN,
// COM1-COM4, LPT1-LPT3, with any extension).
bool list_sources(const std::string& text, std::vector<std::string>* sources, std::string* error);

// A file line of the list: its source on the disk and its target in the
// installation folder, as written there.
struct ListEntry {
    std::string source, target;
    bool operator==(const ListEntry&) const = default;
};
// The file lines as list_sources reads them, with their targets.
bool list_entries(const std::string& text, std::vector<ListEntry>* entries, std::string* error);

}  // namespace distpack
