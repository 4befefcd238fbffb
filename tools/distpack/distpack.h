// distpack: writes and reads compressed distribution files on the host.
#pragma once

#include <cstdint>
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

// "-" as IN or OUT: standard input or standard output.
inline const std::string standard_stream = "-";

struct Options {
    int block = 2000;     // block size of the writer, 1..2000
    bool verify = false;  // compress: expand the result again and compare
    // Replace an existing OUT; read a symbolic link named IN (also done for
    // OUT "-"); compress: write to a terminal, expand: read from one.
    bool force = false;
};

// What a run did, for the program's messages.
struct Summary {
    std::string out;         // the OUT written: as given, the default name, or "-"
    uint64_t in_bytes = 0;   // read from IN
    uint64_t out_bytes = 0;  // written to OUT
};

// For the program: SIGINT, SIGTERM and SIGHUP remove the temporary file of
// a run and then end the program by that signal (unless the signal was
// ignored at start); SIGXFSZ is ignored, so that a file size limit shows
// as a write error and OUT is left as it was, like on a full disk.
void remove_temp_on_signals();

// Each returns 0 on success, with *done filled when given; otherwise fills
// *error with a one-line message and returns 1. IN "-" is standard input,
// which may be a pipe; OUT "-" is standard output, also the default for IN
// "-". A file OUT appears complete or not at all: the data goes to a
// temporary file beside it that is renamed at the end. Standard output gets
// the data as it is made, so a failure part-way leaves part of it there
// (the status and message say so); only with verify is the compressed form
// held back until it is known good. IN is never OUT: a run whose OUT names
// the same file as IN is refused, even with force. Compressed data is not
// written to or read from a terminal without force. A symbolic link named
// IN is refused unless force or OUT "-", as gzip refuses one.
int compress(const std::string& in, const std::string& out, const Options& opt, std::string* error,
             Summary* done = nullptr);
int expand(const std::string& in, const std::string& out, const Options& opt, std::string* error,
           Summary* done = nullptr);

// Whether IN expands whole, as expand would read it; nothing is written.
// A symbolic link is read as the file it names. 0, with the sizes in *done
// when given (out empty), or 1 with the reason in *error.
int test(const std::string& in, const Options& opt, std::string* error, Summary* done = nullptr);

}  // namespace distpack
