// A whole host file read into memory.
#pragma once

#include <cstdint>
#include <limits>
#include <string>
#include <vector>

namespace platform {

inline constexpr uint64_t kNoLimit = std::numeric_limits<uint64_t>::max();

// Reads the file at path, up to limit bytes, into *data. False with errno
// on failure: EFBIG when the file holds more than limit bytes. A pipe or a
// FIFO is read to its end, as it comes.
bool read_whole_file(const std::string& path, uint64_t limit, std::vector<uint8_t>* data);
bool read_whole_file(const std::string& path, uint64_t limit, std::string* text);
// The same from a descriptor the caller opened (and closes), from where it stands.
bool read_whole_fd(int fd, uint64_t limit, std::vector<uint8_t>* data);

}  // namespace platform
