#include "tools/distpack/check.h"

#include <sys/stat.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <functional>
#include <memory>
#include <optional>
#include <vector>

#include "install/inst_list_bytes.h"
#include "tools/distpack/codec_io.h"
#include "platform/dos/dos.h"
#include "platform/dos_names/dos_names.h"
#include "platform/fat/fat.h"
#include "platform/run/program.h"
#include "tools/distpack/disk_scan.h"
#include "tools/distpack/list_reader.h"

namespace distpack {
namespace {

namespace fat = platform::fat;

constexpr uint64_t kLargestFile = uint64_t{16} << 20;  // more than any floppy holds

// A disk as the installer reads it: mapped as drive A: of the DOS layer,
// as the installer maps its disk, and its files opened there by their DOS
// paths ("DOS\\DOSINST.INF"). The same names are found, in any case, the
// same links refused, the same damaged images refused.
class DiskFiles {
public:
    // v: the image, for what DOS does not show (its folders' tree); none
    // for a folder.
    explicit DiskFiles(std::unique_ptr<fat::Volume> v) : v_(std::move(v)) {}
    ~DiskFiles() { platform::dos_reset(); }
    DiskFiles(const DiskFiles&) = delete;
    DiskFiles& operator=(const DiskFiles&) = delete;

    // The bytes of the file; false with the reason ("missing", or why it
    // cannot be read).
    bool read(const std::string& dos_path, std::vector<uint8_t>* data, std::string* why) {
        data->clear();
        const int32_t h = platform::dos_open("A:\\" + dos_path, platform::kDosRead);
        if (h < 0) {
            *why = h == -platform::doserr::kFileNotFound || h == -platform::doserr::kPathNotFound ||
                           h == -platform::doserr::kAccessDenied
                       ? "missing"
                       : "cannot be read: DOS error " + std::to_string(-h);
            return false;
        }
        const auto handle = static_cast<uint16_t>(h);
        int32_t got = 0;
        uint8_t buf[32768];
        while (data->size() <= kLargestFile && (got = platform::dos_read(handle, buf, sizeof buf)) > 0)
            data->insert(data->end(), buf, buf + got);
        platform::dos_close(handle);
        if (got < 0) {
            *why = "cannot be read: DOS error " + std::to_string(-got);
            return false;
        }
        if (data->size() > kLargestFile) {
            *why = "larger than any floppy holds";
            return false;
        }
        return true;
    }

    // What is wrong with the disk as a whole, which the installer may not
    // meet but a disk must not have; empty when nothing is.
    std::string damage();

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

std::unique_ptr<DiskFiles> open_disk(const std::string& disk, std::string* error, bool* held_by_journal) {
    struct stat st {};
    if (::stat(disk.c_str(), &st) != 0) {
        *error = disk + ": " + std::strerror(errno);
        return nullptr;
    }
    std::unique_ptr<fat::Volume> v;
    if (!S_ISDIR(st.st_mode)) {
        // As the DOS layer opens it for the installer: an image the user may
        // write is checked whole first, and refused when damaged. Nothing is
        // written: a writer's lock is taken only at its first change.
        std::string why;
        v = fat::Volume::open(disk, fat::Access::as_allowed, &why, held_by_journal);
        if (!v) {
            *error = why;  // it names the image
            return nullptr;
        }
    }
    platform::dos_reset();
    platform::dos_install_default_int24();
    std::string why;
    if (!platform::dos_map_drive('A', disk, &why)) {
        *error = disk + ": " + why;
        return nullptr;
    }
    return std::make_unique<DiskFiles>(std::move(v));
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

std::string DiskFiles::damage() {
    if (!v_) return "";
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
    bool held = false;
    std::unique_ptr<fat::Volume> v = fat::Volume::open(image, fat::Access::read_only, &why, &held);
    if (!v) {
        *error = why;  // it names the image
        return held ? 2 : 1;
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
    bool held = false;
    const std::unique_ptr<DiskFiles> files = open_disk(disk, error, &held);
    if (!files) return held ? 2 : 1;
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
