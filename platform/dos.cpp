#include "platform/dos.h"

#include "platform/input/activity.h"

#include <cerrno>

#include <array>
#include <cctype>
#include <chrono>
#include <cstdio>
#include <ctime>
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <system_error>
#include <vector>

#include "platform/cpu.h"

namespace platform {
namespace {

namespace fs = std::filesystem;

struct Drive {
    fs::path root;                 // canonical host folder
    std::vector<std::string> cwd;  // components below the root, as found on the host
    DriveOptions options;
};

struct FileCloser {
    void operator()(std::FILE* f) const { std::fclose(f); }
};

struct OpenFile {
    std::unique_ptr<std::FILE, FileCloser> f;
    fs::path host;
    bool can_read = false, can_write = false;
    uint8_t drive = 0;
};

constexpr FarPtr kDosInt24{0xF000, 0xE024};

// Offers a hardware error to vector 24h until the handler stops asking for a
// retry. attempt() returns the call's result, or nothing after a hardware
// error whose code it stores.
template <class Attempt>
int32_t guarded(uint8_t drive, bool write, Attempt attempt) {
    for (int tries = 0;; ++tries) {
        uint16_t code = 0;
        const std::optional<int32_t> result = attempt(code);
        if (result) return *result;
        Regs r;
        r.ax = static_cast<uint16_t>(((write ? 0x01 : 0x00) | 0x18) << 8 | drive);
        r.di = code;
        int86(0x24, r);
        if (r.al() != critical::kRetry || tries >= critical::kMaxRetries) return -doserr::kFailOnInt24;
    }
}

// Host errors that count as hardware errors rather than ordinary results.
bool host_hardware_error(int err) { return err == EIO || err == EROFS; }

constexpr int kFirstHandle = 5;  // 0-4 are the standard devices
constexpr int kMaxHandles = 20;

std::array<std::optional<Drive>, 26> g_drives;
std::array<OpenFile, kMaxHandles> g_files;
uint8_t g_current = 2;

bool same_name(const std::string& a, const std::string& b) {
    if (a.size() != b.size()) return false;
    for (size_t i = 0; i < a.size(); ++i)
        if (std::toupper(static_cast<unsigned char>(a[i])) != std::toupper(static_cast<unsigned char>(b[i])))
            return false;
    return true;
}

bool valid_component(const std::string& c) {
    for (char ch : c)
        if (ch == '*' || ch == '?' || ch == ':' || ch == '\0' || ch == '<' || ch == '>' || ch == '|' || ch == '"')
            return false;
    return true;
}

// The existing entry of dir whose name matches name case-insensitively.
std::optional<std::string> find_entry(const fs::path& dir, const std::string& name) {
    std::error_code ec;
    std::optional<std::string> best;
    for (const auto& entry : fs::directory_iterator(dir, ec)) {
        const std::string n = entry.path().filename().string();
        if (same_name(n, name) && (!best || n < *best)) best = n;
    }
    return best;
}

struct Resolved {
    Resolved() = default;
    explicit Resolved(int32_t e) : error(e) {}
    int32_t error = 0;
    uint8_t drive = 0;
    std::vector<std::string> parts;  // host names; the last may not exist yet
    bool last_exists = false;
    fs::path host;
    // The call's result when the path did not resolve: a drive that does not
    // exist, named inside a path, is a path not found.
    int32_t failure() const { return -(error == doserr::kInvalidDrive ? doserr::kPathNotFound : error); }
};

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

