// A host folder as a drive. Names are matched case-insensitively against the
// host's, and nothing leads out of the folder: no "..", absolute path or
// symbolic link, and only regular files and folders are seen.
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <climits>
#include <optional>
#include <system_error>

#include "platform/dos_names/dos_names.h"
#include "platform/dos/drive.h"
#include "platform/hostfile/same_file.h"

namespace platform::drive {
namespace {

namespace fs = std::filesystem;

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

// Host errors that count as hardware errors rather than ordinary results.
bool host_hardware_error(int err) { return err == EIO || err == EROFS; }
// Host errors that mean the disk has no room left.
bool host_disk_full(int err) { return err == ENOSPC || err == EDQUOT || err == EFBIG; }

// The existing entry of dir whose name matches name case-insensitively, or
// failing that its DOS form ("NORV." finds NORV).
std::optional<std::string> find_entry(const fs::path& dir, const std::string& name) {
    const std::optional<std::string> form = dos_name(name);
    std::error_code ec;
    std::optional<std::string> best, by_form;
    for (const auto& entry : fs::directory_iterator(dir, ec)) {
        const std::string n = entry.path().filename().string();
        if (same_name(n, name) && (!best || n < *best)) best = n;
        if (form && same_name(n, *form) && (!by_form || n < *by_form)) by_form = n;
    }
    return best ? best : by_form;
}

// What an existing host path is, and a file's DOS attributes: a file the
// user may not write is read-only to DOS. Root may write anything, so a
// file with no write permission at all counts too.
void describe(const fs::path& p, Found* f) {
    struct stat st {};
    f->kind = ::stat(p.c_str(), &st) != 0 ? Kind::none
              : S_ISREG(st.st_mode)       ? Kind::file
              : S_ISDIR(st.st_mode)       ? Kind::folder
                                          : Kind::other;
    f->attributes = 0;
    if (f->kind != Kind::file) return;
    const bool no_write_bits = (st.st_mode & (S_IWUSR | S_IWGRP | S_IWOTH)) == 0;
    const bool denied = ::faccessat(AT_FDCWD, p.c_str(), W_OK, AT_EACCESS) != 0 && (errno == EACCES || errno == EPERM);
    if (no_write_bits || denied) f->attributes = kDosAttrReadOnly;
}

// Gives the file at from what the file at to has: its permissions and, as
// far as the user may, its owner and group (root replacing a user's file
// leaves it the user's). Owner first: a change of owner may clear bits.
void take_over_ownership(const std::string& from, const std::string& to) {
    struct stat old {
    }, now{};
    if (::stat(to.c_str(), &old) != 0 || !S_ISREG(old.st_mode) || ::stat(from.c_str(), &now) != 0) return;
    if (old.st_uid != now.st_uid || old.st_gid != now.st_gid) {
        if (::chown(from.c_str(), old.st_uid, old.st_gid) != 0 && old.st_gid != now.st_gid)
            (void)::chown(from.c_str(), static_cast<uid_t>(-1), old.st_gid);
    }
    (void)::chmod(from.c_str(), old.st_mode & (S_IRWXU | S_IRWXG | S_IRWXO));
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

class HostFile : public File {
public:
    explicit HostFile(HostFd fd) : fd_(std::move(fd)) {}
    int fd() const { return fd_.get(); }

    Attempt read(uint8_t* buf, uint16_t n, uint16_t& code) override {
        const off_t at = ::lseek(fd_.get(), 0, SEEK_CUR);
        size_t got = 0;
        while (got < n) {
            const ssize_t r = ::read(fd_.get(), buf + got, n - got);
            if (r == 0) break;
            if (r > 0) {
                got += static_cast<size_t>(r);
            } else if (errno != EINTR) {
                ::lseek(fd_.get(), at, SEEK_SET);
                code = critical::kReadFault;
                return std::nullopt;
            }
        }
        return static_cast<int32_t>(got);
    }

    Attempt write(const uint8_t* buf, uint16_t n, uint16_t& code) override {
        size_t put = 0;
        while (put < n) {
            const ssize_t w = ::write(fd_.get(), buf + put, n - put);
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
    }

    int32_t seek(int32_t offset, uint8_t whence) override {
        const int how = whence == kSeekSet ? SEEK_SET : whence == kSeekCur ? SEEK_CUR : SEEK_END;
        const off_t at = ::lseek(fd_.get(), offset, how);
        if (at < 0 || at > INT32_MAX) return -1;
        return static_cast<int32_t>(at);
    }

    int32_t size() override {
        struct stat st {};
        if (::fstat(fd_.get(), &st) != 0 || st.st_size > INT32_MAX) return -doserr::kAccessDenied;
        return static_cast<int32_t>(st.st_size);
    }

    int32_t get_time(uint16_t* date, uint16_t* time) override {
        struct stat st {};
        if (::fstat(fd_.get(), &st) != 0) return -doserr::kAccessDenied;
        const DosStamp stamp = dos_stamp(st.st_mtim.tv_sec);
        *date = stamp.date;
        *time = stamp.time;
        return 0;
    }

    Attempt set_time(uint16_t date, uint16_t time, uint16_t&) override {
        struct timespec times[2];
        times[0].tv_sec = 0;
        times[0].tv_nsec = UTIME_OMIT;
        times[1].tv_sec = host_time({date, time});
        times[1].tv_nsec = 0;
        return ::futimens(fd_.get(), times) == 0 ? 0 : -doserr::kAccessDenied;
    }

    Closed close() override {
        const int err = fd_.close();
        if (err == 0) return Closed::ok;
        return host_hardware_error(err) || host_disk_full(err) ? Closed::hardware : Closed::refused;
    }

private:
    HostFd fd_;
};

class HostDrive : public Drive {
public:
    explicit HostDrive(fs::path root) : root_(std::move(root)) {}

    Attempt resolve(const std::vector<std::string>& names, Found* out, uint16_t&) override {
        // Match every component against the host; only the last may be new.
        Found res;
        std::vector<std::string> parts = names;
        fs::path host = root_;
        for (size_t i = 0; i < parts.size(); ++i) {
            const auto found = find_entry(host, parts[i]);
            const bool last = i + 1 == parts.size();
            if (found) {
                parts[i] = *found;
            } else if (!last) {
                return -doserr::kPathNotFound;
            } else {
                const auto form = dos_name(parts[i]);
                res.name_ok = form.has_value();
                if (form) parts[i] = *form;
            }
            if (last) res.exists = found.has_value();
            host /= parts[i];
            if (!last && !fs::is_directory(host)) return -doserr::kPathNotFound;
        }
        if (parts.empty()) res.exists = true;
        // A link that leads nowhere could be followed out of the drive by a
        // create; it is refused like a link that leads out.
        std::error_code ec;
        if (res.exists && fs::is_symlink(fs::symlink_status(host, ec)) && !fs::exists(host, ec))
            return -doserr::kAccessDenied;
        if (!inside_root(root_, host)) return -doserr::kAccessDenied;
        res.names = std::move(parts);
        res.where = host.string();
        if (res.exists) describe(host, &res);
        *out = std::move(res);
        return 0;
    }

    Attempt open(const Found& f, uint8_t access, std::unique_ptr<File>* out, uint16_t& code) override {
        static const int kFlags[] = {O_RDONLY, O_WRONLY, O_RDWR};
        return open_at(f.where, kFlags[access], false, out, code);
    }

    Attempt create(const Found& f, bool exclusive, std::unique_ptr<File>* out, uint16_t& code) override {
        return open_at(f.where, O_RDWR | O_CREAT | (exclusive ? O_EXCL : O_TRUNC), true, out, code);
    }

    bool same_file(File& file, const Found& f) override {
        const auto* host = dynamic_cast<HostFile*>(&file);
        if (!host) return false;
        return platform::same_file(host->fd(), f.where);
    }

    Attempt remove(const Found& f, uint16_t&) override {
        return ::unlink(f.where.c_str()) == 0 ? 0 : -doserr::kAccessDenied;
    }
    Attempt rename(const Found& from, const Found& to, uint16_t&) override {
        if (to.exists) take_over_ownership(from.where, to.where);
        return ::rename(from.where.c_str(), to.where.c_str()) == 0 ? 0 : -doserr::kAccessDenied;
    }
    Attempt mkdir(const Found& f, uint16_t&) override {
        return ::mkdir(f.where.c_str(), 0755) == 0 ? 0 : -doserr::kAccessDenied;
    }
    Attempt rmdir(const Found& f, uint16_t&) override {
        return ::rmdir(f.where.c_str()) == 0 ? 0 : -doserr::kAccessDenied;
    }

    bool sync(std::string*) override { return true; }  // every write reached the host at once
    bool same_disk(const Drive&) const override { return false; }
    bool writable() const override { return true; }
    std::string host_path(const Found& f) const override { return f.where; }

private:
    // Opens a regular host file without blocking (a FIFO would wait for a
    // writer).
    static Attempt open_at(const std::string& where, int flags, bool creating, std::unique_ptr<File>* out,
                           uint16_t& code) {
        HostFd fd(::open(where.c_str(), flags | O_NONBLOCK | O_NOCTTY | O_CLOEXEC, 0644));
        if (!fd) {
            if (errno == EEXIST) return -doserr::kFileExists;
            if (!host_hardware_error(errno)) return -doserr::kAccessDenied;  // a full disk among them
            code = errno == EROFS ? critical::kWriteProtect : (creating ? critical::kWriteFault : critical::kReadFault);
            return std::nullopt;
        }
        struct stat st {};
        if (::fstat(fd.get(), &st) != 0 || !S_ISREG(st.st_mode)) return -doserr::kFileNotFound;
        ::fcntl(fd.get(), F_SETFL, ::fcntl(fd.get(), F_GETFL) & ~O_NONBLOCK);
        *out = std::make_unique<HostFile>(std::move(fd));
        return 0;
    }

    fs::path root_;
};

}  // namespace

std::unique_ptr<Drive> host_drive(const std::filesystem::path& root) { return std::make_unique<HostDrive>(root); }

}  // namespace platform::drive
