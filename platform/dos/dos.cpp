// The DOS file calls over drives of any kind (drive.h): the drive letters and
// their current directories, the handles, the DOS half of a path, write
// protection and planned faults. Each call resolves its path, meets any
// planned fault, and hands the work to the drive.
#include "platform/dos/dos.h"

#include <algorithm>
#include <array>
#include <cctype>
#include <cstdio>
#include <filesystem>
#include <memory>
#include <optional>
#include <system_error>
#include <vector>

#include "platform/dos/critical.h"
#include "platform/dos_names/dos_names.h"
#include "platform/dos/drive.h"
#include "platform/dos/faults.h"
#include "platform/run/activity.h"
#include "platform/run/program.h"

namespace platform {
namespace {

namespace fs = std::filesystem;
using drive::Kind;

struct Drive {
    std::unique_ptr<drive::Drive> disk;
    std::vector<std::string> cwd;  // components below the root, as the drive holds them
    DriveOptions options;
    bool full = false;  // a planned disk-full fault has filled it
    // Why the disk itself takes no changes (the user did not ask it), told
    // on stderr at the first change refused; empty once told.
    std::string read_only_why;
};

struct OpenFile {
    std::unique_ptr<drive::File> file;
    bool can_read = false, can_write = false;
    uint8_t drive = 0;
};

constexpr int kFirstHandle = 5;  // 0-4 are the standard devices
constexpr int kMaxHandles = 20;

std::array<std::optional<Drive>, 26> g_drives;
std::array<OpenFile, kMaxHandles> g_files;
uint8_t g_current = 2;

bool valid_component(const std::string& c) {
    for (char ch : c)
        if (ch == '*' || ch == '?' || ch == ':' || ch == '\0' || ch == '<' || ch == '>' || ch == '|' || ch == '"')
            return false;
    return true;
}

struct Resolved {
    Resolved() = default;
    explicit Resolved(int32_t e) : error(e) {}
    int32_t error = 0;
    uint8_t drive = 0;
    drive::Found found;
    const std::vector<std::string>& parts() const { return found.names; }
    drive::Drive& disk() const { return *g_drives[drive]->disk; }
    // The call's result when the path did not resolve: a drive that does not
    // exist, named inside a path, is a path not found.
    int32_t failure() const { return -(error == doserr::kInvalidDrive ? doserr::kPathNotFound : error); }
};

// The DOS half of a path: the drive, the current directory, "." and "..",
// and the characters DOS forbids. The drive finds the names below its root;
// a hardware error on the way is offered to vector 24h as a read fault.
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
    std::vector<std::string> parts = absolute ? std::vector<std::string>{} : drive.cwd;
    for (const std::string& w : split_dos_path(rest)) {
        if (w == ".") continue;
        if (w == "..") {
            if (!parts.empty()) parts.pop_back();
            continue;
        }
        if (!valid_component(w)) return Resolved(doserr::kPathNotFound);
        parts.push_back(w);
    }
    // What DOS refuses whoever calls: a device on the way (DOS would reach
    // the device, never a file), and a path longer than DOS keeps.
    for (size_t i = 0; i < parts.size(); ++i)
        if (dos_device_name(parts[i]))
            return Resolved(i + 1 == parts.size() ? doserr::kAccessDenied : doserr::kPathNotFound);
    if (join_dos_path(parts).size() > kDosPathMax) return Resolved(doserr::kPathNotFound);
    const int32_t r =
        guarded(res.drive, false, [&](uint16_t& code) { return drive.disk->resolve(parts, &res.found, code); });
    if (r < 0) return Resolved(-r);
    res.found.root = parts.empty();
    return res;
}

OpenFile* file_of(uint16_t handle) {
    if (handle < kFirstHandle || handle >= kMaxHandles || !g_files[handle].file) return nullptr;
    return &g_files[handle];
}

int free_handle() {
    int h = kFirstHandle;
    while (h < kMaxHandles && g_files[h].file) ++h;
    return h;
}

bool write_protected(uint8_t drive) { return g_drives[drive] && g_drives[drive]->options.write_protected; }

// A change to a drive; a write-protected drive is a critical error before it
// is tried.
template <class Change>
int32_t change(uint8_t drive, Change attempt) {
    return guarded(drive, true, [&](uint16_t& code) -> Attempt {
        if (write_protected(drive)) {
            if (std::string& why = g_drives[drive]->read_only_why; !why.empty()) {
                program_message(std::string("drive ") + static_cast<char>('A' + drive) + ": " + why);
                why.clear();
            }
            code = critical::kWriteProtect;
            return std::nullopt;
        }
        return attempt(code);
    });
}

// What the DOS rules (dos_changes.h) refuse, as the call's result; 0 when they allow it.
int32_t refused(Refusal r) {
    switch (r) {
    case Refusal::none: return 0;
    case Refusal::not_found: return -doserr::kFileNotFound;
    case Refusal::path_not_found: return -doserr::kPathNotFound;
    case Refusal::exists: return -doserr::kFileExists;
    case Refusal::access_denied: return -doserr::kAccessDenied;
    }
    return -doserr::kAccessDenied;
}

// Opens (or creates, exclusive or not) the file r names and keeps it as a
// DOS handle.
int32_t open_handle(const Resolved& r, uint8_t access, std::optional<bool> create_exclusive) {
    const int h = free_handle();
    if (h == kMaxHandles) return -doserr::kTooManyOpenFiles;
    std::unique_ptr<drive::File> file;
    const auto attempt = [&](uint16_t& code) -> Attempt {
        return create_exclusive ? r.disk().create(r.found, *create_exclusive, &file, code)
                                : r.disk().open(r.found, access, &file, code);
    };
    const int32_t result = create_exclusive ? change(r.drive, attempt) : guarded(r.drive, false, attempt);
    if (result < 0) return result;
    g_files[h] = OpenFile{std::move(file), access != kDosWrite, access != kDosRead, r.drive};
    return h;
}

int32_t create_file(const std::string& path, bool exclusive) {
    activity_note();  // file work: the program is busy, not waiting for a key
    const Resolved r = resolve(path);
    if (r.error) return r.failure();
    if (const auto f = planned_fault(DosCall::create, r.drive, nullptr)) return *f;
    if (const int32_t no = refused(may_create(r.found, exclusive))) return no;
    return open_handle(r, kDosReadWrite, exclusive);
}

// Syncs the disk of a drive whose letter goes, unless another letter still
// holds it; failures are told on stderr (an image file is then as it was
// before the run's changes).
void release(uint8_t slot) {
    if (!g_drives[slot]) return;
    const drive::Drive& disk = *g_drives[slot]->disk;
    for (size_t d = 0; d < g_drives.size(); ++d)
        if (d != slot && g_drives[d] && g_drives[d]->disk->same_disk(disk)) return;
    std::string err;
    if (!g_drives[slot]->disk->sync(&err)) program_message(err);
}

}  // namespace

