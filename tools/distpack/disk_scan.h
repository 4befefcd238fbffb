// distpack disk: the folder scan, what it found, and reading it back.
#pragma once

#include <sys/types.h>

#include <cstdint>
#include <ctime>
#include <map>
#include <optional>
#include <string>
#include <vector>

namespace distpack {

// The DOS form a host name takes on a disk: only ASCII, and a valid 8.3
// name; nothing when DOS would refuse it.
std::optional<std::string> disk_name(const std::string& host);

// A regular file as the scan of a folder found it. Its bytes are read only
// while its name still stands for that very file: a name swapped meanwhile
// for a FIFO, a folder or another file must put neither something else, nor
// nothing, nor a wait for a FIFO's writer onto the disk.
struct ScannedFile {
    std::string host;  // its path
    dev_t device = 0;
    ino_t inode = 0;
};
// Opens it for reading, without waiting (a FIFO is opened non-blocking and
// refused): -1 with errno when it cannot be opened, or with ESTALE when the
// name now stands for something else.
int open_scanned(const ScannedFile& f);
// Its bytes, up to limit: false with errno (EFBIG past the limit, ESTALE
// when the name no longer stands for it).
bool read_scanned(const ScannedFile& f, uint64_t limit, std::vector<uint8_t>* data);

// One file or folder of the disk: host is where its bytes come from, the
// file the scan found, which the copy must read.
struct Item : ScannedFile {
    std::string dos;    // the path on the disk, "DOS\BIN\8X8.FNT"
    std::string leaf;   // its last name
    std::string shown;  // its path for messages, from the folder as the user typed it
    int parent = -1;    // the folder's item, -1 for the root
    bool dir = false;
    uint64_t size = 0;
    time_t mtime = 0;
    bool listed = false;
    bool left_out = false;  // a plain original its listed compressed form stands for
    bool made = false;      // compressed here
    bool held = false;      // its bytes are in bytes: made here, or read and checked before the image
    std::vector<uint8_t> bytes;
};

// What the scan found, by index and by DOS path, and what it refused.
struct Tree {
    std::string root;         // the folder scanned, canonical
    std::vector<Item> items;  // parents before children, sorted by name within a folder
    std::map<std::string, size_t> by_dos;
    std::vector<std::string> bad_names, refused;
};

// Adds the names of the folder root (canonical; src is the folder as the
// user typed it, for messages) and, depth first, of its folders to t: each
// in DOS form, sorted within its folder. Names that cannot go onto a disk
// are collected with the reason: not 8.3, two that DOS takes for one, a
// link out of the folder or to a folder, what is neither file nor folder,
// a path deeper than DOS reaches.
void scan_tree(const std::string& root, const std::string& src, Tree* t);

// Why a file found by the scan cannot be read now (errno as read_scanned
// left it).
std::string unreadable(const Item& it);

}  // namespace distpack
