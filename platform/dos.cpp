#include "platform/dos.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <cctype>
#include <cerrno>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <filesystem>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <system_error>
#include <vector>

#include "platform/cpu.h"
#include "platform/dos/dos_names.h"
#include "platform/fat/fat.h"
#include "platform/run/activity.h"

namespace platform {
namespace {

namespace fs = std::filesystem;

using Image = std::shared_ptr<fat::Volume>;

struct Drive {
    fs::path root;                 // canonical host folder, or
    Image image;                   // a FAT disk image instead
    std::vector<std::string> cwd;  // components below the root, as found on the host or the image
    DriveOptions options;
    bool full = false;     // a planned disk-full fault has filled it
    std::string reported;  // the image's damage last told on stderr
};

// An open host file descriptor, closed when it is dropped.
class HostFd {
public:
    HostFd() = default;
    explicit HostFd(int fd) : fd_(fd) {}
    HostFd(HostFd&& o) noexcept : fd_(o.release()) {}
    HostFd& operator=(HostFd&& o) noexcept {
        if (this != &o) {
            close();
            fd_ = o.release();
        }
        return *this;
    }
    ~HostFd() { close(); }
    int get() const { return fd_; }
    explicit operator bool() const { return fd_ >= 0; }
    int release() {
        const int fd = fd_;
        fd_ = -1;
        return fd;
    }
    // 0, or the errno of a failed close.
    int close() {
        if (fd_ < 0) return 0;
        const int r = ::close(release());
        return r == 0 || errno == EINTR ? 0 : errno;
    }

private:
    int fd_ = -1;
};

struct OpenFile {
    HostFd fd;
    fs::path host;
    Image image;  // a file on a disk image: its volume and handle there
    fat::Handle fh = -1;
    bool can_read = false, can_write = false;
    uint8_t drive = 0;
    bool open() const { return fd || image; }
};

constexpr FarPtr kDosInt24{0xF000, 0xE024};

// Offers a hardware error to vector 24h; true when the handler asks for a retry.
bool offer_int24(uint8_t drive, bool write, uint16_t code) {
    Regs r;
    r.ax = static_cast<uint16_t>(((write ? 0x01 : 0x00) | 0x18) << 8 | drive);
    r.di = code;
    int86(0x24, r);
    return r.al() == critical::kRetry;
}

// Runs attempt until it gives a result, offering each hardware error to
// vector 24h while the handler asks for a retry. attempt() returns the
// call's result, or nothing after a hardware error whose code it stores.
template <class Attempt>
int32_t guarded(uint8_t drive, bool write, Attempt attempt) {
    for (int tries = 0;; ++tries) {
        uint16_t code = 0;
        const std::optional<int32_t> result = attempt(code);
        if (result) return *result;
        if (!offer_int24(drive, write, code) || tries >= critical::kMaxRetries) return -doserr::kFailOnInt24;
    }
}

// Host errors that count as hardware errors rather than ordinary results.
bool host_hardware_error(int err) { return err == EIO || err == EROFS; }
// Host errors that mean the disk has no room left.
bool host_disk_full(int err) { return err == ENOSPC || err == EDQUOT || err == EFBIG; }

constexpr int kFirstHandle = 5;  // 0-4 are the standard devices
constexpr int kMaxHandles = 20;

std::array<std::optional<Drive>, 26> g_drives;
std::array<OpenFile, kMaxHandles> g_files;
uint8_t g_current = 2;

// ---- Planned faults ----

constexpr size_t kCalls = static_cast<size_t>(DosCall::count);
std::array<uint32_t, kCalls> g_calls{};
std::map<std::pair<DosCall, uint32_t>, DosFault> g_faults;

bool writes(DosCall call) { return call != DosCall::open && call != DosCall::read; }

// Counts a call; when a fault was planned for it, the result the call must
// give instead of doing its work. Nothing means go on (no fault, a disk-full
// write that the caller shortens, or a retry asked for by vector 24h).
std::optional<int32_t> planned_fault(DosCall call, uint8_t drive) {
    const uint32_t nth = ++g_calls[static_cast<size_t>(call)];
    const auto it = g_faults.find({call, nth});
    if (it == g_faults.end()) return std::nullopt;
    switch (it->second) {
        case DosFault::vanished:
            return -doserr::kFileNotFound;
        case DosFault::disk_full:
            if (call != DosCall::write) return -doserr::kAccessDenied;
            if (g_drives[drive]) g_drives[drive]->full = true;
            return std::nullopt;
        case DosFault::hardware:
        case DosFault::write_protected: {
            const uint16_t code = it->second == DosFault::write_protected ? critical::kWriteProtect
                                  : writes(call)                         ? critical::kWriteFault
                                                                         : critical::kReadFault;
            // A retry gets the real call: the fault was a passing one.
            if (offer_int24(drive, writes(call), code)) return std::nullopt;
            return -doserr::kFailOnInt24;
        }
    }
    return std::nullopt;
}

// ---- Names ----

bool valid_component(const std::string& c) {
    for (char ch : c)
        if (ch == '*' || ch == '?' || ch == ':' || ch == '\0' || ch == '<' || ch == '>' || ch == '|' || ch == '"')
            return false;
    return true;
}

// The name DOS gives a new file or directory; nothing when DOS refuses it.
std::optional<std::string> dos_form(const std::string& name) { return dos_name(name); }

// The existing entry of dir whose name matches name case-insensitively, or
// failing that its DOS form ("NORV." finds NORV).
std::optional<std::string> find_entry(const fs::path& dir, const std::string& name) {
    const std::optional<std::string> form = dos_form(name);
    std::error_code ec;
    std::optional<std::string> best, by_form;
    for (const auto& entry : fs::directory_iterator(dir, ec)) {
        const std::string n = entry.path().filename().string();
        if (same_name(n, name) && (!best || n < *best)) best = n;
        if (form && same_name(n, *form) && (!by_form || n < *by_form)) by_form = n;
    }
    return best ? best : by_form;
}

// ---- Paths ----

// What a resolved path holds: kinds other than a regular file or a folder
// are treated as absent.
enum class HostKind { none, file, folder, other };
HostKind host_kind(const fs::path& p) {
    struct stat st {};
    if (::stat(p.c_str(), &st) != 0) return HostKind::none;
    if (S_ISREG(st.st_mode)) return HostKind::file;
    if (S_ISDIR(st.st_mode)) return HostKind::folder;
    return HostKind::other;
}

struct Resolved {
    Resolved() = default;
    explicit Resolved(int32_t e) : error(e) {}
    int32_t error = 0;
    uint8_t drive = 0;
    std::vector<std::string> parts;  // host (or image) names; the last may not exist yet
    bool last_exists = false;
    bool new_name_ok = true;  // a missing last name is one DOS can create
    HostKind kind = HostKind::none;
    fs::path host;
    Image image;         // on an image drive:
    std::string inside;  // the path in the image ("\DIR\FILE")
    // The call's result when the path did not resolve: a drive that does not
    // exist, named inside a path, is a path not found.
    int32_t failure() const { return -(error == doserr::kInvalidDrive ? doserr::kPathNotFound : error); }
};

// Tells once on stderr what is wrong with a damaged image; the call itself
// fails through vector 24h like an unreadable sector.
void report_damage(uint8_t drive) {
    if (drive >= 26 || !g_drives[drive] || !g_drives[drive]->image) return;
    Drive& d = *g_drives[drive];
    if (d.image->problem() == d.reported) return;
    d.reported = d.image->problem();
    std::fprintf(stderr, "drive %c: %s is damaged: %s\n", 'A' + drive, d.image->image().c_str(), d.reported.c_str());
}

// A volume's answer as the call's result, or nothing after a hardware error
// whose code it stores. A full disk or directory is access denied, as for a
// folder.
std::optional<int32_t> image_result(fat::Error e, uint8_t drive, bool write, uint16_t& code, int32_t ok = 0) {
    switch (e) {
        case fat::Error::none: return ok;
        case fat::Error::not_found: return -doserr::kFileNotFound;
        case fat::Error::path_not_found: return -doserr::kPathNotFound;
        case fat::Error::exists: return -doserr::kFileExists;
        case fat::Error::access_denied:
        case fat::Error::dir_full:
        case fat::Error::disk_full: return -doserr::kAccessDenied;
        case fat::Error::bad_handle: return -doserr::kInvalidHandle;
        case fat::Error::write_protected: code = critical::kWriteProtect; return std::nullopt;
        case fat::Error::io: code = write ? critical::kWriteFault : critical::kReadFault; return std::nullopt;
        case fat::Error::damaged:
            report_damage(drive);
            code = critical::kReadFault;
            return std::nullopt;
    }
    return -doserr::kAccessDenied;
}

bool inside_root(const fs::path& root, const fs::path& p) {
    std::error_code ec;
    const fs::path canon = fs::weakly_canonical(p, ec);
    if (ec) return false;
    auto r = root.begin();
    auto c = canon.begin();
    for (; r != root.end(); ++r, ++c)
        if (c == canon.end() || *r != *c) return false;
    return true;
}

// The image's own names for parts; an unreadable directory on the way is a
// read fault offered to vector 24h.
Resolved resolve_image(Resolved res, const std::vector<std::string>& parts) {
    const Drive& drive = *g_drives[res.drive];
    fat::Volume::Lookup l;
    const int32_t r = guarded(res.drive, false, [&](uint16_t& code) -> std::optional<int32_t> {
        l = drive.image->lookup(join_dos_path(parts));
        if (l.error == fat::Error::path_not_found) return -doserr::kPathNotFound;
        return image_result(l.error, res.drive, false, code);
    });
    if (r < 0) return Resolved(-r);
    res.image = drive.image;
    res.parts = l.names;
    res.inside = join_dos_path(l.names);
    res.last_exists = l.exists;
    res.new_name_ok = l.name_ok;
    res.kind = !l.exists ? HostKind::none : l.entry.directory() ? HostKind::folder : HostKind::file;
    return res;
}

Resolved resolve(const std::string& path) {
    Resolved res;
    std::string rest = path;
    res.drive = g_current;
    if (rest.size() >= 2 && rest[1] == ':') {
        const int letter = std::toupper(static_cast<unsigned char>(rest[0]));
        if (letter < 'A' || letter > 'Z') return Resolved(doserr::kInvalidDrive);
        res.drive = static_cast<uint8_t>(letter - 'A');
        rest = rest.substr(2);
    }
    if (!g_drives[res.drive]) return Resolved(doserr::kInvalidDrive);
    const Drive& drive = *g_drives[res.drive];

    const bool absolute = !rest.empty() && (rest[0] == '\\' || rest[0] == '/');
    const std::vector<std::string> words = split_dos_path(rest);
    std::vector<std::string> parts = absolute ? std::vector<std::string>{} : drive.cwd;
    for (const std::string& w : words) {
        if (w == ".") continue;
        if (w == "..") {
            if (!parts.empty()) parts.pop_back();
            continue;
        }
        if (!valid_component(w)) return Resolved(doserr::kPathNotFound);
        parts.push_back(w);
    }
    if (drive.image) return resolve_image(res, parts);
    // Match every component against the host; only the last may be new.
    fs::path host = drive.root;
    for (size_t i = 0; i < parts.size(); ++i) {
        const auto found = find_entry(host, parts[i]);
        const bool last = i + 1 == parts.size();
        if (found) {
            parts[i] = *found;
        } else if (!last) {
            return Resolved(doserr::kPathNotFound);
        } else {
            const auto form = dos_form(parts[i]);
            res.new_name_ok = form.has_value();
            if (form) parts[i] = *form;
        }
        if (last) res.last_exists = found.has_value();
        host /= parts[i];
        if (!last && !fs::is_directory(host)) return Resolved(doserr::kPathNotFound);
    }
    if (parts.empty()) res.last_exists = true;
    // A link that leads nowhere could be followed out of the drive by a
    // create; it is refused like a link that leads out.
    std::error_code ec;
    if (res.last_exists && fs::is_symlink(fs::symlink_status(host, ec)) && !fs::exists(host, ec))
        return Resolved(doserr::kAccessDenied);
    if (!inside_root(drive.root, host)) return Resolved(doserr::kAccessDenied);
    res.parts = parts;
    res.host = host;
    res.kind = res.last_exists ? host_kind(host) : HostKind::none;
    return res;
}

OpenFile* file_of(uint16_t handle) {
    if (handle < kFirstHandle || handle >= kMaxHandles || !g_files[handle].open()) return nullptr;
    return &g_files[handle];
}

int free_handle() {
    int h = kFirstHandle;
    while (h < kMaxHandles && g_files[h].open()) ++h;
    return h;
}

// Opens (or creates) a file on an image drive and keeps it as a DOS handle.
// A read-only image opens files for writing as a write-protected floppy
// does: the writes fail, not the open.
int32_t open_image(const Resolved& r, bool read, bool write, int create_how) {
    const int h = free_handle();
    if (h == kMaxHandles) return -doserr::kTooManyOpenFiles;
    const bool creating = create_how != 0;
    return guarded(r.drive, creating, [&](uint16_t& code) -> std::optional<int32_t> {
        if (creating && g_drives[r.drive]->options.write_protected) {
            code = critical::kWriteProtect;
            return std::nullopt;
        }
        fat::Handle fh = -1;
        const fat::Error e = creating ? r.image->create(r.inside, create_how == O_EXCL, &fh)
                                      : r.image->open_file(r.inside, write && r.image->writable(), &fh);
        const std::optional<int32_t> result = image_result(e, r.drive, creating, code, h);
        if (e == fat::Error::none) {
            g_files[h] = OpenFile{};
            g_files[h].image = r.image;
            g_files[h].fh = fh;
            g_files[h].can_read = read;
            g_files[h].can_write = write;
            g_files[h].drive = r.drive;
        }
        return result;
    });
}

// A change on an image drive; a write-protected drive is a critical error
// before it is tried.
int32_t image_change(uint8_t drive, const std::function<fat::Error()>& change) {
    return guarded(drive, true, [&](uint16_t& code) -> std::optional<int32_t> {
        if (g_drives[drive]->options.write_protected) {
            code = critical::kWriteProtect;
            return std::nullopt;
        }
        return image_result(change(), drive, true, code);
    });
}

// Opens a regular host file without blocking (a FIFO would wait for a
// writer) and keeps it as a DOS handle.
int32_t open_host(uint8_t drive, const fs::path& host, int flags, bool r, bool w, bool creating) {
    const int h = free_handle();
    if (h == kMaxHandles) return -doserr::kTooManyOpenFiles;
    return guarded(drive, creating, [&](uint16_t& code) -> std::optional<int32_t> {
        if (creating && g_drives[drive]->options.write_protected) {
            code = critical::kWriteProtect;
            return std::nullopt;
        }
        HostFd fd(::open(host.c_str(), flags | O_NONBLOCK | O_NOCTTY | O_CLOEXEC, 0644));
        if (!fd) {
            if (errno == EEXIST) return -doserr::kFileExists;
            if (!host_hardware_error(errno)) return -doserr::kAccessDenied;  // a full disk among them
            code = errno == EROFS ? critical::kWriteProtect : (creating ? critical::kWriteFault : critical::kReadFault);
            return std::nullopt;
        }
        struct stat st {};
        if (::fstat(fd.get(), &st) != 0 || !S_ISREG(st.st_mode)) return -doserr::kFileNotFound;
        ::fcntl(fd.get(), F_SETFL, ::fcntl(fd.get(), F_GETFL) & ~O_NONBLOCK);
        g_files[h] = OpenFile{};
        g_files[h].fd = std::move(fd);
        g_files[h].host = host;
        g_files[h].can_read = r;
        g_files[h].can_write = w;
        g_files[h].drive = drive;
        return h;
    });
}

// A change to a write-protected drive is a critical error before it is tried.
int32_t guarded_change(uint8_t drive, const std::function<int32_t()>& change) {
    return guarded(drive, true, [&](uint16_t& code) -> std::optional<int32_t> {
        if (g_drives[drive]->options.write_protected) {
            code = critical::kWriteProtect;
            return std::nullopt;
        }
        return change();
    });
}

// A new file of the given flags at path (O_TRUNC or O_EXCL).
int32_t create_file(const std::string& path, int how) {
    activity_note();  // file work: the program is busy, not waiting for a key
    const Resolved r = resolve(path);
    if (r.error) return r.failure();
    if (const auto f = planned_fault(DosCall::create, r.drive)) return *f;
    if (r.parts.empty()) return -doserr::kAccessDenied;
    if (!r.last_exists && !r.new_name_ok) return -doserr::kPathNotFound;
    if (r.last_exists) {
        if (how & O_EXCL) return -doserr::kFileExists;
        if (r.kind != HostKind::file) return -doserr::kAccessDenied;
    }
    if (r.image) return open_image(r, true, true, how);
    return open_host(r.drive, r.host, O_RDWR | O_CREAT | how, true, true, true);
}

// Commits an image whose last drive letter goes; failures are told on stderr
// (the image file is then as it was before the run's changes).
void release_image(const Image& image, uint8_t except) {
    if (!image) return;
    for (size_t d = 0; d < g_drives.size(); ++d)
        if (d != except && g_drives[d] && g_drives[d]->image == image) return;
    std::string err;
    if (image->commit(&err) != fat::Error::none) std::fprintf(stderr, "%s\n", err.c_str());
}

}  // namespace

void dos_reset() {
    for (auto& f : g_files) {
        if (f.image) f.image->close_file(f.fh);
        f = OpenFile{};
    }
    for (size_t d = 0; d < g_drives.size(); ++d) {
        if (g_drives[d]) release_image(g_drives[d]->image, static_cast<uint8_t>(d));
        g_drives[d].reset();
    }
    g_current = 2;
    g_calls.fill(0);
    g_faults.clear();
}

bool dos_sync(std::string* err) {
    bool ok = true;
    for (const auto& d : g_drives) {
        std::string why;
        if (d && d->image && d->image->commit(&why) != fat::Error::none) {
            if (ok && err) *err = why;
            ok = false;
        }
    }
    return ok;
}

bool dos_map_drive(char letter, const std::string& host_path, std::string* err, DriveOptions options) {
    const int l = std::toupper(static_cast<unsigned char>(letter));
    if (l < 'A' || l > 'Z') {
        if (err) *err = std::string("not a drive letter: ") + letter;
        return false;
    }
    const std::string name = "cannot map drive " + std::string(1, static_cast<char>(l)) + ": ";
    const auto slot = static_cast<uint8_t>(l - 'A');
    std::error_code ec;
    const fs::path target = fs::canonical(host_path, ec);
    if (!ec && fs::is_regular_file(target)) {
        // An image already mapped at another letter is the same disk there.
        Image image;
        for (const auto& d : g_drives)
            if (d && d->image && d->image->image() == target.string()) image = d->image;
        if (!image) {
            std::string why;
            const auto access = options.write_protected ? fat::Access::read_only : fat::Access::as_allowed;
            image = fat::Volume::open(target.string(), access, &why);
            if (!image) {
                if (err) *err = name + why;
                return false;
            }
        }
        // An image the user may not write is a write-protected disk.
        if (!image->writable()) options.write_protected = true;
        if (g_drives[slot]) release_image(g_drives[slot]->image, slot);
        g_drives[slot] = Drive{};
        g_drives[slot]->image = image;
        g_drives[slot]->options = options;
        return true;
    }
    if (ec || !fs::is_directory(target)) {
        if (err) *err = name + "no folder or disk image " + host_path;
        return false;
    }
    if (g_drives[slot]) release_image(g_drives[slot]->image, slot);
    g_drives[slot] = Drive{};
    g_drives[slot]->root = target;
    g_drives[slot]->options = options;
    return true;
}

int32_t dos_open(const std::string& path, uint8_t access) {
    activity_note();  // file work: the program is busy, not waiting for a key
    if (access > kDosReadWrite) return -doserr::kInvalidAccess;
    const Resolved r = resolve(path);
    if (r.error) return r.failure();
    if (const auto f = planned_fault(DosCall::open, r.drive)) return *f;
    if (!r.last_exists) return -doserr::kFileNotFound;
    const HostKind kind = r.parts.empty() ? HostKind::folder : r.kind;
    if (kind == HostKind::folder) return -doserr::kAccessDenied;
    if (kind != HostKind::file) return -doserr::kFileNotFound;
    if (r.image) return open_image(r, access != kDosWrite, access != kDosRead, 0);
    static const int kFlags[] = {O_RDONLY, O_WRONLY, O_RDWR};
    return open_host(r.drive, r.host, kFlags[access], access != kDosWrite, access != kDosRead, false);
}

int32_t dos_create(const std::string& path) { return create_file(path, O_TRUNC); }
int32_t dos_create_new(const std::string& path) { return create_file(path, O_EXCL); }

int32_t dos_read(uint16_t handle, uint8_t* buf, uint16_t n) {
    activity_note();  // file work: the program is busy, not waiting for a key
    OpenFile* f = file_of(handle);
    if (!f) return -doserr::kInvalidHandle;
    if (!f->can_read) return -doserr::kAccessDenied;
    if (const auto fault = planned_fault(DosCall::read, f->drive)) return *fault;
    if (f->image)
        return guarded(f->drive, false, [&](uint16_t& code) -> std::optional<int32_t> {
            uint32_t got = 0;
            const fat::Error e = f->image->read(f->fh, buf, n, &got);
            return image_result(e, f->drive, false, code, static_cast<int32_t>(got));
        });
    return guarded(f->drive, false, [&](uint16_t& code) -> std::optional<int32_t> {
        const off_t at = ::lseek(f->fd.get(), 0, SEEK_CUR);
        size_t got = 0;
        while (got < n) {
            const ssize_t r = ::read(f->fd.get(), buf + got, n - got);
            if (r == 0) break;
            if (r > 0) {
                got += static_cast<size_t>(r);
            } else if (errno != EINTR) {
                ::lseek(f->fd.get(), at, SEEK_SET);
                code = critical::kReadFault;
                return std::nullopt;
            }
        }
        return static_cast<int32_t>(got);
    });
}

int32_t dos_write(uint16_t handle, const uint8_t* buf, uint16_t n) {
    activity_note();  // file work: the program is busy, not waiting for a key
    OpenFile* f = file_of(handle);
    if (!f) return -doserr::kInvalidHandle;
    if (!f->can_write) return -doserr::kAccessDenied;
    const bool was_full = g_drives[f->drive] && g_drives[f->drive]->full;
    if (const auto fault = planned_fault(DosCall::write, f->drive)) return *fault;
    // A drive filled by a planned fault takes half of the write that filled
    // it and nothing after that.
    const bool full = g_drives[f->drive] && g_drives[f->drive]->full;
    const uint16_t room = !full ? n : was_full ? 0 : static_cast<uint16_t>(n / 2);
    return guarded(f->drive, true, [&](uint16_t& code) -> std::optional<int32_t> {
        if (g_drives[f->drive] && g_drives[f->drive]->options.write_protected) {
            code = critical::kWriteProtect;
            return std::nullopt;
        }
        if (f->image) {
            uint32_t put = 0;
            const fat::Error e = f->image->write(f->fh, buf, room, &put);
            // A full disk is a short count, as DOS gives it.
            return image_result(e == fat::Error::disk_full ? fat::Error::none : e, f->drive, true, code,
                                static_cast<int32_t>(put));
        }
        size_t put = 0;
        while (put < room) {
            const ssize_t w = ::write(f->fd.get(), buf + put, room - put);
            if (w > 0) {
                put += static_cast<size_t>(w);
            } else if (w < 0 && errno == EINTR) {
                continue;
            } else if (w == 0 || host_disk_full(errno)) {
                break;  // a full disk is a short count, as DOS gives it
            } else {
                code = errno == EROFS ? critical::kWriteProtect : critical::kWriteFault;
                return std::nullopt;
            }
        }
        return static_cast<int32_t>(put);
    });
}

int32_t dos_seek(uint16_t handle, int32_t offset, uint8_t whence) {
    OpenFile* f = file_of(handle);
    if (!f) return -doserr::kInvalidHandle;
    if (whence > kSeekEnd) return -1;  // invalid function
    if (f->image) {
        uint32_t base = 0;
        if (whence == kSeekCur) f->image->tell(f->fh, &base);
        if (whence == kSeekEnd) f->image->size(f->fh, &base);
        const int64_t at = int64_t{base} + offset;
        if (at < 0 || at > INT32_MAX) return -1;
        f->image->seek(f->fh, static_cast<uint32_t>(at));
        return static_cast<int32_t>(at);
    }
    const int how = whence == kSeekSet ? SEEK_SET : whence == kSeekCur ? SEEK_CUR : SEEK_END;
    const off_t at = ::lseek(f->fd.get(), offset, how);
    if (at < 0 || at > INT32_MAX) return -1;
    return static_cast<int32_t>(at);
}

int32_t dos_close(uint16_t handle) {
    activity_note();  // file work: the program is busy, not waiting for a key
    OpenFile* f = file_of(handle);
    if (!f) return -doserr::kInvalidHandle;
    const uint8_t drive = f->drive;
    const bool wrote = f->can_write;
    const fat::Error image_err = f->image ? f->image->close_file(f->fh) : fat::Error::none;
    const int err = f->image ? (image_err == fat::Error::none ? 0 : EIO) : f->fd.close();
    *f = OpenFile{};
    if (const auto fault = planned_fault(DosCall::close, drive)) return *fault;
    if (err == 0) return 0;
    // The handle is gone; a retry cannot help, so the handler may only fail it.
    if (!host_hardware_error(err) && !host_disk_full(err)) return -doserr::kAccessDenied;
    offer_int24(drive, wrote, wrote ? critical::kWriteFault : critical::kReadFault);
    return -doserr::kFailOnInt24;
}

int32_t dos_filelength(uint16_t handle) {
    OpenFile* f = file_of(handle);
    if (!f) return -doserr::kInvalidHandle;
    if (f->image) {
        uint32_t size = 0;
        f->image->size(f->fh, &size);
        return size > INT32_MAX ? -doserr::kAccessDenied : static_cast<int32_t>(size);
    }
    struct stat st {};
    if (::fstat(f->fd.get(), &st) != 0 || st.st_size > INT32_MAX) return -doserr::kAccessDenied;
    return static_cast<int32_t>(st.st_size);
}

int32_t dos_getftime(uint16_t handle, uint16_t* date, uint16_t* time) {
    OpenFile* f = file_of(handle);
    if (!f) return -doserr::kInvalidHandle;
    if (f->image) return f->image->get_time(f->fh, date, time) == fat::Error::none ? 0 : -doserr::kAccessDenied;
    struct stat st {};
    if (::fstat(f->fd.get(), &st) != 0) return -doserr::kAccessDenied;
    const DosStamp stamp = dos_stamp(st.st_mtim.tv_sec);
    *date = stamp.date;
    *time = stamp.time;
    return 0;
}

int32_t dos_setftime(uint16_t handle, uint16_t date, uint16_t time) {
    OpenFile* f = file_of(handle);
    if (!f) return -doserr::kInvalidHandle;
    if (const auto fault = planned_fault(DosCall::setftime, f->drive)) return *fault;
    if (f->image)
        return image_change(f->drive, [&] { return f->image->set_time(f->fh, date, time); });
    const std::time_t t = host_time({date, time});
    struct timespec times[2];
    times[0].tv_sec = 0;
    times[0].tv_nsec = UTIME_OMIT;
    times[1].tv_sec = t;
    times[1].tv_nsec = 0;
    // The time goes into the directory: a write, refused on a write-protected disk.
    return guarded_change(f->drive, [&] { return ::futimens(f->fd.get(), times) == 0 ? 0 : -doserr::kAccessDenied; });
}

int32_t dos_same_file(uint16_t handle, const std::string& path) {
    OpenFile* f = file_of(handle);
    if (!f) return -doserr::kInvalidHandle;
    const Resolved r = resolve(path);
    if (r.error || !r.last_exists) return 0;
    if (f->image || r.image) return f->image == r.image && f->image->same_file(f->fh, r.inside) ? 1 : 0;
    struct stat open_st {}, path_st {};
    if (::fstat(f->fd.get(), &open_st) != 0 || ::stat(r.host.c_str(), &path_st) != 0) return 0;
    return open_st.st_dev == path_st.st_dev && open_st.st_ino == path_st.st_ino ? 1 : 0;
}

int32_t dos_delete(const std::string& path) {
    activity_note();  // file work: the program is busy, not waiting for a key
    const Resolved r = resolve(path);
    if (r.error) return r.failure();
    if (const auto f = planned_fault(DosCall::remove, r.drive)) return *f;
    if (!r.last_exists) return -doserr::kFileNotFound;
    if (r.parts.empty() || r.kind == HostKind::folder) return -doserr::kAccessDenied;
    if (r.image) return image_change(r.drive, [&] { return r.image->remove(r.inside); });
    return guarded_change(r.drive, [&] { return ::unlink(r.host.c_str()) == 0 ? 0 : -doserr::kAccessDenied; });
}

int32_t dos_rename(const std::string& from, const std::string& to) {
    activity_note();  // file work: the program is busy, not waiting for a key
    const Resolved a = resolve(from);
    if (a.error) return a.failure();
    const Resolved b = resolve(to);
    if (b.error) return b.failure();
    if (const auto f = planned_fault(DosCall::rename, a.drive)) return *f;
    if (a.drive != b.drive) return -doserr::kNotSameDevice;
    if (!a.last_exists) return -doserr::kFileNotFound;
    if (a.parts.empty() || b.parts.empty() || a.kind != HostKind::file) return -doserr::kAccessDenied;
    if (!b.last_exists && !b.new_name_ok) return -doserr::kPathNotFound;
    if (b.last_exists && b.kind != HostKind::file) return -doserr::kAccessDenied;
    if (a.image) return image_change(a.drive, [&] { return a.image->rename(a.inside, b.inside); });
    return guarded_change(a.drive, [&] {
        return ::rename(a.host.c_str(), b.host.c_str()) == 0 ? 0 : -doserr::kAccessDenied;
    });
}

int32_t dos_mkdir(const std::string& path) {
    activity_note();  // file work: the program is busy, not waiting for a key
    const Resolved r = resolve(path);
    if (r.error) return r.failure();
    if (const auto f = planned_fault(DosCall::mkdir, r.drive)) return *f;
    if (r.last_exists) return -doserr::kAccessDenied;
    if (!r.new_name_ok) return -doserr::kPathNotFound;
    if (r.image) return image_change(r.drive, [&] { return r.image->mkdir(r.inside); });
    return guarded_change(r.drive, [&] { return ::mkdir(r.host.c_str(), 0755) == 0 ? 0 : -doserr::kAccessDenied; });
}

int32_t dos_rmdir(const std::string& path) {
    activity_note();  // file work: the program is busy, not waiting for a key
    const Resolved r = resolve(path);
    if (r.error) return r.failure();
    if (const auto f = planned_fault(DosCall::rmdir, r.drive)) return *f;
    if (!r.last_exists || r.kind != HostKind::folder) return -doserr::kPathNotFound;
    if (r.parts.empty()) return -doserr::kAccessDenied;
    // The current directory of its drive (or a folder holding it) stays.
    const auto& cwd = g_drives[r.drive]->cwd;
    if (cwd.size() >= r.parts.size() && std::equal(r.parts.begin(), r.parts.end(), cwd.begin()))
        return -doserr::kCurrentDirectory;
    if (r.image) return image_change(r.drive, [&] { return r.image->rmdir(r.inside); });
    return guarded_change(r.drive, [&] { return ::rmdir(r.host.c_str()) == 0 ? 0 : -doserr::kAccessDenied; });
}

int32_t dos_chdir(const std::string& path) {
    activity_note();  // file work: the program is busy, not waiting for a key
    if (path.empty()) return -doserr::kPathNotFound;
    const Resolved r = resolve(path);
    if (r.error) return r.failure();
    if (!r.last_exists || r.kind != HostKind::folder) return -doserr::kPathNotFound;
    g_drives[r.drive]->cwd = r.parts;
    return 0;
}

int32_t dos_get_attributes(const std::string& path) {
    const Resolved r = resolve(path);
    if (r.error) return r.failure();
    if (r.parts.empty()) return kDosAttrDirectory;  // a root
    if (!r.last_exists) return -doserr::kFileNotFound;
    if (r.kind == HostKind::folder) return kDosAttrDirectory;
    return r.kind == HostKind::file ? 0 : -doserr::kFileNotFound;
}

int32_t dos_setdrive(uint8_t drive) {
    if (drive >= 26 || !g_drives[drive]) return -doserr::kInvalidDrive;
    g_current = drive;
    return 0;
}

uint8_t dos_getdrive() { return g_current; }

int32_t dos_getcwd(uint8_t drive, std::string* out) {
    const int d = drive == 0 ? g_current : drive - 1;
    if (d >= 26 || !g_drives[d]) return -doserr::kInvalidDrive;
    std::string s;
    for (const std::string& p : g_drives[d]->cwd) s += (s.empty() ? "" : "\\") + p;
    *out = s;
    return 0;
}

std::string dos_current_path(uint8_t drive) {
    std::string cwd;
    dos_getcwd(static_cast<uint8_t>(drive + 1), &cwd);
    return std::string(1, static_cast<char>('A' + drive)) + ":\\" + cwd;
}

std::string dos_current_path() { return dos_current_path(dos_getdrive()); }

void dos_install_default_int24() {
    // Stands in for DOS's own question: nobody can answer it here, so the
    // error is reported and the call fails.
    routine_set(kDosInt24, [](Regs& r) {
        std::fprintf(stderr, "critical error %02Xh %s drive %c: failing the call\n", r.di & 0xFF,
                     (r.ah() & 0x01) ? "writing" : "reading", 'A' + (r.al() & 0x1F));
        r.set_al(critical::kFail);
    });
    setvect(0x24, kDosInt24);
}

std::string dos_host_path(const std::string& path) {
    const Resolved r = resolve(path);
    if (r.error) return std::string();
    return r.image ? r.image->image() + ":" + r.inside : r.host.string();
}

// ---- Faults on demand ----

namespace {
constexpr const char* kCallNames[kCalls] = {"open",   "create", "read",  "write",    "close",
                                            "rename", "mkdir",  "rmdir", "setftime", "delete"};
constexpr const char* kFaultNames[] = {"hardware", "write_protected", "disk_full", "vanished"};
}  // namespace

void dos_fail_call(DosCall call, uint32_t nth, DosFault fault) { g_faults[{call, nth}] = fault; }

uint32_t dos_calls(DosCall call) { return call < DosCall::count ? g_calls[static_cast<size_t>(call)] : 0; }

const char* dos_call_name(DosCall call) { return call < DosCall::count ? kCallNames[static_cast<size_t>(call)] : "?"; }

bool dos_parse_fault(const std::string& text, std::string* err) {
    const size_t a = text.find(':');
    const size_t b = a == std::string::npos ? a : text.find(':', a + 1);
    auto fail = [&] {
        if (err) *err = "fault " + text + ": use CALL:N:FAULT (for example write:3:disk_full)";
        return false;
    };
    if (b == std::string::npos) return fail();
    const std::string call = text.substr(0, a), nth = text.substr(a + 1, b - a - 1), fault = text.substr(b + 1);
    size_t c = 0, k = 0;
    while (c < kCalls && call != kCallNames[c]) ++c;
    while (k < std::size(kFaultNames) && fault != kFaultNames[k]) ++k;
    char* end = nullptr;
    const unsigned long n = std::strtoul(nth.c_str(), &end, 10);
    if (c == kCalls || k == std::size(kFaultNames) || nth.empty() || *end || n == 0 || n > UINT32_MAX) return fail();
    dos_fail_call(static_cast<DosCall>(c), static_cast<uint32_t>(n), static_cast<DosFault>(k));
    return true;
}

}  // namespace platform
