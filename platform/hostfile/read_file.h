// A whole host file read into memory.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace platform {

// Reads the file at path, up to limit bytes, into *data. False with errno
// on failure: EFBIG when the file holds more than limit bytes. A FIFO is
// not waited for (it is opened without blocking).
bool read_whole_file(const std::string& path, uint64_t limit, std::vector<uint8_t>* data);

}  // namespace platform