    std::vector<std::string> words;
    bool absolute = !rest.empty() && (rest[0] == '\\' || rest[0] == '/');
    std::string word;
    for (char ch : rest + "\\") {
        if (ch == '\\' || ch == '/') {
            if (!word.empty()) words.push_back(word);
            word.clear();
        } else {
            word += ch;
        }
    }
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
    // Match every component against the host; only the last may be new.
    fs::path host = drive.root;
    for (size_t i = 0; i < parts.size(); ++i) {
        const auto found = find_entry(host, parts[i]);
        const bool last = i + 1 == parts.size();
        if (found) {
            parts[i] = *found;
        } else if (!last) {
            return Resolved(doserr::kPathNotFound);
        }
        if (last) res.last_exists = found.has_value();
        host /= parts[i];
        if (!last && !fs::is_directory(host)) return Resolved(doserr::kPathNotFound);
    }
    if (parts.empty()) res.last_exists = true;
    if (!inside_root(drive.root, host)) return Resolved(doserr::kAccessDenied);
    res.parts = parts;
    res.host = host;
    return res;
}

OpenFile* file_of(uint16_t handle) {
    if (handle < kFirstHandle || handle >= kMaxHandles || !g_files[handle].f) return nullptr;
    return &g_files[handle];
}

int32_t open_host(uint8_t drive, const fs::path& host, const char* how, bool r, bool w, bool creating) {
    int h = kFirstHandle;
    while (h < kMaxHandles && g_files[h].f) ++h;
    if (h == kMaxHandles) return -doserr::kTooManyOpenFiles;
    return guarded(drive, creating, [&](uint16_t& code) -> std::optional<int32_t> {
        if (creating && g_drives[drive]->options.write_protected) {
            code = critical::kWriteProtect;
            return std::nullopt;
        }
        errno = 0;
        std::FILE* f = std::fopen(host.c_str(), how);
        if (!f) {
            if (!host_hardware_error(errno)) return -doserr::kAccessDenied;
            code = errno == EROFS ? critical::kWriteProtect : (creating ? critical::kWriteFault : critical::kReadFault);
            return std::nullopt;
        }
        g_files[h] = OpenFile{std::unique_ptr<std::FILE, FileCloser>(f), host, r, w, drive};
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

}  // namespace

void dos_reset() {
    for (auto& d : g_drives) d.reset();
    for (auto& f : g_files) f = OpenFile{};
    g_current = 2;
}

bool dos_map_drive(char letter, const std::string& host_dir, std::string* err, DriveOptions options) {
    const int l = std::toupper(static_cast<unsigned char>(letter));
    if (l < 'A' || l > 'Z') {
        if (err) *err = std::string("not a drive letter: ") + letter;
        return false;
    }
    std::error_code ec;
    const fs::path root = fs::canonical(host_dir, ec);
    if (ec || !fs::is_directory(root)) {
        if (err) *err = "cannot map drive " + std::string(1, static_cast<char>(l)) + ": no folder " + host_dir;
        return false;
    }
    g_drives[l - 'A'] = Drive{root, {}, options};
    return true;
}

int32_t dos_open(const std::string& path, uint8_t access) {
    activity_note();  // file work: the program is busy, not waiting for a key
    if (access > kDosReadWrite) return -doserr::kInvalidAccess;
    const Resolved r = resolve(path);
    if (r.error) return r.failure();
    if (!r.last_exists) return -doserr::kFileNotFound;
    if (r.parts.empty() || fs::is_directory(r.host)) return -doserr::kAccessDenied;
    static const char* const kHow[] = {"rb", "r+b", "r+b"};
    return open_host(r.drive, r.host, kHow[access], access != kDosWrite, access != kDosRead, false);
}

int32_t dos_create(const std::string& path) {
    activity_note();  // file work: the program is busy, not waiting for a key
    const Resolved r = resolve(path);
    if (r.error) return r.failure();
    if (r.parts.empty() || fs::is_directory(r.host)) return -doserr::kAccessDenied;
    return open_host(r.drive, r.host, "w+b", true, true, true);
}

int32_t dos_read(uint16_t handle, uint8_t* buf, uint16_t n) {
    activity_note();  // file work: the program is busy, not waiting for a key
    OpenFile* f = file_of(handle);
    if (!f) return -doserr::kInvalidHandle;
    if (!f->can_read) return -doserr::kAccessDenied;
    std::fflush(f->f.get());
    return guarded(f->drive, false, [&](uint16_t& code) -> std::optional<int32_t> {
        const long at = std::ftell(f->f.get());
        const size_t got = std::fread(buf, 1, n, f->f.get());
        if (!std::ferror(f->f.get())) return static_cast<int32_t>(got);
        std::clearerr(f->f.get());
        std::fseek(f->f.get(), at, SEEK_SET);
        code = critical::kReadFault;
        return std::nullopt;
    });
}

int32_t dos_write(uint16_t handle, const uint8_t* buf, uint16_t n) {
    activity_note();  // file work: the program is busy, not waiting for a key
    OpenFile* f = file_of(handle);
    if (!f) return -doserr::kInvalidHandle;
    if (!f->can_write) return -doserr::kAccessDenied;
    return guarded(f->drive, true, [&](uint16_t& code) -> std::optional<int32_t> {
        if (g_drives[f->drive] && g_drives[f->drive]->options.write_protected) {
            code = critical::kWriteProtect;
            return std::nullopt;
        }
        // Switching from reading to writing needs a positioning call in C stdio.
        std::fseek(f->f.get(), 0, SEEK_CUR);
        errno = 0;
        const size_t put = std::fwrite(buf, 1, n, f->f.get());
        // A full disk is a short count, not a hardware error.
        if (put == n || !host_hardware_error(errno)) {
            std::clearerr(f->f.get());
            return static_cast<int32_t>(put);
        }
        std::clearerr(f->f.get());
        code = critical::kWriteFault;
        return std::nullopt;
    });
}

int32_t dos_seek(uint16_t handle, int32_t offset, uint8_t whence) {
    OpenFile* f = file_of(handle);
    if (!f) return -doserr::kInvalidHandle;
    if (whence > kSeekEnd) return -1;  // invalid function
    const int how = whence == kSeekSet ? SEEK_SET : whence == kSeekCur ? SEEK_CUR : SEEK_END;
    if (std::fseek(f->f.get(), offset, how) != 0) return -1;
    return static_cast<int32_t>(std::ftell(f->f.get()));
}

int32_t dos_close(uint16_t handle) {
    activity_note();  // file work: the program is busy, not waiting for a key
    OpenFile* f = file_of(handle);
    if (!f) return -doserr::kInvalidHandle;
    *f = OpenFile{};
    return 0;
}

int32_t dos_filelength(uint16_t handle) {
    OpenFile* f = file_of(handle);
    if (!f) return -doserr::kInvalidHandle;
    std::fflush(f->f.get());
    std::error_code ec;
    const auto size = fs::file_size(f->host, ec);
    return ec ? -doserr::kAccessDenied : static_cast<int32_t>(size);
}

int32_t dos_getftime(uint16_t handle, uint16_t* date, uint16_t* time) {
    OpenFile* f = file_of(handle);
    if (!f) return -doserr::kInvalidHandle;
    std::fflush(f->f.get());
    std::error_code ec;
    const auto ft = fs::last_write_time(f->host, ec);
    if (ec) return -doserr::kAccessDenied;
    const std::time_t t = std::chrono::system_clock::to_time_t(std::chrono::file_clock::to_sys(ft));
    std::tm tm{};
    localtime_r(&t, &tm);
    const int year = std::max(tm.tm_year + 1900, 1980);
    *date = static_cast<uint16_t>((year - 1980) << 9 | (tm.tm_mon + 1) << 5 | tm.tm_mday);
    *time = static_cast<uint16_t>(tm.tm_hour << 11 | tm.tm_min << 5 | tm.tm_sec / 2);
    return 0;
}

int32_t dos_setftime(uint16_t handle, uint16_t date, uint16_t time) {
    OpenFile* f = file_of(handle);
    if (!f) return -doserr::kInvalidHandle;
    std::fflush(f->f.get());
    std::tm tm{};
    tm.tm_year = (date >> 9) + 80;
    tm.tm_mon = ((date >> 5) & 0x0F) - 1;
    tm.tm_mday = date & 0x1F;
    tm.tm_hour = time >> 11;
    tm.tm_min = (time >> 5) & 0x3F;
    tm.tm_sec = (time & 0x1F) * 2;
    tm.tm_isdst = -1;
    const std::time_t t = std::mktime(&tm);
    std::error_code ec;
    fs::last_write_time(f->host, std::chrono::file_clock::from_sys(std::chrono::system_clock::from_time_t(t)), ec);
    return ec ? -doserr::kAccessDenied : 0;
}

int32_t dos_delete(const std::string& path) {
    activity_note();  // file work: the program is busy, not waiting for a key
    const Resolved r = resolve(path);
    if (r.error) return r.failure();
    if (!r.last_exists) return -doserr::kFileNotFound;
    if (r.parts.empty() || fs::is_directory(r.host)) return -doserr::kAccessDenied;
    return guarded_change(r.drive, [&] {
        std::error_code ec;
        fs::remove(r.host, ec);
        return ec ? -doserr::kAccessDenied : 0;
    });
}

int32_t dos_mkdir(const std::string& path) {
    activity_note();  // file work: the program is busy, not waiting for a key
    const Resolved r = resolve(path);
    if (r.error) return r.failure();
    if (r.last_exists) return -doserr::kAccessDenied;
    return guarded_change(r.drive, [&] {
        std::error_code ec;
        fs::create_directory(r.host, ec);
        return ec ? -doserr::kAccessDenied : 0;
    });
}

int32_t dos_chdir(const std::string& path) {
    activity_note();  // file work: the program is busy, not waiting for a key
    const Resolved r = resolve(path);
    if (r.error) return r.failure();
    if (!r.last_exists || !fs::is_directory(r.host)) return -doserr::kPathNotFound;
    g_drives[r.drive]->cwd = r.parts;
    return 0;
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

std::string dos_current_path() {
    std::string cwd;
    dos_getcwd(0, &cwd);
    return std::string(1, static_cast<char>('A' + dos_getdrive())) + ":\\" + cwd;
}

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
    return r.error ? std::string() : r.host.string();
}

}  // namespace platform
