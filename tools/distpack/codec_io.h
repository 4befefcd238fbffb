// The codec's byte streams over what distpack reads: a stdio file and bytes
// in memory.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstdio>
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

}  // namespace distpack
