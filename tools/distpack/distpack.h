// distpack: writes and reads compressed distribution files on the host.
#pragma once

#include <string>

namespace distpack {

// Default name of the compressed file: the last character replaced by "~"
// when the extension has three characters (SETUP.EXE -> SETUP.EX~), else "~"
// appended (README -> README~).
std::string compressed_name(const std::string& in);

// Default name of the expanded file: IN without its trailing "~"
// (SETUP.EX~ -> SETUP.EX). Empty when IN has no trailing "~" or nothing
// would be left of the file name.
std::string expanded_name(const std::string& in);

struct options {
    int block = 2000;     // block size of the writer, 1..2000
    bool verify = false;  // compress: expand the result again and compare
    bool force = false;   // replace an existing OUT
};

// For the program: SIGINT, SIGTERM and SIGHUP remove the temporary file of
// a run and then end the program by that signal (unless the signal was
// ignored at start); SIGXFSZ is ignored, so that a file size limit shows
// as a write error and OUT is left as it was, like on a full disk.
void remove_temp_on_signals();

// Each returns 0 on success; otherwise fills *error with a one-line message
// and returns 1. OUT appears complete or not at all: the data goes to a
// temporary file beside it that is renamed at the end. IN is never OUT:
// a run whose OUT names the same file as IN is refused, even with force.
int compress(const std::string& in, const std::string& out, const options& opt, std::string* error);
int expand(const std::string& in, const std::string& out, const options& opt, std::string* error);

}  // namespace distpack
