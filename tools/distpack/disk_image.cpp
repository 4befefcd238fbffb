#include <algorithm>
#include <cerrno>
#include <cstring>
#include <ctime>
#include <filesystem>
#include <memory>
#include <vector>

#include "platform/dos_names/dos_names.h"
#include "platform/hostfile/temp_file.h"
#include "tools/distpack/disk_job.h"
#include "tools/distpack/messages.h"

namespace distpack {
namespace {

namespace fs = std::filesystem;
namespace fat = platform::fat;

// An item's date on the image: its host date in the local time zone, no
// later than the source date when there is one (the program then keeps its
// clock in UTC, so that every build of the same sources in any time zone
// stamps alike).
platform::DosStamp image_stamp(const DiskJob& job, std::time_t mtime) {
    return platform::dos_stamp(job.opt.source_date ? std::min(mtime, *job.opt.source_date) : mtime);
}

// Copies the items into the open volume, with their dates.
bool fill_volume(DiskJob& job, fat::Volume& v) {
    const auto image_error = [&](const Item& it, fat::Error e) {
        if (e == fat::Error::disk_full || e == fat::Error::dir_full)
            return job.fail(job.src + ": does not fit on a " + job.disk + " (" + in_quotes(it.shown) +
                            " grew while it was read)");
        return job.fail(it.shown + ": cannot put it into the image: " + fat::error_text(e));
    };
    std::vector<uint8_t> data;
    for (const Item& it : job.t.items) {
        if (it.left_out) continue;
        if (it.dir) {
            if (const fat::Error e = v.mkdir(it.dos); e != fat::Error::none) return image_error(it, e);
            ++job.summary.folders;
            continue;
        }
        if (!it.held && !read_scanned(it, job.capacity, &data)) {
            if (errno == EFBIG) return image_error(it, fat::Error::disk_full);
            return job.fail(unreadable(it));
        }
        const std::vector<uint8_t>& bytes = it.held ? it.bytes : data;
        fat::Handle h = -1;
        if (const fat::Error e = v.create(it.dos, true, &h); e != fat::Error::none) return image_error(it, e);
        uint32_t put = 0;
        fat::Error e = v.write(h, bytes.data(), static_cast<uint32_t>(bytes.size()), &put);
        const platform::DosStamp stamp = image_stamp(job, it.mtime);
        if (e == fat::Error::none) e = v.set_time(h, stamp.date, stamp.time);
        const fat::Error closed = v.close_file(h);
        if (e == fat::Error::none) e = closed;
        if (e != fat::Error::none) return image_error(it, e);
        ++job.summary.files;
    }
    // Last, as a folder's entry is stamped when it is made.
    for (const Item& it : job.t.items) {
        if (!it.dir) continue;
        const platform::DosStamp stamp = image_stamp(job, it.mtime);
        if (const fat::Error e = v.set_entry_time(it.dos, stamp.date, stamp.time); e != fat::Error::none)
            return image_error(it, e);
    }
    job.summary.free_bytes = v.free_bytes();
    return true;
}

// A message of the image library about the temporary file tmp, as one about
// OUT, the name the user gave.
std::string about_out(const std::string& why, const std::string& tmp, const std::string& out) {
    return why.starts_with(tmp) ? out + why.substr(tmp.size()) : out + ": " + why;
}

}  // namespace

bool write_image(DiskJob& job) {
    const std::string& out = job.out;
    platform::TempFile tmp;
    if (!tmp.create(out, "distpack")) return job.fail(out + ": cannot create: " + std::strerror(errno));
    if (!tmp.close_fd()) return job.fail(out + ": cannot write: " + std::strerror(errno));
    fat::FormatOptions format{job.opt.kb, job.opt.label, 0};
    if (job.opt.source_date) {
        // As DOS's FORMAT makes it from the moment of formatting: the date's
        // words added to the time's.
        const platform::DosStamp at = platform::dos_stamp(*job.opt.source_date);
        std::tm u{};
        ::gmtime_r(&*job.opt.source_date, &u);
        const uint32_t high =
            static_cast<uint32_t>((u.tm_mon + 1) << 8 | u.tm_mday) + static_cast<uint32_t>(u.tm_sec << 8);
        const uint32_t low = static_cast<uint32_t>(u.tm_year + 1900) + static_cast<uint32_t>(u.tm_hour << 8 | u.tm_min);
        format.serial = (high & 0xFFFF) << 16 | (low & 0xFFFF);
        format.label_date = at.date;
        format.label_time = at.time;
    } else {
        timespec now{};
        ::clock_gettime(CLOCK_REALTIME, &now);
        format.serial = static_cast<uint32_t>(now.tv_sec) * 2654435761u ^ static_cast<uint32_t>(now.tv_nsec);
    }
    std::string why;
    if (!fat::format_floppy(tmp.path(), format, &why)) return job.fail(about_out(why, tmp.path(), out));
    // The library's working copy of the image lies beside it.
    std::error_code ec;
    const fs::path tmp_real = fs::canonical(tmp.path(), ec);
    if (ec || !tmp.set_companion(tmp_real.string() + ".writing"))
        return job.fail(out + ": cannot write: " + (ec ? ec.message() : "name too long"));
    std::unique_ptr<fat::Volume> v = fat::Volume::open(tmp.path(), fat::Access::read_write, &why);
    if (!v) return job.fail(about_out(why, tmp.path(), out));
    if (!fill_volume(job, *v)) return false;
    if (v->close(&why) != fat::Error::none) return job.fail(about_out(why, tmp.path(), out));
    v.reset();
    if (!tmp.commit(job.opt.force))
        return job.fail(errno == EEXIST && !job.opt.force ? out + ": already exists (use -f to overwrite)"
                                                          : out + ": cannot write: " + std::strerror(errno));
    return true;
}

}  // namespace distpack