void dos_reset() {
    for (auto& f : g_files) {
        if (f.file) f.file->close();
        f = OpenFile{};
    }
    for (size_t d = 0; d < g_drives.size(); ++d) {
        release(static_cast<uint8_t>(d));
        g_drives[d].reset();
    }
    g_current = 2;
    forget_faults();
}

bool dos_sync(std::string* err) {
    bool ok = true;
    for (const auto& d : g_drives) {
        std::string why;
        if (d && !d->disk->sync(&why)) {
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
    // The kinds of drive: a regular file is a disk image, a folder a host folder.
    std::unique_ptr<drive::Drive> disk;
    if (!ec && fs::is_regular_file(target)) {
        std::vector<const drive::Drive*> mapped;
        for (const auto& d : g_drives)
            if (d) mapped.push_back(d->disk.get());
        std::string why;
        disk = drive::image_drive(target, slot, options.write_protected, mapped, &why);
        if (!disk) {
            if (err) *err = name + why;
            return false;
        }
    } else if (!ec && fs::is_directory(target)) {
        disk = drive::host_drive(target);
    } else {
        if (err) *err = name + "no folder or disk image " + host_path;
        return false;
    }
    // A disk the user may not write is a write-protected disk.
    std::string read_only_why;
    if (!disk->writable() && !options.write_protected) {
        read_only_why = disk->read_only_why();
        options.write_protected = true;
    }
    release(slot);
    g_drives[slot] = Drive{};
    g_drives[slot]->disk = std::move(disk);
    g_drives[slot]->options = options;
    g_drives[slot]->read_only_why = read_only_why;
    return true;
}

int32_t dos_open(const std::string& path, uint8_t access) {
    activity_note();  // file work: the program is busy, not waiting for a key
    if (access > kDosReadWrite) return -doserr::kInvalidAccess;
    const Resolved r = resolve(path);
    if (r.error) return r.failure();
    if (const auto f = planned_fault(DosCall::open, r.drive, nullptr)) return *f;
    if (const int32_t no = refused(may_open(r.found, access != kDosRead))) return no;
    return open_handle(r, access, std::nullopt);
}

int32_t dos_create(const std::string& path) { return create_file(path, false); }
int32_t dos_create_new(const std::string& path) { return create_file(path, true); }

int32_t dos_read(uint16_t handle, uint8_t* buf, uint16_t n) {
    activity_note();  // file work: the program is busy, not waiting for a key
    OpenFile* f = file_of(handle);
    if (!f) return -doserr::kInvalidHandle;
    if (!f->can_read) return -doserr::kAccessDenied;
    if (const auto fault = planned_fault(DosCall::read, f->drive, nullptr)) return *fault;
    return guarded(f->drive, false, [&](uint16_t& code) { return f->file->read(buf, n, code); });
}

int32_t dos_write(uint16_t handle, const uint8_t* buf, uint16_t n) {
    activity_note();  // file work: the program is busy, not waiting for a key
    OpenFile* f = file_of(handle);
    if (!f) return -doserr::kInvalidHandle;
    if (!f->can_write) return -doserr::kAccessDenied;
    const bool was_full = g_drives[f->drive] && g_drives[f->drive]->full;
    bool* full_flag = g_drives[f->drive] ? &g_drives[f->drive]->full : nullptr;
    if (const auto fault = planned_fault(DosCall::write, f->drive, full_flag)) return *fault;
    // A drive filled by a planned fault takes half of the write that filled
    // it and nothing after that.
    const bool full = g_drives[f->drive] && g_drives[f->drive]->full;
    const uint16_t room = !full ? n : was_full ? 0 : static_cast<uint16_t>(n / 2);
    return change(f->drive, [&](uint16_t& code) { return f->file->write(buf, room, code); });
}

int32_t dos_seek(uint16_t handle, int32_t offset, uint8_t whence) {
    OpenFile* f = file_of(handle);
    if (!f) return -doserr::kInvalidHandle;
    if (whence > kSeekEnd) return -1;  // invalid function
    return f->file->seek(offset, whence);
}

int32_t dos_close(uint16_t handle) {
    activity_note();  // file work: the program is busy, not waiting for a key
    OpenFile* f = file_of(handle);
    if (!f) return -doserr::kInvalidHandle;
    const uint8_t letter = f->drive;
    const bool wrote = f->can_write;
    const drive::File::Closed closed = f->file->close();
    *f = OpenFile{};
    if (const auto fault = planned_fault(DosCall::close, letter, nullptr)) return *fault;
    if (closed == drive::File::Closed::ok) return 0;
    // The handle is gone; a retry cannot help, so the handler may only fail it.
    if (closed == drive::File::Closed::refused) return -doserr::kAccessDenied;
    offer_int24(letter, wrote, wrote ? critical::kWriteFault : critical::kReadFault);
    return -doserr::kFailOnInt24;
}

int32_t dos_filelength(uint16_t handle) {
    OpenFile* f = file_of(handle);
    if (!f) return -doserr::kInvalidHandle;
    return f->file->size();
}

int32_t dos_getftime(uint16_t handle, uint16_t* date, uint16_t* time) {
    OpenFile* f = file_of(handle);
    if (!f) return -doserr::kInvalidHandle;
    return f->file->get_time(date, time);
}

int32_t dos_setftime(uint16_t handle, uint16_t date, uint16_t time) {
    OpenFile* f = file_of(handle);
    if (!f) return -doserr::kInvalidHandle;
    if (const auto fault = planned_fault(DosCall::setftime, f->drive, nullptr)) return *fault;
    // The time goes into the directory: a write, refused on a write-protected disk.
    return change(f->drive, [&](uint16_t& code) { return f->file->set_time(date, time, code); });
}

int32_t dos_same_file(uint16_t handle, const std::string& path) {
    OpenFile* f = file_of(handle);
    if (!f) return -doserr::kInvalidHandle;
    const Resolved r = resolve(path);
    if (r.error || !r.found.exists) return 0;
    return r.disk().same_file(*f->file, r.found) ? 1 : 0;
}

int32_t dos_delete(const std::string& path) {
    activity_note();  // file work: the program is busy, not waiting for a key
    const Resolved r = resolve(path);
    if (r.error) return r.failure();
    if (const auto f = planned_fault(DosCall::remove, r.drive, nullptr)) return *f;
    if (const int32_t no = refused(may_remove(r.found))) return no;
    return change(r.drive, [&](uint16_t& code) { return r.disk().remove(r.found, code); });
}

int32_t dos_rename(const std::string& from, const std::string& to) {
    activity_note();  // file work: the program is busy, not waiting for a key
    const Resolved a = resolve(from);
    if (a.error) return a.failure();
    const Resolved b = resolve(to);
    if (b.error) return b.failure();
    if (const auto f = planned_fault(DosCall::rename, a.drive, nullptr)) return *f;
    if (a.drive != b.drive) return -doserr::kNotSameDevice;
    if (const int32_t no = refused(may_rename_from(a.found))) return no;
    // This call renames files only.
    if (a.found.kind != Kind::file) return -doserr::kAccessDenied;
    if (const int32_t no = refused(may_rename_to(b.found))) return no;
    return change(a.drive, [&](uint16_t& code) { return a.disk().rename(a.found, b.found, code); });
}

int32_t dos_mkdir(const std::string& path) {
    activity_note();  // file work: the program is busy, not waiting for a key
    const Resolved r = resolve(path);
    if (r.error) return r.failure();
    if (const auto f = planned_fault(DosCall::mkdir, r.drive, nullptr)) return *f;
    if (const int32_t no = refused(may_make_folder(r.found))) return no;
    return change(r.drive, [&](uint16_t& code) { return r.disk().mkdir(r.found, code); });
}

int32_t dos_rmdir(const std::string& path) {
    activity_note();  // file work: the program is busy, not waiting for a key
    const Resolved r = resolve(path);
    if (r.error) return r.failure();
    if (const auto f = planned_fault(DosCall::rmdir, r.drive, nullptr)) return *f;
    if (!r.found.exists || r.found.kind != Kind::folder) return -doserr::kPathNotFound;
    if (r.parts().empty()) return -doserr::kAccessDenied;
    // The current directory of its drive (or a folder holding it) stays.
    const auto& cwd = g_drives[r.drive]->cwd;
    if (cwd.size() >= r.parts().size() && std::equal(r.parts().begin(), r.parts().end(), cwd.begin()))
        return -doserr::kCurrentDirectory;
    return change(r.drive, [&](uint16_t& code) { return r.disk().rmdir(r.found, code); });
}

int32_t dos_chdir(const std::string& path) {
    activity_note();  // file work: the program is busy, not waiting for a key
    if (path.empty()) return -doserr::kPathNotFound;
    const Resolved r = resolve(path);
    if (r.error) return r.failure();
    if (!r.found.exists || r.found.kind != Kind::folder) return -doserr::kPathNotFound;
    g_drives[r.drive]->cwd = r.parts();
    return 0;
}

int32_t dos_get_attributes(const std::string& path) {
    const Resolved r = resolve(path);
    if (r.error) return r.failure();
    if (r.parts().empty()) return kDosAttrDirectory;  // a root
    if (!r.found.exists) return -doserr::kFileNotFound;
    if (r.found.kind == Kind::folder) return kDosAttrDirectory;
    return r.found.kind == Kind::file ? r.found.attributes : -doserr::kFileNotFound;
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

std::string dos_host_path(const std::string& path) {
    const Resolved r = resolve(path);
    if (r.error) return std::string();
    return r.disk().host_path(r.found);
}

}  // namespace platform
