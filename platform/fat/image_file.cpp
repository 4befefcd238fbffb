// The image file under a volume: opening and locking it, rolling back a
// hot journal, reads and writes kept inside the volume, the changes kept in
// memory and written in place under the journal (journal.cpp), and the
// check that no other program changed the image meanwhile.
#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <filesystem>
#include <random>

#include "platform/fat/fat.h"
#include "platform/fat/fat_internal.h"
#include "platform/fat/journal.h"

namespace platform::fat {
namespace {

namespace fs = std::filesystem;
using journal::kUnit;

int64_t mtime_ns(const struct stat& st) { return int64_t{st.st_mtim.tv_sec} * 1000000000 + st.st_mtim.tv_nsec; }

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
    v->journal_path_ = journal::path_for(v->path_);
    struct stat st {};
    if (::stat(v->path_.c_str(), &st) != 0) return fail(std::strerror(errno));
    if (!S_ISREG(st.st_mode)) return fail("not a disk image file");
    // Changes need a journal beside the image, so its folder must take new files too.
    const std::string folder = canon.parent_path().string();
    const bool may_write =
        (st.st_mode & 0222) != 0 && ::access(v->path_.c_str(), W_OK) == 0 && ::access(folder.c_str(), W_OK | X_OK) == 0;
    if (access == Access::read_write && !may_write)
        return fail("may not be written (the file or its folder is read-only)");
    v->writable_ = access != Access::read_only && may_write;
    if (const auto spill = journal::spill_override()) v->spill_bytes_ = *spill;
    std::string why;
    // A drive that may be written takes the writer's lock at its first change,
    // so that two installers can read one distribution image.
    v->exclusive_ = v->writable_ && access == Access::read_write;
    if (!v->lock_and_recover(may_write, &why)) return fail(why);
    if (!v->mount(&why)) return fail(why);
    if (v->writable_ && v->cut_short_ && access == Access::as_allowed) {
        // Readable whole, but no room to write: a write-protected disk.
        v->writable_ = false;
    }
    if (v->writable_ && !v->write_refusal_.empty())
        return fail(v->write_refusal_ + "; it may not be written (it can still be opened read-only)");
    if (v->writable_ && !v->check_all(&why)) return fail(why + " (it can still be opened read-only)");
    if (!v->writable_) v->find_shared();
    return v;
}

// Takes the lock, then makes sure the file locked is still the one at the
// path (another run may have replaced it meanwhile), then rolls back a hot
// journal: a journal with no lock held on its image is one a run left.
bool Volume::lock_and_recover(bool may_write, std::string* err) {
    struct stat st {};
    for (int attempt = 0;; ++attempt) {
        fd_ = ::open(path_.c_str(), (writable_ ? O_RDWR : O_RDONLY) | O_CLOEXEC | O_NOCTTY | O_NONBLOCK);
        if (fd_ < 0) {
            *err = std::strerror(errno);
            return false;
        }
        if (::fstat(fd_, &st) != 0 || !S_ISREG(st.st_mode)) {
            *err = "not a disk image file";
            return false;
        }
        if (::flock(fd_, (exclusive_ ? LOCK_EX : LOCK_SH) | LOCK_NB) != 0) {
            *err = exclusive_ ? "in use by another program" : "being changed by another program";
            return false;
        }
        struct stat now {};
        if (::stat(path_.c_str(), &now) == 0 && now.st_dev == st.st_dev && now.st_ino == st.st_ino) break;
        ::close(fd_);
        fd_ = -1;
        if (attempt == 3) {
            *err = "replaced by another program while being opened";
            return false;
        }
    }
    mode_ = st.st_mode & 07777;
    uid_ = st.st_uid;
    gid_ = st.st_gid;
    if (::access(journal_path_.c_str(), F_OK) == 0) {
        if (!may_write) {
            *err = "holds an unfinished change (" + journal_path_ +
                   ") that only a user who may write the image can roll back";
            return false;
        }
        // A reader rolls back too, under the writer's lock for that time.
        const int rw = writable_ ? fd_ : ::open(path_.c_str(), O_RDWR | O_CLOEXEC | O_NOCTTY | O_NONBLOCK);
        bool ok = rw >= 0 && (exclusive_ || ::flock(fd_, LOCK_EX | LOCK_NB) == 0);
        if (!ok) *err = "holds an unfinished change that cannot be rolled back now";
        ok = ok && journal::roll_back_hot(rw, path_, err);
        if (rw >= 0 && rw != fd_) ::close(rw);
        if (!ok) return false;
        if (!exclusive_ && ::flock(fd_, LOCK_SH | LOCK_NB) != 0) {
            *err = "being changed by another program";
            return false;
        }
        if (::fstat(fd_, &st) != 0) {
            *err = std::strerror(errno);
            return false;
        }
    }
    image_size_ = static_cast<uint64_t>(st.st_size);
    seen_size_ = image_size_;
    seen_mtime_ns_ = mtime_ns(st);
    return true;
}

Volume::~Volume() {
    if (writable_) drop_changes(false);
    if (fd_ >= 0) ::close(fd_);
}

// Reads and writes: through the changes kept in memory, and never outside the volume.

bool Volume::io_read(uint64_t at, void* p, size_t n, bool watch) {
    if (at + n > end_at_ && end_at_ != 0) return false;
    if (!read_at(fd_, at, p, n)) return false;
    auto* b = static_cast<uint8_t*>(p);
    const uint64_t first = at / kUnit, last = (at + n - 1) / kUnit;
    if (watch) {
        for (uint64_t u = first; n > 0 && u <= last; ++u) {
            if (dirty_.count(u) || journaled_.count(u) || watched_.count(u)) continue;
            uint8_t unit[kUnit];
            if (!read_at(fd_, u * kUnit, unit, kUnit)) return false;
            watched_[u] = journal::crc32(0, unit, kUnit);
        }
    }
    for (auto it = dirty_.lower_bound(first); n > 0 && it != dirty_.end() && it->first <= last; ++it) {
        const uint64_t unit_at = it->first * kUnit;
        const uint64_t from = std::max(at, unit_at), to = std::min(at + n, unit_at + kUnit);
        std::memcpy(b + (from - at), it->second.data() + (from - unit_at), to - from);
    }
    return true;
}

bool Volume::io_write(uint64_t at, const void* p, size_t n) {
    // Never outside the volume, whatever the structures say.
    if (!writable_ || broken_ || at < g_.offset || at + n > end_at_) return false;
    const auto* b = static_cast<const uint8_t*>(p);
    for (uint64_t pos = at; pos < at + n;) {
        const uint64_t u = pos / kUnit, unit_at = u * kUnit;
        const uint64_t to = std::min(at + n, unit_at + kUnit);
        auto it = dirty_.find(u);
        remember_for_undo(u);
        if (it == dirty_.end()) {
            std::vector<uint8_t> unit(kUnit);
            // The unit's bytes that this write leaves as they are.
            if ((pos != unit_at || to != unit_at + kUnit) && !read_at(fd_, unit_at, unit.data(), kUnit)) {
                broken_ = true;
                broken_why_ = std::string("cannot read the image: ") + std::strerror(errno);
                return false;
            }
            it = dirty_.emplace(u, std::move(unit)).first;
        }
        std::memcpy(it->second.data() + (pos - unit_at), b + (pos - at), to - pos);
        pos = to;
    }
    // Large changes go to the image early, journaled, between changes that can be taken back.
    if (!undoing_ && dirty_.size() * kUnit > spill_bytes_) {
        std::string why;
        if (!prune_unchanged(&why) || !flush(&why)) {
            broken_ = true;
            broken_why_ = why;
            return false;
        }
    }
    return true;
}

void Volume::begin_undo() {
    undoing_ = true;
    undo_.clear();
}

void Volume::end_undo(bool take_back) {
    undoing_ = false;
    if (take_back) {
        for (auto it = undo_.rbegin(); it != undo_.rend(); ++it) {
            if (it->second)
                dirty_[it->first] = *it->second;
            else
                dirty_.erase(it->first);
        }
        // The FAT in memory follows the sectors taken back.
        if (io_read(fat_at_, fat_.data(), fat_.size())) {
            std::fill(fat_dirty_.begin(), fat_dirty_.end(), false);
            free_ = 0;
            for (uint32_t c = 2; c <= g_.clusters + 1; ++c) free_ += fat_get(c) == 0;
        } else {
            broken_ = true;
        }
    }
    undo_.clear();
}

void Volume::remember_for_undo(uint64_t u) {
    if (!undoing_) return;
    for (const auto& [unit, old] : undo_)
        if (unit == u) return;
    const auto it = dirty_.find(u);
    undo_.emplace_back(u, it == dirty_.end() ? std::nullopt : std::optional(it->second));
}

void Volume::forget_unit(uint64_t u) {
    if (!dirty_.count(u)) return;
    remember_for_undo(u);
    dirty_.erase(u);
}

bool Volume::prune_unchanged(std::string* err) {
    uint8_t old[kUnit];
    for (auto it = dirty_.begin(); it != dirty_.end();) {
        if (journaled_.count(it->first)) {
            ++it;
            continue;
        }
        if (!read_at(fd_, it->first * kUnit, old, kUnit)) {
            *err = std::string("cannot read the image: ") + std::strerror(errno);
            return false;
        }
        it = std::memcmp(old, it->second.data(), kUnit) == 0 ? dirty_.erase(it) : std::next(it);
    }
    return true;
}

// Whether a program that takes no lock changed the image since this one read it.
bool Volume::changed_by_others(std::string* why) {
    struct stat st {};
    if (::fstat(fd_, &st) != 0) {
        *why = std::strerror(errno);
        return true;
    }
    // Another file put in the image's place (a rename over it) would take
    // no change of ours: they would go to a file that nobody can open.
    struct stat at_path {};
    if (::stat(path_.c_str(), &at_path) != 0 || at_path.st_dev != st.st_dev || at_path.st_ino != st.st_ino) {
        *why = "was replaced by another file while this program had it open";
        return true;
    }
    bool changed = static_cast<uint64_t>(st.st_size) != seen_size_ || mtime_ns(st) != seen_mtime_ns_;
    uint8_t unit[kUnit];
    for (auto it = watched_.begin(); !changed && it != watched_.end(); ++it) {
        if (journaled_.count(it->first)) continue;  // this run's own bytes are there now
        changed = !read_at(fd_, it->first * kUnit, unit, kUnit) || journal::crc32(0, unit, kUnit) != it->second;
    }
    if (changed) *why = "was changed by another program while this one had it open";
    return changed;
}

// After this run's own writes, the image's time is the one to compare with.
void Volume::note_own_writes() {
    struct stat st {};
    if (::fstat(fd_, &st) != 0) return;
    seen_size_ = static_cast<uint64_t>(st.st_size);
    seen_mtime_ns_ = mtime_ns(st);
}

bool Volume::make_journal(std::string* err) {
    journal_ = ::open(journal_path_.c_str(), O_RDWR | O_CREAT | O_EXCL | O_CLOEXEC | O_NOFOLLOW,
                      static_cast<mode_t>(mode_ & 0666));
    if (journal_ < 0) {
        *err = journal_path_ + ": " + std::strerror(errno);
        return false;
    }
    // The next opener may be the image's owner, when root ran this one.
    if (::geteuid() == 0) (void)!::fchown(journal_, uid_, gid_);
    salt_ = std::random_device{}();
    const std::vector<uint8_t> h = journal::header_bytes({image_size_, salt_});
    if (!journal::host_write(journal_, 0, h.data(), h.size())) {
        *err = journal_path_ + ": " + std::strerror(errno);
        return false;
    }
    journal_end_ = h.size();
    return true;
}

// Puts the changes kept in memory into the image: first the old bytes of
// every unit not yet journaled, synced, then the units themselves.
bool Volume::flush(std::string* err) {
    if (dirty_.empty()) return true;
    if (changed_by_others(err)) return false;
    bool fresh = false;
    for (const auto& [u, bytes] : dirty_) fresh = fresh || !journaled_.count(u);
    const bool made = fresh && journal_ < 0;
    if (made && !make_journal(err)) return false;
    std::vector<uint8_t> records;
    std::vector<uint8_t> old(kUnit);
    for (const auto& [u, bytes] : dirty_) {
        if (journaled_.count(u)) continue;
        if (!read_at(fd_, u * kUnit, old.data(), kUnit)) {
            *err = std::string("cannot read the image: ") + std::strerror(errno);
            return false;
        }
        journal::append_record(&records, salt_, u * kUnit, old.data());
    }
    if (!records.empty()) {
        if (!journal::host_write(journal_, journal_end_, records.data(), records.size()) ||
            !journal::host_sync(journal_) || (made && !journal::sync_folder(path_))) {
            *err = journal_path_ + ": cannot save the old sectors: " + std::strerror(errno);
            return false;
        }
        journal_end_ += records.size();
    }
    for (const auto& [u, bytes] : dirty_) journaled_.emplace(u, 0);
    // Runs of consecutive units go in one write each.
    std::vector<uint8_t> run;
    uint64_t run_first = 0;
    bool ok = true;
    const auto put_run = [&]() {
        ok = ok && (run.empty() || journal::host_write(fd_, run_first * kUnit, run.data(), run.size()));
        run.clear();
    };
    for (const auto& [u, bytes] : dirty_) {
        journaled_[u] = journal::crc32(0, bytes.data(), kUnit);
        if (!run.empty() && u != run_first + run.size() / kUnit) put_run();
        if (run.empty()) run_first = u;
        run.insert(run.end(), bytes.begin(), bytes.end());
    }
    put_run();
    dirty_.clear();
    note_own_writes();
    if (!ok) *err = std::string("cannot write the image: ") + std::strerror(errno);
    return ok;
}

// Drops this run's changes: those in memory, and those in the image through
// the journal. After another program's writes, a unit that no longer holds
// what this run wrote is that program's, and is left as it is.
void Volume::drop_changes(bool only_ours_unchanged) {
    dirty_.clear();
    new_clusters_.clear();
    new_slots_.clear();
    if (journal_ < 0) return;
    ::close(journal_);
    journal_ = -1;
    std::string why;
    const auto theirs = [&](uint64_t at) {
        uint8_t unit[kUnit];
        const auto it = journaled_.find(at / kUnit);
        return it == journaled_.end() ||
               (read_at(fd_, at, unit, kUnit) && journal::crc32(0, unit, kUnit) != it->second);
    };
    // When this fails, the journal stays: the next opener rolls it back.
    if (only_ours_unchanged)
        journal::roll_back_hot(fd_, path_, &why, theirs);
    else
        journal::roll_back_hot(fd_, path_, &why);
    journaled_.clear();
    note_own_writes();
}

Error Volume::commit(std::string* err) {
    const auto fail = [&](const std::string& why) {
        if (err) *err = path_ + ": " + why;
        return Error::io;
    };
    if (!writable_) return Error::none;
    if (broken_) {
        drop_changes(foreign_);
        const std::string why = foreign_ ? broken_why_ + "; its changes were kept and this run's dropped"
                                         : "a change failed half-way; the image was left as it was" +
                                               (broken_why_.empty() ? "" : " (" + broken_why_ + ")");
        broken_ = false;
        broken_why_.clear();
        if (foreign_) writable_ = false;
        return fail(why);
    }
    if (sync_fat() != Error::none) return fail("cannot write the FAT; the image was left as it was");
    std::string why;
    // What is made again from here on is new against the image as committed.
    new_clusters_.clear();
    new_slots_.clear();
    if (!prune_unchanged(&why)) {
        drop_changes(false);
        return fail(why + "; the image was left as it was");
    }
    if (dirty_.empty() && journal_ < 0) return Error::none;
    if (changed_by_others(&why)) {
        drop_changes(true);
        writable_ = false;
        return fail(why + "; its changes were kept and this run's dropped");
    }
    if (!flush(&why) || !journal::host_sync(fd_)) {
        if (why.empty()) why = std::string("cannot save the changes: ") + std::strerror(errno);
        drop_changes(false);
        return fail(why + "; the image was left as it was");
    }
    // The commit point.
    ::close(journal_);
    journal_ = -1;
    if (::unlink(journal_path_.c_str()) != 0) {
        why = std::strerror(errno);
        drop_changes(false);
        return fail("cannot remove the journal: " + why + "; the image was left as it was");
    }
    // What this run wrote is what the next change must find there.
    for (const auto& [u, crc] : journaled_)
        if (auto it = watched_.find(u); it != watched_.end()) it->second = crc;
    journaled_.clear();
    journal_end_ = 0;
    journal::sync_folder(path_);
    note_own_writes();
    return Error::none;
}

Error Volume::close(std::string* err) {
    handles_.clear();
    nodes_.clear();
    const Error e = commit(err);
    if (writable_) drop_changes(false);
    if (fd_ >= 0) ::close(fd_);
    fd_ = -1;
    writable_ = false;
    return e;
}

}  // namespace platform::fat
