// The boot sector's BIOS parameter block and the master boot record of a
// hard disk: their fields by name, read when a volume is mounted and
// written when a floppy is formatted.
#pragma once

#include <cstdint>
#include <optional>
#include <string>

#include "platform/fat/fat.h"

namespace platform::fat {

// Byte offsets in a boot sector.
namespace bpb {
constexpr int kJump = 0, kOemName = 3, kBytesPerSector = 11, kSectorsPerCluster = 13, kReservedSectors = 14, kFats = 16,
              kRootEntries = 17, kSectors16 = 19, kMedia = 21, kFatSectors = 22, kTrackSectors = 24, kHeads = 26,
              kSectors32 = 32, kDriveNumber = 36, kExtendedSignature = 38, kSerial = 39, kLabel = 43, kFsType = 54;
constexpr uint8_t kHasSerialAndLabel = 0x29;  // at kExtendedSignature
}  // namespace bpb

// Byte offsets in a master boot record and in each of its four partition entries.
namespace mbr {
constexpr int kPartitions = 446, kEntryBytes = 16, kPartitionCount = 4;
constexpr int kStatus = 0, kType = 4, kEndHead = 5, kEndSector = 6, kFirstSector = 8, kSectorCount = 12;
constexpr uint8_t kInactive = 0x00, kActive = 0x80;
}  // namespace mbr

// The 55h AAh that ends a boot sector or master boot record.
constexpr int kBootSignatureAt = 510;
inline bool boot_signature(const uint8_t* sector) {
    return sector[kBootSignatureAt] == 0x55 && sector[kBootSignatureAt + 1] == 0xAA;
}

struct Bpb {
    uint32_t bps = 0, spc = 0, reserved = 0, fats = 0, root = 0, total = 0, fat_sectors = 0;
    uint8_t media = 0;
};

enum class BpbKind { fat, fat32, none };

// Whether the sector holds a plausible BPB; *why says what is wrong when not.
BpbKind read_bpb(const uint8_t* s, Bpb* b, std::string* why);

// The oldest 5.25" disks carry no BPB: the media byte, the first byte of the
// FAT, says which of the four formats they are.
std::optional<Bpb> old_floppy(uint8_t media);

// One entry of a master boot record's partition table.
struct PartitionEntry {
    uint8_t status = 0, type = 0;
    // Where the partition ends as a BIOS address: the head, and the sector
    // of the track (1-63; 0 when the table gives no such address).
    uint32_t end_head = 0, end_sector = 0;
    uint32_t first = 0, count = 0;  // in 512-byte sectors
};
PartitionEntry partition_entry(const uint8_t* mbr_sector, int i);

// A partition type that holds a FAT12/16 volume DOS can use.
bool dos_partition(uint8_t type);

// Fills a 512-byte boot sector for floppy format f: the BPB, the serial
// number and label, and code that says the disk cannot start the computer.
void write_floppy_boot_sector(uint8_t* b, const FloppyFormat& f, uint32_t serial,
                              const std::optional<std::string>& label);

}  // namespace platform::fat
