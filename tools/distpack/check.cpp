#include "tools/distpack/check.h"

#include <sys/stat.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <vector>

#include "install/inst_list_bytes.h"
#include "tools/distpack/codec_io.h"
#include "platform/dos/dos_names.h"
#include "platform/fat/fat.h"
#include "platform/hostfile/read_file.h"
#include "platform/run/program.h"
#include "tools/distpack/disk_scan.h"
#include "tools/distpack/list_reader.h"

namespace distpack {
namespace {

namespace fat = platform::fat;
namespace fs = std::filesystem;

constexpr uint64_t kLargestFile = uint64_t{16} << 20;  // more than any floppy holds

// The files of a disk by their DOS paths ("DOS\DOSINST.INF"), from a disk
// folder or a floppy image, found as DOS finds them (any case).
class DiskFiles {
public:
    virtual ~DiskFiles() = default;
    // The bytes of the file; false with the reason ("missing", or why it
    // cannot be read).
    virtual bool read(const std::string& dos_path, std::vector<uint8_t>* data, std::string* why) = 0;
    // What is wrong with the disk as a whole; empty when nothing is.
    virtual std::string damage() { return ""; }
};

// A disk folder as the installer's drive A: reads it: names matched as DOS
// matches them, and nothing reached outside the folder (a link out of it is
// refused, as the installer refuses it).
class FolderFiles : public DiskFiles {
public:
    explicit FolderFiles(std::string root) : root_(std::move(root)) {
        std::error_code ec;
        real_root_ = fs::canonical(root_, ec);
    }

    bool read(const std::string& dos_path, std::vector<uint8_t>* data, std::string* why) override {
        std::string at = root_;
        for (const std::string& part : platform::split_dos_path(dos_path)) {
            const std::optional<std::string> next = entry(at, part);
            if (!next) {
                *why = "missing";
                return false;
            }
            at += "/" + *next;
        }
        std::error_code ec;
        const fs::path real = fs::weakly_canonical(at, ec);
        if (ec || fs::is_symlink(fs::symlink_status(real, ec)) ||
            std::mismatch(real_root_.begin(), real_root_.end(), real.begin(), real.end()).first != real_root_.end()) {
            *why = "a link out of the disk folder or to nothing, which the installer does not follow";
            return false;
        }
        struct stat st {};
        if (::stat(at.c_str(), &st) != 0 || !S_ISREG(st.st_mode)) {
            *why = "missing";
            return false;
        }
        if (!platform::read_whole_file(at, kLargestFile, data)) {
            *why = std::string("cannot be read: ") + std::strerror(errno);
            return false;
        }
        return true;
    }

private:
    // The host name in folder that DOS would open for part: of the names
    // that are part in another case, the first in byte order; failing that,
    // of those whose DOS form it is, the first.
    static std::optional<std::string> entry(const std::string& folder, const std::string& part) {
        const std::optional<std::string> form = platform::dos_name(part);
        std::optional<std::string> same, by_form;
        std::error_code ec;
        for (const fs::directory_entry& e : fs::directory_iterator(folder, ec)) {
            const std::string name = e.path().filename().string();
            if (platform::same_name(name, part) && (!same || name < *same)) same = name;
            if (form && platform::same_name(name, *form) && (!by_form || name < *by_form)) by_form = name;
        }
        return same ? same : by_form;
    }

    std::string root_;
    fs::path real_root_;  // where the folder really is: nothing outside it is read
};

class ImageFiles : public DiskFiles {
public:
    explicit ImageFiles(std::unique_ptr<fat::Volume> v) : v_(std::move(v)) {}

    bool read(const std::string& dos_path, std::vector<uint8_t>* data, std::string* why) override {
        fat::Handle h = -1;
        fat::Error e = v_->open_file(dos_path, false, &h);
        if (e == fat::Error::not_found || e == fat::Error::path_not_found || e == fat::Error::access_denied) {
            *why = "missing";
            return false;
        }
        uint32_t size = 0, got = 0;
        if (e == fat::Error::none) e = v_->size(h, &size);
        if (e == fat::Error::none) {
            data->resize(size);
            e = v_->read(h, data->data(), size, &got);
            if (e == fat::Error::none && got != size) e = fat::Error::io;
        }
        if (h >= 0) v_->close_file(h);
        if (e != fat::Error::none) {
            *why = std::string("cannot be read: ") + fat::error_text(e);
            return false;
        }
        return true;
    }

