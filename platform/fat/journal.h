// The rollback journal beside a disk image (IMAGE-journal): the old bytes of
// every 512-byte unit of the image that a run changes, saved and synced
// before the unit is overwritten, with the CRC of each version the run
// wrote there. Its format, why the order of writes and syncs leaves either
// the old image or the new one, and why a journal never rolls back another
// image: journal.cpp.
#pragma once

#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <vector>

namespace platform::fat::journal {

constexpr uint32_t kUnit = 512;  // bytes saved per record
constexpr size_t kHeaderBytes = 64;
// A unit's old bytes and the CRC of the bytes written over them.
constexpr size_t kRecordBytes = 8 + 4 + kUnit + 4 + 4;
// A unit journaled before, written again: the CRC of its newer bytes.
constexpr size_t kNoteBytes = 8 + 4 + 4 + 4;

// What a journal knows of the image it was made for.
struct Header {
    uint64_t image_size = 0;
    uint32_t salt = 0;
    uint64_t inode = 0;
    int64_t birth_ns = 0;    // the file's creation time, 0 where the file system keeps none
    uint64_t anchor_at = 0;  // a unit no run writes: the volume's boot sector
    uint32_t anchor_crc = 0;
};

// The identity of the image open as fd (size, inode, creation time and the
// CRC of the unit at anchor_at), for a journal header; false when it
// cannot be read.
bool identify(int fd, uint64_t anchor_at, Header* h, std::string* err);

// The journal path of an image.
std::string path_for(const std::string& image);

std::vector<uint8_t> header_bytes(const Header& h);
// Appends the record of a unit at offset at: its old bytes and the CRC of its new ones.
void append_record(std::vector<uint8_t>* out, uint32_t salt, uint64_t at, const uint8_t* old, uint32_t new_crc);
// Appends the note of a journaled unit written again with bytes of CRC new_crc.
void append_note(std::vector<uint8_t>* out, uint32_t salt, uint64_t at, uint32_t new_crc);
// The largest journal a run may leave beside an image of this size: room
// for a record of every unit and as many bytes of notes again. A larger
// file is not one of ours, and is never read.
uint64_t max_bytes(uint64_t image_size);

// Reads n bytes of a journal or an image at an offset.
using ReadFn = std::function<bool(uint64_t at, void* p, size_t n)>;

// What rolling a journal back found and did.
struct Outcome {
    size_t restored = 0;  // units given their old bytes back
    size_t theirs = 0;    // units that held neither the old bytes nor any this run wrote
};

enum class Mode : uint8_t {
    // A journal a stopped run left: rolled back only when the image is the
    // one it was made for and every unit holds bytes it knows.
    hot,
    // This run's own journal: units another program wrote since are theirs
    // and kept; the others get their old bytes back.
    own,
};

// Rolls the journal of size jsize (read through journal) back into an
// image (read and written through read and write): nothing is written
// unless every check passes. False with the reason in *err (the journal's
// name first) when it is not one of ours or belongs to another image.
// inode and birth_ns are the image file's (0: not checked).
bool roll_back(uint64_t jsize, const ReadFn& journal, uint64_t image_size, uint64_t inode, int64_t birth_ns,
               const ReadFn& read, const std::function<bool(uint64_t at, const uint8_t* p)>& write, Mode mode,
               const std::string& name, Outcome* out, std::string* err);

// The same on an image in memory, for tests and fuzzing.
bool roll_back_bytes(const uint8_t* journal, size_t n, std::vector<uint8_t>* image, Mode mode = Mode::hot);

// Host writes and syncs of an image or its journal, through the fault hook
// used by the crash tests: DRIVERDISK_TEST_IMAGE_FAULT=N makes the Nth of
// them fail (EIO), N:kill ends the process there with status 86.
bool host_write(int fd, uint64_t at, const void* p, size_t n);
bool host_sync(int fd);
// DRIVERDISK_TEST_IMAGE_PAUSE=N: the process stops itself (SIGSTOP) at the
// Nth of the points where a save is about to check for another program's
// writes, so that a test can write the image there.
void pause_point();
// DRIVERDISK_TEST_IMAGE_SPILL=BYTES: how many bytes of changes a volume
// keeps in memory (the crash tests make them reach the image early).
std::optional<size_t> spill_override();
// Syncs the folder of path (after a file in it was made or removed).
bool sync_folder(const std::string& path);

// Rolls a journal back into the image open read-write as image_fd, synced,
// then removes the journal and syncs its folder. True when there was none
// or it was rolled back; false, both left alone, with the reason in *err,
// which names the journal as shown.
bool roll_back_file(int image_fd, const std::string& image, const std::string& shown, Mode mode, Outcome* out,
                    std::string* err);

uint32_t crc32(uint32_t crc, const uint8_t* p, size_t n);

}  // namespace platform::fat::journal
