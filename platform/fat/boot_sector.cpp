#include "platform/fat/boot_sector.h"

#include <cstring>

#include "platform/fat/fat_internal.h"

namespace platform::fat {
namespace {

bool power_of_two(uint32_t v) { return v != 0 && (v & (v - 1)) == 0; }

// What a PC that starts from the disk runs: it says the disk holds no
// system, waits for a key and asks the BIOS to try the next drive. Loaded
// at 0000:7C00, entered from the jump at the start of the sector.
constexpr uint8_t kBootCode[] = {
    0xFA,              // cli
    0x31, 0xC0,        // xor ax, ax
    0x8E, 0xD8,        // mov ds, ax
    0x8E, 0xD0,        // mov ss, ax
    0xBC, 0x00, 0x7C,  // mov sp, 7C00h
    0xFB,              // sti
    0xFC,              // cld
    0xBE, 0x63, 0x7C,  // mov si, 7C63h (the message)
    0xAC,              // next: lodsb
    0x84, 0xC0,        // test al, al
    0x74, 0x09,        // jz wait
    0xB4, 0x0E,        // mov ah, 0Eh (teletype output)
    0xBB, 0x07, 0x00,  // mov bx, 7
    0xCD, 0x10,        // int 10h
    0xEB, 0xF2,        // jmp next
    0x31, 0xC0,        // wait: xor ax, ax
    0xCD, 0x16,        // int 16h (a key)
    0xCD, 0x19,        // int 19h (start again)
    0xEB, 0xFE,        // jmp $
};
constexpr uint32_t kBootCodeAt = 0x3E, kMessageAt = 0x63;
static_assert(kBootCodeAt + sizeof kBootCode == kMessageAt);
constexpr char kBootMessage[] = "\r\nThis disk cannot start the computer.\r\nRemove it and press a key.\r\n";

}  // namespace

BpbKind read_bpb(const uint8_t* s, Bpb* b, std::string* why) {
    b->bps = le16(s + bpb::kBytesPerSector);
    b->spc = s[bpb::kSectorsPerCluster];
    b->reserved = le16(s + bpb::kReservedSectors);
    b->fats = s[bpb::kFats];
    b->root = le16(s + bpb::kRootEntries);
    b->total = le16(s + bpb::kSectors16) ? le16(s + bpb::kSectors16) : le32(s + bpb::kSectors32);
    b->media = s[bpb::kMedia];
    b->fat_sectors = le16(s + bpb::kFatSectors);
    const auto no = [&](const std::string& w) {
        *why = w;
        return BpbKind::none;
    };
    if (b->bps != 512 && b->bps != 1024 && b->bps != 2048 && b->bps != 4096)
        return no("the boot sector gives " + std::to_string(b->bps) + " bytes per sector");
    if (!power_of_two(b->spc) || b->spc * b->bps > kMaxClusterBytes)
        return no("the boot sector gives " + std::to_string(b->spc) + " sectors per cluster");
    if (b->reserved == 0) return no("the boot sector gives no reserved sector");
    if (b->fats == 0 || b->fats > 4) return no("the boot sector gives " + std::to_string(b->fats) + " FATs");
    if (b->media != 0xF0 && b->media < 0xF8) return no("the boot sector gives an unknown media byte");
    if (b->total == 0) return no("the boot sector gives a size of 0 sectors");
    if (b->root == 0 && b->fat_sectors == 0) return BpbKind::fat32;
    if (b->fat_sectors == 0) return no("the boot sector gives a FAT of 0 sectors");
    if (b->root == 0) return no("the boot sector gives a root directory of 0 entries");
    return BpbKind::fat;
}

std::optional<Bpb> old_floppy(uint8_t media) {
    struct Format {
        uint8_t media;
        uint32_t total, spc, root, fat_sectors;
    };
    static const Format kFormats[] = {
        {0xFE, 320, 1, 64, 1},   // 160 KB, one side, 8 sectors per track
        {0xFC, 360, 1, 64, 2},   // 180 KB, one side, 9 sectors per track
        {0xFF, 640, 2, 112, 1},  // 320 KB, two sides, 8 sectors per track
        {0xFD, 720, 2, 112, 2},  // 360 KB, two sides, 9 sectors per track
    };
    for (const Format& f : kFormats)
        if (f.media == media) return Bpb{512, f.spc, 1, 2, f.root, f.total, f.fat_sectors, f.media};
    return std::nullopt;
}

PartitionEntry partition_entry(const uint8_t* mbr_sector, int i) {
    const uint8_t* e = mbr_sector + mbr::kPartitions + mbr::kEntryBytes * i;
    return {e[mbr::kStatus],
            e[mbr::kType],
            e[mbr::kEndHead],
            e[mbr::kEndSector] & 0x3Fu,
            le32(e + mbr::kFirstSector),
            le32(e + mbr::kSectorCount)};
}

bool dos_partition(uint8_t type) { return type == 0x01 || type == 0x04 || type == 0x06 || type == 0x0E; }

void write_floppy_boot_sector(uint8_t* b, const FloppyFormat& f, uint32_t serial,
                              const std::optional<std::string>& label) {
    b[bpb::kJump] = 0xEB;  // jmp short to the boot code, nop
    b[bpb::kJump + 1] = kBootCodeAt - 2;
    b[bpb::kJump + 2] = 0x90;
    std::memcpy(b + bpb::kOemName, "DRVDISK ", 8);
    put16(b + bpb::kBytesPerSector, 512);
    b[bpb::kSectorsPerCluster] = static_cast<uint8_t>(f.cluster_sectors);
    put16(b + bpb::kReservedSectors, 1);
    b[bpb::kFats] = 2;
    put16(b + bpb::kRootEntries, f.root_entries);
    put16(b + bpb::kSectors16, f.sectors);
    b[bpb::kMedia] = f.media;
    put16(b + bpb::kFatSectors, f.fat_sectors);
    put16(b + bpb::kTrackSectors, f.track_sectors);
    put16(b + bpb::kHeads, f.heads);
    b[bpb::kDriveNumber] = 0x00;  // BIOS drive: the first floppy
    b[bpb::kExtendedSignature] = bpb::kHasSerialAndLabel;
    put32(b + bpb::kSerial, serial);
    std::memcpy(b + bpb::kLabel, "NO NAME    ", 11);
    if (label) {
        std::memset(b + bpb::kLabel, ' ', 11);
        std::memcpy(b + bpb::kLabel, label->data(), label->size());
    }
    std::memcpy(b + bpb::kFsType, "FAT12   ", 8);
    std::memcpy(b + kBootCodeAt, kBootCode, sizeof kBootCode);
    std::memcpy(b + kMessageAt, kBootMessage, sizeof kBootMessage);
    b[kBootSignatureAt] = 0x55;
    b[kBootSignatureAt + 1] = 0xAA;
}

}  // namespace platform::fat
