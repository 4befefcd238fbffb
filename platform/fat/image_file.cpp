// The image file under a volume: opening and locking it, reads and writes
// kept inside the volume, the working copy beside the image that takes every
// change, and the rename that puts it in the image's place.
#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <filesystem>

#include "platform/fat/fat.h"
#include "platform/fat/fat_internal.h"

namespace platform::fat {
namespace {

namespace fs = std::filesystem;

// Copies n bytes at offset at from one file to the same place in another.
bool copy_range(int from, int to, uint64_t at, uint64_t n) {
    auto in = static_cast<off_t>(at), out = static_cast<off_t>(at);
    while (n > 0) {
        const ssize_t k = ::copy_file_range(from, &in, to, &out, n, 0);
        if (k < 0 && errno == EINTR) continue;
        if (k <= 0) break;  // not offered between these file systems: by hand below
        n -= static_cast<uint64_t>(k);
    }
    std::vector<uint8_t> buf(n > 0 ? 1 << 20 : 0);
    while (n > 0) {
        const size_t chunk = static_cast<size_t>(std::min<uint64_t>(n, buf.size()));
        if (!read_at(from, static_cast<uint64_t>(in), buf.data(), chunk) ||
            !write_at(to, static_cast<uint64_t>(out), buf.data(), chunk))
            return false;
        in += static_cast<off_t>(chunk);
        out += static_cast<off_t>(chunk);
        n -= chunk;
    }
    return true;
}

// A copy that keeps the holes of a sparse image (a large hard disk is mostly
// never-written sectors).
bool copy_sparse(int from, int to, uint64_t size) {
    if (::ftruncate(to, static_cast<off_t>(size)) != 0) return false;
    uint64_t pos = 0;
    while (pos < size) {
        off_t data = ::lseek(from, static_cast<off_t>(pos), SEEK_DATA);
        if (data < 0 && errno == ENXIO) break;  // only a hole is left
        off_t hole = data < 0 ? -1 : ::lseek(from, data, SEEK_HOLE);
        if (data < 0 || hole < 0) {  // holes unknown here: copy the rest
            data = static_cast<off_t>(pos);
            hole = static_cast<off_t>(size);
        }
        const uint64_t end = std::min<uint64_t>(static_cast<uint64_t>(hole), size);
        if (static_cast<uint64_t>(data) < end && !copy_range(from, to, static_cast<uint64_t>(data), end - data))
            return false;
        pos = std::max<uint64_t>(end, pos + 1);
    }
    return true;
}

}  // namespace

bool read_at(int fd, uint64_t at, void* p, size_t n) {
    auto* b = static_cast<uint8_t*>(p);
    while (n > 0) {
        const ssize_t r = ::pread(fd, b, n, static_cast<off_t>(at));
        if (r < 0 && errno == EINTR) continue;
        if (r <= 0) return false;
        b += r;
        at += static_cast<uint64_t>(r);
        n -= static_cast<size_t>(r);
    }
    return true;
}

bool write_at(int fd, uint64_t at, const void* p, size_t n) {
    const auto* b = static_cast<const uint8_t*>(p);
    while (n > 0) {
        const ssize_t w = ::pwrite(fd, b, n, static_cast<off_t>(at));
        if (w < 0 && errno == EINTR) continue;
        if (w <= 0) return false;
        b += w;
        at += static_cast<uint64_t>(w);
        n -= static_cast<size_t>(w);
    }
    return true;
}

std::unique_ptr<Volume> Volume::open(const std::string& image, Access access, std::string* err) {
    const auto fail = [&](const std::string& why) -> std::unique_ptr<Volume> {
        if (err) *err = image + ": " + why;
        return nullptr;
    };
    std::unique_ptr<Volume> v(new Volume);
    std::error_code ec;
    const fs::path canon = fs::canonical(image, ec);
    if (ec) return fail(ec.message());
    v->path_ = canon.string();
    v->work_path_ = v->path_ + ".writing";
    v->fd_ = ::open(v->path_.c_str(), O_RDONLY | O_CLOEXEC | O_NOCTTY | O_NONBLOCK);
    if (v->fd_ < 0) return fail(std::strerror(errno));
    struct stat st {};
    if (::fstat(v->fd_, &st) != 0 || !S_ISREG(st.st_mode)) return fail("not a disk image file");
    v->mode_ = st.st_mode & 07777;
    v->image_size_ = static_cast<uint64_t>(st.st_size);

    // Changes go to a copy beside the image, so its folder must take new files too.
    const std::string folder = canon.parent_path().string();
    const bool may_write = (st.st_mode & 0222) != 0 && ::access(v->path_.c_str(), W_OK) == 0 &&
                           ::access(folder.c_str(), W_OK | X_OK) == 0;
    if (access == Access::read_write && !may_write)
        return fail("may not be written (the file or its folder is read-only)");
    v->writable_ = access != Access::read_only && may_write;
    if (v->writable_) {
        if (::flock(v->fd_, LOCK_EX | LOCK_NB) != 0) return fail("in use by another program");
        ::unlink(v->work_path_.c_str());  // a copy that a killed run left behind
    }
    std::string why;
    if (!v->mount(&why)) return fail(why);
    if (v->writable_ && !v->check_all(&why)) return fail(why + " (it can still be opened read-only)");
    return v;
}

Volume::~Volume() {
    if (work_ >= 0) {
        ::close(work_);
        ::unlink(work_path_.c_str());
    }
    if (fd_ >= 0) ::close(fd_);
}

// Reads and writes: the working copy once there is one, and never outside the volume.

bool Volume::io_read(uint64_t at, void* p, size_t n) {
    if (at + n > end_at_ && end_at_ != 0) return false;
    return read_at(work_ >= 0 ? work_ : fd_, at, p, n);
}

bool Volume::io_write(uint64_t at, const void* p, size_t n) {
    // Never outside the volume, whatever the structures say.
    if (!writable_ || broken_ || at < g_.offset || at + n > end_at_) return false;
    if (work_ < 0 && !make_working_copy()) {
        broken_ = true;
        return false;
    }
    if (!write_at(work_, at, p, n)) {
        broken_ = true;
        return false;
    }
    return true;
}

bool Volume::make_working_copy() {
    const int w = ::open(work_path_.c_str(), O_RDWR | O_CREAT | O_TRUNC | O_CLOEXEC | O_NOFOLLOW, 0600);
    if (w < 0) return false;
    // Once renamed into place it is the image, and ours alone.
    ::flock(w, LOCK_EX | LOCK_NB);
    struct stat st {};
    const bool ok = ::fstat(fd_, &st) == 0 && ::fchmod(w, static_cast<mode_t>(mode_)) == 0 &&
                    copy_sparse(fd_, w, static_cast<uint64_t>(st.st_size));
    if (!ok) {
        ::close(w);
        ::unlink(work_path_.c_str());
        return false;
    }
    work_ = w;
    return true;
}

Error Volume::commit(std::string* err) {
    const auto fail = [&](const std::string& why) {
        if (err) *err = path_ + ": " + why;
        return Error::io;
    };
    if (!writable_ || (work_ < 0 && !broken_)) return Error::none;
    if (broken_) return fail("a change failed half-way; the image was left as it was");
    if (sync_fat() != Error::none) return fail("cannot write the FAT; the image was left as it was");
    if (::fsync(work_) != 0) return fail(std::string("cannot save the changes: ") + std::strerror(errno));
    if (::rename(work_path_.c_str(), path_.c_str()) != 0)
        return fail(std::string("cannot put the changes in place: ") + std::strerror(errno));
    const int dir = ::open(fs::path(path_).parent_path().c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (dir >= 0) {
        ::fsync(dir);
        ::close(dir);
    }
    ::close(fd_);
    fd_ = work_;
    work_ = -1;
    return Error::none;
}

Error Volume::close(std::string* err) {
    handles_.clear();
    nodes_.clear();
    const Error e = commit(err);
    if (work_ >= 0) {
        ::close(work_);
        ::unlink(work_path_.c_str());
        work_ = -1;
    }
    if (fd_ >= 0) ::close(fd_);
    fd_ = -1;
    writable_ = false;
    return e;
}

}  // namespace platform::fat