    // A tree with a loop or too deep, whatever the installer would read of it.
    std::string damage() override;

private:
    std::unique_ptr<fat::Volume> v_;
};

// The size a compressed file expands to; the codec's message when it does not.
std::optional<uint64_t> expanded_size(const std::vector<uint8_t>& packed, std::string* why) {
    uint64_t size = 0;
    if (expands_whole(packed, &size, why)) return size;
    *why = "does not expand: " + *why;
    return std::nullopt;
}

// A target the installer can make: every part a DOS name.
bool dos_target(const std::string& target) {
    const std::vector<std::string> parts = platform::split_dos_path(target);
    return !parts.empty() &&
           std::all_of(parts.begin(), parts.end(), [](const std::string& p) { return disk_name(p).has_value(); });
}

struct Row {
    std::string file, size, installs, target, result;
};

void print_table(std::FILE* out, std::vector<Row> rows) {
    // The names come from the disk: shown, never obeyed by the terminal.
    for (Row& r : rows)
        for (std::string* s : {&r.file, &r.size, &r.installs, &r.target, &r.result}) *s = platform::printable(*s);
    size_t w[4] = {0, 0, 0, 0};
    for (const Row& r : rows) {
        w[0] = std::max(w[0], r.file.size());
        w[1] = std::max(w[1], r.size.size());
        w[2] = std::max(w[2], r.installs.size());
        w[3] = std::max(w[3], r.target.size());
    }
    for (const Row& r : rows)
        std::fprintf(out, "%-*s  %*s  %*s  %-*s  %s\n", static_cast<int>(w[0]), r.file.c_str(), static_cast<int>(w[1]),
                     r.size.c_str(), static_cast<int>(w[2]), r.installs.c_str(), static_cast<int>(w[3]),
                     r.target.c_str(), r.result.c_str());
}

// The fonts the installer loads from DOS\BIN, each with the length it
// needs to draw from it (its length is read as 16 bits).
struct Font {
    const char* path;
    uint32_t least;
};
constexpr Font kFonts[] = {
    {"DOS\\BIN\\8X16.FNT", 256 * 16}, {"DOS\\BIN\\16X18.FNT", 256 * 36}, {"DOS\\BIN\\8X8.FNT", 0}};
constexpr const char* kHelp = "DOS\\DOSINST.HLP";
constexpr const char* kListPath = "DOS\\DOSINST.INF";

std::unique_ptr<DiskFiles> open_disk(const std::string& disk, std::string* error) {
    struct stat st {};
    if (::stat(disk.c_str(), &st) != 0) {
        *error = disk + ": " + std::strerror(errno);
        return nullptr;
    }
    if (S_ISDIR(st.st_mode)) return std::make_unique<FolderFiles>(disk);
    std::string why;
    // As the installer maps its disk: a disk it could write is checked whole
    // first, and refused when damaged. Nothing is written: a writer's lock
    // is taken only at its first change.
    std::unique_ptr<fat::Volume> v = fat::Volume::open(disk, fat::Access::as_allowed, &why);
    if (!v) {
        *error = why;  // it names the image
        return nullptr;
    }
    return std::make_unique<ImageFiles>(std::move(v));
}

// The folders from the root down to the one being walked: their paths and
// first clusters (0 for the root).
struct WalkPath {
    std::vector<std::string> names;
    std::vector<uint32_t> clusters;
};

using Visit = std::function<void(const std::string& path, const fat::Entry&)>;

// Every entry under dir, depth first in the order on disk, to visit. A
// folder met again on its own path (its entry leads back to a folder that
// holds it) or lying deeper than a DOS path reaches is damage: *damage says
// so for the first, and the walk goes on beside it, never into it.
fat::Error walk(fat::Volume& v, const std::string& dir, WalkPath* path, const Visit& visit, std::string* damage) {
    std::vector<fat::Entry> entries;
    if (const fat::Error e = v.list(dir, &entries); e != fat::Error::none) return e;
    for (const fat::Entry& e : entries) {
        if (e.attr & fat::attr::kVolume) continue;  // the label, and long-name pieces
        const std::string at = dir.empty() ? e.name : dir + "\\" + e.name;
        visit(at, e);
        if (!e.directory()) continue;
        const auto again = std::find(path->clusters.begin(), path->clusters.end(), e.cluster);
        std::string wrong;
        if (again != path->clusters.end()) {
            const std::string& first = path->names[static_cast<size_t>(again - path->clusters.begin())];
            wrong = "the folder " + at + " is " + (first.empty() ? "the root folder" : first) +
                    " again, a loop (fsck.fat -n shows it)";
        } else if (1 + at.size() > inst_list_bytes::kDosPathMax) {
            wrong = "the folder " + at + " lies deeper than the " + std::to_string(inst_list_bytes::kDosPathMax) +
                    " characters a DOS path reaches";
        }
        if (!wrong.empty()) {
            if (damage->empty()) *damage = "damaged: " + wrong;
            continue;
        }
        path->names.push_back(at);
        path->clusters.push_back(e.cluster);
        const fat::Error sub = walk(v, at, path, visit, damage);
        path->names.pop_back();
        path->clusters.pop_back();
        if (sub != fat::Error::none) return sub;
    }
    return fat::Error::none;
}

fat::Error walk_all(fat::Volume& v, const Visit& visit, std::string* damage) {
    WalkPath path{{""}, {0}};
    return walk(v, "", &path, visit, damage);
}

std::string ImageFiles::damage() {
    std::string damage;
    const fat::Error e = walk_all(
        *v_, [](const std::string&, const fat::Entry&) {}, &damage);
    return e == fat::Error::none ? damage : std::string("cannot be read: ") + fat::error_text(e);
}

void print_entry(std::FILE* out, const std::string& path, const fat::Entry& e) {
    const unsigned year = 1980u + (e.date >> 9), month = (e.date >> 5) & 15u, day = e.date & 31u;
    const unsigned hour = e.time >> 11, minute = (e.time >> 5) & 63u, second = (e.time & 31u) * 2;
    const std::string size = e.directory() ? "<DIR>" : std::to_string(e.size);
    std::fprintf(out, "%04u-%02u-%02u %02u:%02u:%02u %10s  %s\n", year, month, day, hour, minute, second, size.c_str(),
                 platform::printable(path).c_str());
}

}  // namespace

int list_image(const std::string& image, std::FILE* out, std::string* error) {
    struct stat st {};
    if (::stat(image.c_str(), &st) == 0 && S_ISDIR(st.st_mode)) {
        *error = image + ": a folder, not an image (ls -R shows it)";
        return 1;
    }
    std::string why;
    std::unique_ptr<fat::Volume> v = fat::Volume::open(image, fat::Access::read_only, &why);
    if (!v) {
        *error = why;  // it names the image
        return 1;
    }
    std::string damage;
    const auto show = [&](const std::string& path, const fat::Entry& e) { print_entry(out, path, e); };
    if (const fat::Error e = walk_all(*v, show, &damage); e != fat::Error::none) {
        *error = image + ": cannot be read: " + fat::error_text(e);
        return 1;
    }
    if (!damage.empty()) {
        *error = image + ": " + damage;
        return 1;
    }
    return 0;
}

int check_disk(const std::string& disk, std::FILE* out, std::vector<std::string>* warnings, std::string* error) {
    const std::unique_ptr<DiskFiles> files = open_disk(disk, error);
    if (!files) return 1;
    std::vector<std::string> problems;
    std::vector<Row> rows = {{"FILE", "SIZE", "INSTALLS", "TARGET", "RESULT"}};

    std::vector<uint8_t> data;
    std::string why;
    std::vector<ListEntry> entries;
    if (!files->read(kListPath, &data, &why)) {
        problems.push_back(std::string(kListPath) + " " + why);
    } else if (!list_entries(std::string(data.begin(), data.end()), &entries, &why)) {
        problems.push_back(std::string(kListPath) + ": " + why);
    }
    if (const std::string damage = files->damage(); !damage.empty()) problems.push_back(damage);
    uint64_t total = 0;
    for (const ListEntry& e : entries) {
        Row row{e.source, "-", "-", e.target, "ok"};
        std::string wrong;
        if (!files->read(e.source, &data, &why)) {
            wrong = why;
        } else {
            row.size = std::to_string(data.size());
            std::optional<uint64_t> installs = data.size();
            if (e.source.back() == '~') installs = expanded_size(data, &wrong);
            if (e.source.back() == '~' && data.empty()) {
                row.result = "ok, but empty";
                warnings->push_back(e.source + ": " + kEmptyWarning);
            }
            if (installs) {
                row.installs = std::to_string(*installs);
                total += *installs;
            }
        }
        if (wrong.empty() && !dos_target(e.target)) wrong = "the target is no DOS name";
        if (!wrong.empty()) {
            row.result = wrong;
            problems.push_back(e.source + ": " + wrong);
        }
        rows.push_back(row);
    }
    for (const Font& f : kFonts) {
        Row row{f.path, "-", "", "(font)", "ok"};
        if (!files->read(f.path, &data, &why)) {
            row.result = why;
        } else {
            row.size = std::to_string(data.size());
            if (data.size() < f.least || data.size() % 65536 < f.least)
                row.result = "too short: the installer needs " + std::to_string(f.least) + " bytes";
        }
        if (row.result != "ok") problems.push_back(std::string(f.path) + ": " + row.result);
        rows.push_back(row);
    }
    // Without it the installer still installs everything; only its help is empty.
    Row help{kHelp, "-", "", "(help)", "ok"};
    if (files->read(kHelp, &data, &why))
        help.size = std::to_string(data.size());
    else
        help.result = why + " (the installer shows no help)";
    rows.push_back(help);

    print_table(out, rows);
    std::fprintf(out, "The installation needs %llu bytes in %zu files.\n", static_cast<unsigned long long>(total),
                 entries.size());
    if (problems.empty()) {
        std::fprintf(out, "%s: the installer would install every file.\n", disk.c_str());
        return 0;
    }
    std::fprintf(out, "%s: the installer would not install it all:\n", disk.c_str());
    for (const std::string& p : problems) std::fprintf(out, "  %s\n", platform::printable(p).c_str());
    return 1;
}

}  // namespace distpack
