#include "tools/distpack/disk.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <ctime>
#include <filesystem>
#include <iterator>
#include <map>
#include <memory>
#include <optional>

#include "codec/cmp.h"
#include "codec/cmpfile.h"
#include "tools/distpack/codec_io.h"
#include "install/inst_list_bytes.h"
#include "platform/dos/dos_names.h"
#include "platform/fat/fat.h"
#include "platform/hostfile/read_file.h"
#include "platform/hostfile/temp_file.h"
#include "tools/distpack/distpack.h"

namespace distpack {
namespace {

namespace fs = std::filesystem;
namespace fat = platform::fat;

// The installer's limits for its list.
constexpr size_t kListBufferBytes = inst_list_bytes::kBufferBytes;
constexpr size_t kListMaxFiles = inst_list_bytes::kMaxFiles;
constexpr size_t kMaxPath = inst_list_bytes::kMaxPath;        // the installer's folder plus a source name
constexpr size_t kDiskFolder = 3;                             // "A:\", where the installer runs from a floppy
constexpr size_t kDosPathMax = inst_list_bytes::kDosPathMax;  // of a path after the drive, "\DRV\BOARD.SYS"
constexpr const char* kList = "DOS\\DOSINST.INF";

std::string in_quotes(const std::string& s) { return "'" + s + "'"; }

// A few names for a message, the rest counted.
std::string some(const std::vector<std::string>& names) {
    std::string s;
    const size_t shown = std::min<size_t>(names.size(), 5);
    for (size_t i = 0; i < shown; ++i) s += (i ? ", " : "") + names[i];
    if (names.size() > shown) s += " and " + std::to_string(names.size() - shown) + " more";
    return s;
}

// A name leaves the disk: from the root, with a drive, or with a ".." step
// (the installer skips such lines).
using inst_list_bytes::escapes;

// What the installer would skip of a file line, and what DOS could not
// make of it; false with the reason.
bool check_entry(const std::string& source, const std::string& target, std::string* error) {
    if (escapes(source)) {
        *error = "the list names " + in_quotes(source) + ", which lies outside the disk";
        return false;
    }
    if (escapes(target)) {
        *error = "the list copies to " + in_quotes(target) + ", which lies outside the installation folder";
        return false;
    }
    if (kDiskFolder + source.size() > kMaxPath) {
        *error = "the list names " + in_quotes(source) + ", longer than the installer takes";
        return false;
    }
    for (const std::string* name : {&source, &target}) {
        if (1 + name->size() > kDosPathMax) {
            *error = "the list names " + in_quotes(*name) + ", longer than the " + std::to_string(kDosPathMax) +
                     " characters DOS takes for a path";
            return false;
        }
        if (const std::string device = inst_list_bytes::device_in(*name); !device.empty()) {
            *error = "the list names " + in_quotes(*name) + ", which is a DOS device (" + device + ")";
            return false;
        }
    }
    return true;
}

// A name of a directory line, made inside folder (relative to the
// installation folder): what the installer would skip, and what DOS could
// not make; false with the reason.
bool check_folder(const std::string& name, const std::string& folder, std::string* error) {
    const std::string path = folder.empty() ? name : folder + "\\" + name;
    if (escapes(name)) {
        *error = "the list makes the folder " + in_quotes(name) + ", which lies outside the installation folder";
        return false;
    }
    if (name.size() > kMaxPath) {
        *error = "the list makes the folder " + in_quotes(name) + ", longer than the installer takes";
        return false;
    }
    if (1 + path.size() > kDosPathMax) {
        *error = "the list makes the folder " + in_quotes(path) + ", longer than the " + std::to_string(kDosPathMax) +
                 " characters DOS takes for a path";
        return false;
    }
    if (const std::string device = inst_list_bytes::device_in(name); !device.empty()) {
        *error = "the list makes the folder " + in_quotes(name) + ", which is a DOS device (" + device + ")";
        return false;
    }
    return true;
}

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

struct Tree {
    std::string root;         // the folder scanned, canonical
    std::vector<Item> items;  // parents before children, sorted by name within a folder
    std::map<std::string, size_t> by_dos;
    std::vector<std::string> bad_names, refused;
};

// Whether a host name found in the folder can go onto the disk: a file or
// a folder, through a link only to a file inside the folder (root). The
// reason when not (" is a broken link"), with *st filled when it can.
std::string disk_entry(const std::string& host, const std::string& root, struct stat* st) {
    if (::lstat(host.c_str(), st) != 0) return std::string(" cannot be read (") + std::strerror(errno) + ")";
    const bool link = S_ISLNK(st->st_mode);
    if (link && ::stat(host.c_str(), st) != 0) return " is a broken link";
    if (link) {
        // A link must not carry a file from elsewhere onto a disk that is
        // given away (a key, a file of another user).
        std::error_code ec;
        const std::string target = std::filesystem::canonical(host, ec).string();
        if (ec || target.compare(0, root.size() + 1, root + "/") != 0)
            return " is a link to " + (ec ? std::string("a file that cannot be found") : in_quotes(target)) +
                   ", outside the folder";
    }
    // A linked folder could hold the folder itself.
    if (S_ISDIR(st->st_mode) && link) return " is a link to a folder";
    if (!S_ISDIR(st->st_mode) && !S_ISREG(st->st_mode)) return " is neither a file nor a folder";
    return "";
}

// Adds the names of host_dir and, depth first, its folders to t: each name
// in DOS form, sorted within its folder; names that cannot go onto a disk
// are collected with the reason.
void scan(const std::string& host_dir, const std::string& dos_dir, const std::string& shown_dir, int parent, Tree* t) {
    DIR* d = ::opendir(host_dir.c_str());
    if (!d) {
        t->refused.push_back(in_quotes(shown_dir) + " cannot be read (" + std::strerror(errno) + ")");
        return;
    }
    std::vector<std::pair<std::string, std::string>> names;  // DOS form, host name
    for (dirent* e; (e = ::readdir(d)) != nullptr;) {
        const std::string name = e->d_name;
        if (name == "." || name == "..") continue;
        const std::optional<std::string> dn = disk_name(name);
        if (!dn) {
            t->bad_names.push_back(in_quotes(shown_dir + name));
            continue;
        }
        names.emplace_back(*dn, name);
    }
    ::closedir(d);
    std::sort(names.begin(), names.end());
    for (size_t i = 0; i < names.size(); ++i) {
        const auto& [dn, name] = names[i];
        const std::string shown = shown_dir + name;
        if (i > 0 && names[i - 1].first == dn) {
            t->refused.push_back(in_quotes(shown_dir + names[i - 1].second) + " and " + in_quotes(shown) +
                                 " are one name on a DOS disk");
            continue;
        }
        const std::string host = host_dir + "/" + name;
        struct stat st {};
        if (const std::string why = disk_entry(host, t->root, &st); !why.empty()) {
            t->refused.push_back(in_quotes(shown) + why);
            continue;
        }
        Item it;
        it.dos = dos_dir.empty() ? dn : dos_dir + "\\" + dn;
        // DOS could not reach it: list and check would call the disk damaged.
        if (1 + it.dos.size() > kDosPathMax) {
            t->refused.push_back(in_quotes(shown) + " lies deeper than the " + std::to_string(kDosPathMax) +
                                 " characters a DOS path reaches");
            continue;
        }
        it.leaf = dn;
        it.host = host;
        it.shown = shown;
        it.parent = parent;
        it.dir = S_ISDIR(st.st_mode);
        it.size = it.dir ? 0 : static_cast<uint64_t>(st.st_size);
        it.mtime = st.st_mtime;
        it.device = st.st_dev;
        it.inode = st.st_ino;
        const int index = static_cast<int>(t->items.size());
        t->by_dos[it.dos] = t->items.size();
        t->items.push_back(std::move(it));
        // a copy: the items grow while the folder is read
        if (S_ISDIR(st.st_mode)) scan(host, std::string(t->items.back().dos), shown + "/", index, t);
    }
}

// The codec's output into a byte vector that may not grow past a limit.
struct capped_sink {
    std::vector<uint8_t>* out;
    uint64_t limit;
    bool over = false;
};
int16_t capped_write(void* ctx, const uint8_t* buf, int32_t n) {
    auto* s = static_cast<capped_sink*>(ctx);
    if (s->out->size() + static_cast<size_t>(n) > s->limit) {
        s->over = true;
        return -1;
    }
    s->out->insert(s->out->end(), buf, buf + n);
    return 0;
}

// Why a file found by the scan cannot be read now.
std::string unreadable(const Item& it) {
    return it.shown + ": " +
           (errno == ESTALE ? std::string("changed while the disk was made: no longer the file that was found")
                            : std::string("cannot read: ") + std::strerror(errno));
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
    capped_sink dst{out, limit};
    auto state = std::make_unique_for_overwrite<cmp_stru>();  // the codec sets what it reads
    const int16_t r = cmp_compress_file(state.get(), src.reader(), cmp_writer{&dst, capped_write},
                                        static_cast<int16_t>(options{}.block));
    const int saved = errno;
    std::fclose(f);
    errno = saved;
    if (dst.over) return Packed::too_big;
    return r == cmp_ok ? Packed::ok : Packed::unreadable;
}

uint64_t clusters_for(uint64_t bytes, uint64_t cluster) { return (bytes + cluster - 1) / cluster; }

// Folder name as messages show it: with the separator the user typed.
std::string shown_folder(const std::string& src) { return src.empty() || src.back() == '/' ? src : src + "/"; }

}  // namespace

std::optional<std::string> disk_name(const std::string& host) {
    for (char ch : host)
        if (static_cast<unsigned char>(ch) >= 0x80) return std::nullopt;
    return platform::dos_name(host);
}

int open_scanned(const ScannedFile& f) {
    // Without O_NONBLOCK a FIFO would wait here for a writer.
    const int fd = ::open(f.host.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
    if (fd < 0) return -1;
    struct stat st {};
    if (::fstat(fd, &st) != 0 || !S_ISREG(st.st_mode) || st.st_dev != f.device || st.st_ino != f.inode) {
        ::close(fd);
        errno = ESTALE;
        return -1;
    }
    return fd;
}

bool read_scanned(const ScannedFile& f, uint64_t limit, std::vector<uint8_t>* data) {
    const int fd = open_scanned(f);
    if (fd < 0) return false;
    const bool ok = platform::read_whole_fd(fd, limit, data);
    const int saved = errno;
    ::close(fd);
    errno = saved;
    return ok;
}

namespace {

namespace rules = inst_list_bytes;

// The list read as the installer reads it, a line at a time; p is the next
// byte. Each line reader says whether the byte that ended its line was
// taken (else the rest of the line is skipped).
struct ListReader {
    const std::string& text;
    size_t p = 0;

    // The installer writes a zero after the last byte read; names end there.
    uint8_t byte(size_t at) const { return at < text.size() ? static_cast<uint8_t>(text[at]) : uint8_t{0}; }
    // Byte b, followed by the byte at next, ended its line.
    bool ends_line(uint8_t b, size_t next) const { return rules::ends_line(b, next < text.size() ? byte(next) : -1); }

    // After the ";": the names run to the first byte that is no name byte
    // and no ","; each folder is made inside the one before.
    bool directory_line(bool* line_done, std::string* error) {
        std::string name, folder;
        for (;;) {
            const uint8_t b = byte(p++);
            if (rules::starts_name(b) && b != rules::kDirectorySeparator) {
                name += static_cast<char>(b);
                continue;
            }
            if (!name.empty()) {
                if (!check_folder(name, folder, error)) return false;
                folder += (folder.empty() ? "" : "\\") + name;
                name.clear();
            }
            if (b != rules::kDirectorySeparator) break;
        }
        *line_done = ends_line(byte(p - 1), p);
        return true;
    }

    // From the source's first byte (just taken): SOURCE TARGET, the target
    // perhaps on the next line. *at_end when the list ends before a target:
    // the installer takes no entry then, and reads no further.
    bool file_line(std::vector<ListEntry>* entries, bool* line_done, bool* at_end, std::string* error) {
        const size_t len = text.size();
        const size_t start = p - 1;
        while (rules::in_name(byte(p))) ++p;
        const std::string source = text.substr(start, p - start);
        ++p;
        while (p < len && !rules::in_name(byte(p))) ++p;
        if (p >= len) {
            *at_end = true;
            return true;
        }
        const size_t target_at = p;
        while (rules::in_name(byte(p))) ++p;
        const std::string target = text.substr(target_at, p - target_at);
        const uint8_t end = byte(p);
        ++p;
        *line_done = ends_line(end, p);
        if (!check_entry(source, target, error)) return false;
        if (entries->size() == kListMaxFiles) {
            *error = "the installer takes at most " + std::to_string(kListMaxFiles) + " file lines";
            return false;
        }
        entries->push_back({source, target});
        return true;
    }

    void skip_rest_of_line() {
        for (bool done = false; !done && p < text.size();) {
            const uint8_t b = byte(p++);
            done = ends_line(b, p);
        }
    }
};

}  // namespace

bool list_entries(const std::string& text, std::vector<ListEntry>* entries, std::string* error) {
    entries->clear();
    if (text.size() >= kListBufferBytes) {
        *error = "the installer reads lists of less than " + std::to_string(kListBufferBytes) +
                 " bytes; this one has " + std::to_string(text.size());
        return false;
    }
    ListReader r{text};
    while (r.p < text.size()) {
        const uint8_t b = r.byte(r.p++);
        bool line_done = r.ends_line(b, r.p);
        if (b == rules::kDirectory) {
            if (!r.directory_line(&line_done, error)) return false;
        } else if (b != rules::kComment && rules::starts_name(b)) {
            bool at_end = false;
            if (!r.file_line(entries, &line_done, &at_end, error)) return false;
            if (at_end) break;
        }
        if (!line_done) r.skip_rest_of_line();
    }
    return true;
}

bool list_sources(const std::string& text, std::vector<std::string>* sources, std::string* error) {
    std::vector<ListEntry> entries;
    sources->clear();
    if (!list_entries(text, &entries, error)) return false;
    for (const ListEntry& e : entries) sources->push_back(e.source);
    return true;
}

namespace {

// One run of make_disk: what it was asked, what it found, what it made.
struct DiskJob {
    const std::string& src;
    const std::string& out;
    const disk_options& opt;
    const fat::FloppyFormat* format = nullptr;
    uint64_t cluster = 0, capacity = 0;  // bytes
    std::string disk;                    // "1440 KB disk", for messages
    fs::path src_real;
    Tree t;
    disk_summary summary;
    std::string error;

    DiskJob(const std::string& src_, const std::string& out_, const disk_options& opt_)
        : src(src_), out(out_), opt(opt_) {}
    bool fail(const std::string& why) {
        error = why;
        return false;
    }
};

// The options, the folder and OUT, before anything is read or written.
bool check_request(DiskJob& job) {
    const disk_options& opt = job.opt;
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
    job.t.root = job.src_real.string();
    scan(job.t.root, "", shown_folder(job.src), -1, &job.t);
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

// Whether it fits: clusters of files and folders, entries of the root.
bool check_fits(DiskJob& job) {
    const Tree& t = job.t;
    std::vector<uint64_t> entries(t.items.size(), 2);  // a folder's "." and ".."
    uint64_t root_entries = job.opt.label.empty() ? 0 : 1;
    for (const Item& it : t.items) {
        if (it.left_out) continue;
        if (it.parent < 0)
            ++root_entries;
        else
            ++entries[static_cast<size_t>(it.parent)];
    }
    if (root_entries > job.format->root_entries)
        return job.fail(job.src + ": the root folder of a " + job.disk + " holds " +
                        std::to_string(job.format->root_entries) + " entries; this one needs " +
                        std::to_string(root_entries) + (job.opt.label.empty() ? "" : " with the label"));
    uint64_t need = 0;
    for (size_t i = 0; i < t.items.size(); ++i) {
        const Item& it = t.items[i];
        if (it.left_out) continue;
        need += it.dir ? clusters_for(entries[i] * 32, job.cluster) : clusters_for(it.size, job.cluster);
    }
    const uint64_t need_bytes = need * job.cluster;
    if (need_bytes > job.capacity)
        return job.fail(job.src + ": does not fit on a " + job.disk + ": it needs " + std::to_string(need_bytes) +
                        " bytes, " + std::to_string(need_bytes - job.capacity) + " more than the " +
                        std::to_string(job.capacity) + " it holds");
    return true;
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

// A date in UTC, in DOS form, held between 1980 and 2107 as dos_stamp does.
platform::DosStamp utc_stamp(std::time_t t) {
    std::tm u{};
    if (!::gmtime_r(&t, &u) || u.tm_year < 80) return platform::kFirstDosStamp;
    if (u.tm_year > 207) return platform::kLastDosStamp;
    return {static_cast<uint16_t>((u.tm_year - 80) << 9 | (u.tm_mon + 1) << 5 | u.tm_mday),
            static_cast<uint16_t>(u.tm_hour << 11 | u.tm_min << 5 | u.tm_sec / 2)};
}

// An item's date on the image: its host date in local time, or with a
// source date no later than that, in UTC, so that every build of the same
// sources in any time zone stamps alike.
platform::DosStamp image_stamp(const DiskJob& job, std::time_t mtime) {
    if (!job.opt.source_date) return platform::dos_stamp(mtime);
    return utc_stamp(std::min(mtime, *job.opt.source_date));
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

// The image, in a temporary file beside OUT, moved into place when complete.
bool write_image(DiskJob& job) {
    const std::string& out = job.out;
    platform::TempFile tmp;
    if (!tmp.create(out, "distpack")) return job.fail(out + ": cannot create: " + std::strerror(errno));
    if (!tmp.close_fd()) return job.fail(out + ": cannot write: " + std::strerror(errno));
    fat::FormatOptions format{job.opt.kb, job.opt.label, 0};
    if (job.opt.source_date) {
        // As DOS's FORMAT makes it from the moment of formatting: the date's
        // words added to the time's.
        const platform::DosStamp at = utc_stamp(*job.opt.source_date);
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

}  // namespace

int make_disk(const std::string& src, const std::string& out, const disk_options& opt, std::string* error,
              disk_summary* done) {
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
