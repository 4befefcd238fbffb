// distpack disk: a distribution disk folder made into a floppy image.
#pragma once

#include <cstdint>
#include <ctime>
#include <functional>
#include <optional>
#include <string>
#include <vector>

namespace distpack {

struct DiskOptions {
    int kb = 1440;       // 360, 720, 1200 or 1440
    std::string label;   // the volume label; empty for none
    bool force = false;  // replace an existing OUT
    // SOURCE_DATE_EPOCH, for an image that two builds make alike: no date
    // on the image later than it, and the volume serial number made from it
    // (in UTC) rather than from the clock. The dates are in the local time
    // zone; the program sets it to UTC then.
    std::optional<std::time_t> source_date;
    // Called once the folder is scanned, before any file of it is read: a
    // test changes the folder there, as another program could.
    std::function<void()> scanned;
};

struct DiskSummary {
    int files = 0, folders = 0;
    int packed = 0;  // files compressed from their originals in this run
    uint64_t free_bytes = 0;
    // "NAME: warning: ..." the user may want to know (a newer original, an
    // empty compressed file); the image was made
    std::vector<std::string> warnings;
};

inline constexpr const char* kLabelRule = "up to 11 characters, none of \"&()*+,./:;<=>?[\\]^|";

// Builds the FAT12 image OUT of the folder SRC: every file and folder of it
// (8.3 names only), a listed "~" source that is missing made by compressing
// its original, the host's dates kept. Refuses a folder without
// DOS\DOSINST.INF, a listed source that is missing, a name that is not 8.3,
// contents that do not fit, an OUT inside SRC, an OUT that exists (without
// force) or is no regular file, a listed compressed file that does not
// expand whole. OUT appears complete or not at all. Returns 0, or 1 with
// the message in *error: one line, or a line for each damaged file.
int make_disk(const std::string& src, const std::string& out, const DiskOptions& opt, std::string* error,
              DiskSummary* done = nullptr);

}  // namespace distpack
