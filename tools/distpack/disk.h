// distpack disk: a distribution disk folder made into a floppy image.
#pragma once

#include <sys/types.h>

#include <cstdint>
#include <ctime>
#include <functional>
#include <optional>
#include <string>
#include <vector>

namespace distpack {

struct disk_options {
    int kb = 1440;       // 360, 720, 1200 or 1440
    std::string label;   // the volume label; empty for none
    bool force = false;  // replace an existing OUT
    // SOURCE_DATE_EPOCH, for an image that two builds make alike: no date
    // on the image later than it, the dates in UTC, and the volume serial
    // number made from it rather than from the clock.
    std::optional<std::time_t> source_date;
    // Called once the folder is scanned, before any file of it is read: a
    // test changes the folder there, as another program could.
    std::function<void()> scanned;
};

struct disk_summary {
    int files = 0, folders = 0;
    int packed = 0;  // files compressed from their originals in this run
    uint64_t free_bytes = 0;
    // "NAME: warning: ..." the user may want to know (a newer original, an
    // empty compressed file); the image was made
    std::vector<std::string> warnings;
};

// The DOS form a host name takes on a disk: only ASCII, and a valid 8.3
// name; nothing when DOS would refuse it.
std::optional<std::string> disk_name(const std::string& host);

inline constexpr const char* kLabelRule = "up to 11 characters, none of \"&()*+,./:;<=>?[\\]^|";

// The source names of the file lines of an installation list, read by the
// installer's rules (first byte of a line, names ended by control bytes and
// blanks, a one-name line taking its target from the next line), in their
// order. False with a message when the installer would refuse the list or
// skip a name in it: 5120 bytes or more, over 200 file lines, a source or
// target that leaves its folder (from the root, with a drive, or with
// ".."), a source too long to open from A:\, a source or target longer
// than DOS takes for a path or naming a DOS device (CON, NUL, AUX, PRN,
// COM1-COM4, LPT1-LPT3, with any extension).
bool list_sources(const std::string& text, std::vector<std::string>* sources, std::string* error);

// A file line of the list: its source on the disk and its target in the
// installation folder, as written there.
struct ListEntry {
    std::string source, target;
    bool operator==(const ListEntry&) const = default;
};
// The file lines as list_sources reads them, with their targets.
bool list_entries(const std::string& text, std::vector<ListEntry>* entries, std::string* error);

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

// Builds the FAT12 image OUT of the folder SRC: every file and folder of it
// (8.3 names only), a listed "~" source that is missing made by compressing
// its original, the host's dates kept. Refuses a folder without
// DOS\DOSINST.INF, a listed source that is missing, a name that is not 8.3,
// contents that do not fit, an OUT inside SRC, an OUT that exists (without
// force) or is no regular file, a listed compressed file that does not
// expand whole. OUT appears complete or not at all. Returns 0, or 1 with
// the message in *error: one line, or a line for each damaged file.
int make_disk(const std::string& src, const std::string& out, const disk_options& opt, std::string* error,
              disk_summary* done = nullptr);

}  // namespace distpack
