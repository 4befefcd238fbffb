// The codec's byte streams over what distpack reads: a stdio file and bytes
// in memory.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <string>
#include <vector>

#include "codec/cmpfile.h"

namespace distpack {

// A stdio stream: counts the bytes taken (for messages) and notes a read error.
struct FileSource {
    std::FILE* f = nullptr;
    uint64_t taken = 0;
    bool failed = false;
    // Gets a copy of every byte read when set: for a stream that cannot be
    // read a second time.
    std::vector<uint8_t>* keep = nullptr;
    cmp_reader reader();
};

// Bytes in memory; pos is how far the codec has read.
struct MemorySource {
    const std::vector<uint8_t>* data = nullptr;
    size_t pos = 0;
    cmp_reader reader();
};

// An empty compressed file is a valid one that expands to nothing; a cut
// download looks the same, so disk and check say so, but take it.
inline constexpr const char* kEmptyWarning =
    "warning: an empty compressed file, which installs as an empty file (was its copy cut short?)";

// Whether a compressed file expands whole, as the installer expands it while
// it copies: *size gets the expanded size; false with the codec's reason and
// the place ("truncated record (near byte 500)").
bool expands_whole(const std::vector<uint8_t>& packed, uint64_t* size, std::string* why);

}  // namespace distpack
