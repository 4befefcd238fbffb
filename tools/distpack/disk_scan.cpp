#include "tools/distpack/disk_scan.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <filesystem>

#include "install/inst_list_bytes.h"
#include "platform/dos_names/dos_names.h"
#include "platform/hostfile/read_file.h"
#include "tools/distpack/messages.h"

namespace distpack {
namespace {

constexpr size_t kDosPathMax = inst_list_bytes::kDosPathMax;  // of a path after the drive, "\DRV\BOARD.SYS"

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

void scan_tree(const std::string& root, const std::string& src, Tree* t) {
    t->root = root;
    scan(root, "", shown_folder(src), -1, t);
}

// Why a file found by the scan cannot be read now.
std::string unreadable(const Item& it) {
    return it.shown + ": " +
           (errno == ESTALE ? std::string("changed while the disk was made: no longer the file that was found")
                            : std::string("cannot read: ") + std::strerror(errno));
}

}  // namespace distpack
