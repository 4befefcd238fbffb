// distpack disk: one run, and the stages that make_disk (disk.cpp) takes
// it through after the scan and the list: the fit check (disk_fit.cpp) and
// the image build (disk_image.cpp).
#pragma once

#include <cstdint>
#include <filesystem>
#include <string>

#include "platform/fat/fat.h"
#include "tools/distpack/disk.h"
#include "tools/distpack/disk_scan.h"

namespace distpack {

// One run of make_disk: what it was asked, what it found, what it made.
struct DiskJob {
    const std::string& src;
    const std::string& out;
    const DiskOptions& opt;
    const platform::fat::FloppyFormat* format = nullptr;
    uint64_t cluster = 0, capacity = 0;  // bytes
    std::string disk;                    // "1440 KB disk", for messages
    std::filesystem::path src_real;
    Tree t;
    DiskSummary summary;
    std::string error;

    DiskJob(const std::string& src_, const std::string& out_, const DiskOptions& opt_)
        : src(src_), out(out_), opt(opt_) {}
    bool fail(const std::string& why) {
        error = why;
        return false;
    }
};

// Whether the items not left out fit: the clusters of files and folders,
// the entries of the root. False with the reason and by how much.
bool check_fits(DiskJob& job);

// Formats the image in a temporary file beside OUT, copies the items into
// it with their dates, and moves it into place when complete; job.summary
// gets the counts. False with the reason: OUT then is as it was.
bool write_image(DiskJob& job);

}  // namespace distpack
