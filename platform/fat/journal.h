// The rollback journal beside a disk image (IMAGE-journal): the old bytes of
// every 512-byte unit of the image that a run changes, saved and synced
// before the unit is overwritten. Its format and why the order of writes
// and syncs leaves either the old image or the new one: journal.cpp.
#pragma once

#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <vector>

namespace platform::fat::journal {

constexpr uint32_t kUnit = 512;  // bytes saved per record
constexpr size_t kHeaderBytes = 32;
constexpr size_t kRecordBytes = 8 + 4 + kUnit + 4;

struct Header {
    uint64_t image_size = 0;
    uint32_t salt = 0;
};
struct Record {
    uint64_t at = 0;               // byte offset in the image, a multiple of kUnit
    const uint8_t* old = nullptr;  // kUnit bytes inside the parsed buffer
};

// The journal path of an image.
std::string path_for(const std::string& image);

std::vector<uint8_t> header_bytes(const Header& h);
// Appends one record for the kUnit bytes old that were at offset at.
void append_record(std::vector<uint8_t>* out, uint32_t salt, uint64_t at, const uint8_t* old);

// Reads a journal: false when its header is missing or torn (then no unit
// of the image was changed yet). The records are those before the first
// torn, foreign or out-of-range one; the rest is the tail of a write that
// never completed, so nothing was written to the image under it.
bool parse(const uint8_t* data, size_t n, Header* h, std::vector<Record>* records);

// A journal whose header never got written whole (a run stopped before its
// first sync): empty, zeros, or the start of the magic. Anything else
// without a valid header is some other file, never removed.
bool torn_header(const uint8_t* data, size_t n);

// Writes the old bytes of every record back into the image in memory
// (the same rules as a hot journal on disk): false, the image untouched,
// when the journal is not one of ours or was made for an image of another
// size; for tests and fuzzing.
bool roll_back_bytes(const uint8_t* journal, size_t n, std::vector<uint8_t>* image);

// Host writes and syncs of an image or its journal, through the fault hook
// used by the crash tests: DRIVERDISK_TEST_IMAGE_FAULT=N makes the Nth of
// them fail (EIO), N:kill ends the process there with status 86.
bool host_write(int fd, uint64_t at, const void* p, size_t n);
bool host_sync(int fd);
// DRIVERDISK_TEST_IMAGE_SPILL=BYTES: how many bytes of changes a volume
// keeps in memory (the crash tests make them reach the image early).
std::optional<size_t> spill_override();
// Syncs the folder of path (after a file in it was made or removed).
bool sync_folder(const std::string& path);

// Rolls a hot journal back into the image open read-write as image_fd:
// every record written back (but those keep says to leave), the image
// synced, the journal removed and its folder synced. True when there was
// none or it was rolled back.
bool roll_back_hot(int image_fd, const std::string& image, std::string* err,
                   const std::function<bool(uint64_t at)>& keep = {});

uint32_t crc32(uint32_t crc, const uint8_t* p, size_t n);

}  // namespace platform::fat::journal
