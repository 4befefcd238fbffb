#include "tools/distpack/disk.h"

#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <memory>
#include <optional>

#include "codec/cmp.h"
#include "codec/cmpfile.h"
#include "install/inst_list_bytes.h"
#include "platform/dos_names/dos_names.h"
#include "tools/distpack/codec_io.h"
#include "tools/distpack/disk_job.h"
#include "tools/distpack/distpack.h"
#include "tools/distpack/list_reader.h"
#include "tools/distpack/messages.h"

namespace distpack {
namespace {

namespace fs = std::filesystem;
namespace fat = platform::fat;

constexpr size_t kListBufferBytes = inst_list_bytes::kBufferBytes;  // the installer reads less than this
constexpr const char* kList = "DOS\\DOSINST.INF";

// The codec's output into a byte vector that may not grow past a limit.
struct CappedSink {
    std::vector<uint8_t>* out;
    uint64_t limit;
    bool over = false;
};
int16_t capped_write(void* ctx, const uint8_t* buf, int32_t n) {
    auto* s = static_cast<CappedSink*>(ctx);
    if (s->out->size() + static_cast<size_t>(n) > s->limit) {
        s->over = true;
        return -1;
    }
    s->out->insert(s->out->end(), buf, buf + n);
    return 0;
}

enum class Packed { ok, unreadable, too_big };

// The compressed form of a file found by the scan, as `distpack compress`
// writes it; errno says why it could not be read.
Packed pack(const Item& it, uint64_t limit, std::vector<uint8_t>* out) {
    const int fd = open_scanned(it);
    FILE* f = fd < 0 ? nullptr : ::fdopen(fd, "rb");
    if (!f) {
        if (fd >= 0) ::close(fd);
        return Packed::unreadable;
    }
    FileSource src{f};
    CappedSink dst{out, limit};
    auto state = std::make_unique_for_overwrite<cmp_stru>();  // the codec sets what it reads
    const int16_t r = cmp_compress_file(state.get(), src.reader(), cmp_writer{&dst, capped_write},
                                        static_cast<int16_t>(Options{}.block));
    const int saved = errno;
    std::fclose(f);
    errno = saved;
    if (dst.over) return Packed::too_big;
    return r == cmp_ok ? Packed::ok : Packed::unreadable;
}

// The options, the folder and OUT, before anything is read or written.
bool check_request(DiskJob& job) {
    const DiskOptions& opt = job.opt;
    job.format = fat::floppy_format(opt.kb);
    if (!job.format)
        return job.fail("no floppy of " + std::to_string(opt.kb) + " KB (the sizes are 360, 720, 1200 and 1440)");
    if (!opt.label.empty() && !platform::volume_label(opt.label))
        return job.fail("--label: " + in_quotes(opt.label) + " is no volume label (" + kLabelRule + ")");
    job.cluster = job.format->cluster_bytes();
    job.capacity = uint64_t{job.format->data_clusters()} * job.cluster;
    job.disk = std::to_string(opt.kb) + " KB disk";

    const std::string& src = job.src;
    const std::string& out = job.out;
    struct stat st {};
    if (::stat(src.c_str(), &st) != 0) return job.fail(src + ": cannot read: " + std::strerror(errno));
    if (!S_ISDIR(st.st_mode)) return job.fail(src + ": not a folder");
    if (out.empty()) return job.fail("no output name: give OUT");
    std::error_code ec;
    job.src_real = fs::canonical(src, ec);
    if (ec) return job.fail(src + ": cannot read: " + ec.message());
    // OUT's folder as it really is; a link named OUT is replaced where it lies.
    const fs::path out_abs = fs::absolute(out, ec);
    const fs::path out_real = fs::weakly_canonical(out_abs.parent_path(), ec) / out_abs.filename();
    if (ec) return job.fail(out + ": cannot write: " + ec.message());
    const fs::path& src_real = job.src_real;
    if (std::mismatch(src_real.begin(), src_real.end(), out_real.begin(), out_real.end()).first == src_real.end())
        return job.fail(out + ": lies inside " + src + ": the image would be part of its own disk");
    // The rename at the end would put the image in the place of a device or a folder.
    if (::stat(out.c_str(), &st) == 0 && !S_ISREG(st.st_mode)) return job.fail(out + ": not a regular file");
    if (!opt.force && ::lstat(out.c_str(), &st) == 0) return job.fail(out + ": already exists (use -f to overwrite)");
    return true;
}

// Every name of the folder.
bool scan_folder(DiskJob& job) {
    scan_tree(job.src_real.string(), job.src, &job.t);
    if (!job.t.bad_names.empty())
        return job.fail(some(job.t.bad_names) +
                        (job.t.bad_names.size() == 1 ? ": not an 8.3 name" : ": not 8.3 names") +
                        ", which a DOS disk cannot hold");
    if (!job.t.refused.empty()) return job.fail(some(job.t.refused));
    return true;
}

// The sources the installation list names.
bool read_list(DiskJob& job, std::vector<std::string>* sources) {
    const auto list_at = job.t.by_dos.find(kList);
    if (list_at == job.t.by_dos.end() || job.t.items[list_at->second].dir)
        return job.fail(job.src + ": has no " + kList + ": not a distribution disk folder");
    std::vector<uint8_t> list_bytes;
    if (!read_scanned(job.t.items[list_at->second], uint64_t{1} << 20, &list_bytes)) {
        if (errno == EFBIG)
            return job.fail(std::string(kList) + ": the installer reads lists of less than " +
                            std::to_string(kListBufferBytes) + " bytes");
        return job.fail(unreadable(job.t.items[list_at->second]));
    }
    std::string why;
    if (!list_sources(std::string(list_bytes.begin(), list_bytes.end()), sources, &why))
        return job.fail(kList + std::string(": ") + why);
    return true;
}

// The disk path of a listed source in DOS form ("BIN\SETUP.EX~"), with its
// parts; nothing when a part is no 8.3 name.
std::optional<std::string> listed_key(const std::string& source, std::vector<std::string>* parts) {
    *parts = platform::split_dos_path(source);
    if (parts->empty()) return std::nullopt;
    std::string key;
    for (std::string& part : *parts) {
        const std::optional<std::string> dn = disk_name(part);
        if (!dn) return std::nullopt;
        part = *dn;
        key += (key.empty() ? "" : "\\") + part;
    }
    return key;
}

// A compressed source the folder lacks, made here from its original: the
// one file of its folder whose compressed name it is. Adds the item beside
// the original; *missing gets the source when there is no original.
bool make_compressed(DiskJob& job, const std::string& source, const std::string& key,
                     const std::vector<std::string>& parts, std::vector<std::string>* missing) {
    Tree& t = job.t;
    const std::string folder = key.substr(0, key.size() - parts.back().size() - (parts.size() > 1 ? 1 : 0));
    const int parent = folder.empty() ? -1 : t.by_dos.count(folder) ? static_cast<int>(t.by_dos[folder]) : -2;
    std::vector<size_t> originals;
    if (key.back() == '~' && parent != -2)
        for (size_t i = 0; i < t.items.size(); ++i)
            if (t.items[i].parent == parent && !t.items[i].dir && !t.items[i].made &&
                compressed_name(t.items[i].leaf) == parts.back())
                originals.push_back(i);
    if (originals.empty()) {
        missing->push_back(in_quotes(source) + (key.back() == '~' ? " (nor an original to compress)" : ""));
        return true;
    }
    if (originals.size() > 1)
        return job.fail(std::string(kList) + ": names " + in_quotes(source) + ", which could be made from " +
                        in_quotes(t.items[originals[0]].shown) + " or " + in_quotes(t.items[originals[1]].shown));
    Item made = t.items[originals[0]];
    made.dos = key;
    made.leaf = parts.back();
    made.listed = made.made = made.held = true;
    switch (pack(made, job.capacity, &made.bytes)) {
    case Packed::ok: break;
    case Packed::unreadable: return job.fail(unreadable(made));
    case Packed::too_big:
        return job.fail(t.items[originals[0]].shown + ": compressed, larger than a " + job.disk + " holds (" +
                        std::to_string(job.capacity) + " bytes)");
    }
    made.size = made.bytes.size();
    t.by_dos[key] = t.items.size();
    t.items.push_back(std::move(made));
    ++job.summary.packed;
    return true;
}

// Marks each listed file; a missing compressed one is made from its original.
bool take_listed_files(DiskJob& job, const std::vector<std::string>& sources) {
    std::vector<std::string> missing;
    for (const std::string& source : sources) {
        std::vector<std::string> parts;
        const std::optional<std::string> key = listed_key(source, &parts);
        if (!key) return job.fail(std::string(kList) + ": names " + in_quotes(source) + ", which is not an 8.3 name");
        if (const auto found = job.t.by_dos.find(*key); found != job.t.by_dos.end()) {
            Item& it = job.t.items[found->second];
            if (it.dir) return job.fail(std::string(kList) + ": names " + in_quotes(source) + ", which is a folder");
            it.listed = true;
            continue;
        }
        if (!make_compressed(job, source, *key, parts, &missing)) return false;
    }
    if (!missing.empty())
        return job.fail(std::string(kList) + ": names " + (missing.size() == 1 ? "a file" : "files") +
                        " missing from " + job.src + ": " + some(missing));
    return true;
}

// A plain original stays off the disk when the list takes its compressed
// form instead (unless the list names it too).
void leave_out_originals(DiskJob& job) {
    Tree& t = job.t;
    for (Item& it : t.items) {
        if (it.dir || it.listed || it.made) continue;
        const std::string folder = it.parent < 0 ? "" : t.items[static_cast<size_t>(it.parent)].dos + "\\";
        const auto packed = t.by_dos.find(folder + compressed_name(it.leaf));
        if (packed == t.by_dos.end()) continue;
        const Item& p = t.items[packed->second];
        if (!p.listed) continue;
        it.left_out = true;
        if (!p.made && it.mtime > p.mtime)
            job.summary.warnings.push_back(it.shown + ": warning: newer than " + p.shown +
                                           ", which goes onto the disk as it is");
    }
}

// Every listed compressed file of the folder expands whole, as the installer
// will expand it: read once, checked, and kept for the image, so that the
// bytes checked are the bytes written. All that do not are named, a line each.
bool check_compressed(DiskJob& job) {
    std::string damaged;
    for (Item& it : job.t.items) {
        if (!it.listed || it.dir || it.held || it.dos.back() != '~') continue;
        if (!read_scanned(it, job.capacity, &it.bytes)) {
            if (errno == EFBIG)
                return job.fail(job.src + ": does not fit on a " + job.disk + " (" + in_quotes(it.shown) +
                                " grew while it was read)");
            return job.fail(unreadable(it));
        }
        it.held = true;
        it.size = it.bytes.size();
        uint64_t expanded = 0;
        std::string why;
        if (it.bytes.empty())
            job.summary.warnings.push_back(it.shown + ": " + kEmptyWarning);
        else if (!expands_whole(it.bytes, &expanded, &why))
            damaged += (damaged.empty() ? "" : "\n") + it.shown + ": does not expand: " + why;
    }
    return damaged.empty() || job.fail(damaged);
}

}  // namespace

int make_disk(const std::string& src, const std::string& out, const DiskOptions& opt, std::string* error,
              DiskSummary* done) {
    DiskJob job(src, out, opt);
    const auto failed = [&] {
        *error = job.error;
        return 1;
    };
    std::vector<std::string> sources;
    if (!check_request(job) || !scan_folder(job)) return failed();
    if (opt.scanned) opt.scanned();
    if (!read_list(job, &sources) || !take_listed_files(job, sources)) return failed();
    leave_out_originals(job);
    if (!check_fits(job) || !check_compressed(job) || !write_image(job)) return failed();
    if (done) *done = std::move(job.summary);
    return 0;
}

}  // namespace distpack
