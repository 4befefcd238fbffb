// What the units of the FAT layer share: little-endian fields, and the
// fields of a directory entry and the helpers that read and make entries.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "platform/fat/fat.h"

namespace platform::fat {

inline uint16_t le16(const uint8_t* p) { return static_cast<uint16_t>(p[0] | p[1] << 8); }
inline uint32_t le32(const uint8_t* p) { return uint32_t{le16(p)} | uint32_t{le16(p + 2)} << 16; }
inline void put16(uint8_t* p, uint32_t v) {
    p[0] = static_cast<uint8_t>(v);
    p[1] = static_cast<uint8_t>(v >> 8);
}
inline void put32(uint8_t* p, uint32_t v) {
    put16(p, v);
    put16(p + 2, v >> 16);
}

constexpr uint32_t kMaxClusterBytes = 65536;
constexpr uint32_t kMaxDirEntries = 65536;  // what DOS can address in one directory
constexpr uint8_t kDeleted = 0xE5;

// Entry fields.
constexpr int kAttr = 11, kTime = 22, kDate = 24, kCluster = 26, kSize = 28;

// Directory entries (directory.cpp).
std::string entry_name(const uint8_t* raw);
void set_name(uint8_t* raw, const std::string& name);
// Slots that hold no file: deleted ones, long-name parts and volume labels.
bool skipped(const uint8_t* raw);
inline bool dot_entry(const uint8_t* raw) { return raw[0] == '.'; }
uint8_t lfn_checksum(const uint8_t* raw);
Entry to_entry(const uint8_t* raw);
// The entry's date and time become now.
void stamp_now(uint8_t* raw);
// The DOS rules' answer (dos_changes.h) as the volume's.
Error refused(Refusal r);

}  // namespace platform::fat
