// The image file under a volume, changed in place under a rollback journal
// (journal.cpp gives its format, and why it never rolls back another image).
//
// Why a run leaves the old image or the new one, whenever it stops:
// 1. While a run changes units they stay in memory; the image file is
//    untouched, and there is no journal yet.
// 2. Before any unit reaches the image (at commit, or when the changes
//    kept in memory grow large: flush), the old bytes of every unit about
//    to be written for the first time are appended to IMAGE-journal with
//    the CRC of the bytes about to replace them (a unit journaled before
//    gets a note of its newer bytes' CRC), and the journal is synced (and
//    its folder, when the journal was just made). Only then are the units
//    written into the image. The journal keeps a unit's oldest bytes.
// 3. At commit the image is synced, then the journal removed (the commit
//    point) and the folder synced so that the removal lasts.
// Stopped before the journal's sync in 2, the image holds only old bytes
// (a torn journal has nothing to undo; its torn records are recognised by
// their CRC). Stopped after it, every unit of the image that may hold new
// bytes has its old bytes in a synced record, and the next opener, finding
// the journal (hot: no program holds the image's lock), writes them back,
// syncs the image and only then removes the journal. Stopped after the
// removal in 3, the image synced before it holds the new bytes. A rollback
// that stops half-way is repeated whole by the next opener.
//
// Locks: a writer holds an exclusive lock on the image for as long as it
// is open (Want::read_write: from its first change on), readers a shared
// one, each checked to lie on the file that is at the path.
//
// Another program that takes no lock (mtools) is looked for before each
// step: before the first change, before the journal is written, before
// each 256 KB slice of the image writes, after them (the units read back),
// before the commit point and after it. Its trace is the image's size and
// time, and the units this run read and relies on (FAT, directories, units
// written in part), which must hold what was read there or, once written,
// what this run wrote. Found before the commit point, this run's units are
// given their old bytes back where they still hold this run's, and the
// other program's are kept. Only what it writes between the last look and
// a slice's writes, into units the slice then overwrites, goes unseen.
#include "platform/fat/image_store.h"

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <random>

#include "platform/fat/journal.h"
#include "platform/hostfile/same_file.h"

namespace platform::fat {
namespace {

namespace fs = std::filesystem;
using journal::kUnit;
// Units written between two looks for another program's writes (256 KB).
constexpr size_t kSliceUnits = 512;

int64_t mtime_ns(const struct stat& st) { return int64_t{st.st_mtim.tv_sec} * 1000000000 + st.st_mtim.tv_nsec; }

// DRIVERDISK_TEST_IMAGE_WINDOW=1: each flush tells on stderr how long the
// image writes took after the last look for another program's writes.
void report_window(std::chrono::steady_clock::time_point from, size_t units) {
    static const bool wanted = std::getenv("DRIVERDISK_TEST_IMAGE_WINDOW") != nullptr;
    if (!wanted) return;
    const auto us = std::chrono::duration_cast<std::chrono::microseconds>(std::chrono::steady_clock::now() - from);
    std::fprintf(stderr, "image window: %lld us for %zu units\n", static_cast<long long>(us.count()), units);
}

// Generations are taken from one count, so that two stores never share one.
uint64_t next_generation() {
    static std::atomic<uint64_t> count{0};
    return ++count;
}

}  // namespace

void ImageStore::changed() { generation_ = next_generation(); }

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

std::unique_ptr<ImageStore> ImageStore::open(const std::string& image, Want want, std::string* err,
                                             bool* held_by_journal) {
    bool held = false;
    if (!held_by_journal) held_by_journal = &held;
    *held_by_journal = false;
    const std::string shown_journal = journal::path_for(image);
    const auto fail = [&](const std::string& why) -> std::unique_ptr<ImageStore> {
        // What the journal says names the journal, as the user gave its image.
        if (err) *err = why.rfind(shown_journal, 0) == 0 ? why : image + ": " + why;
        return nullptr;
    };
    std::unique_ptr<ImageStore> s(new ImageStore);
    s->changed();
    std::error_code ec;
    const fs::path canon = fs::canonical(image, ec);
    if (ec) return fail(ec.message());
    s->path_ = canon.string();
    s->journal_path_ = journal::path_for(s->path_);
    s->shown_journal_ = shown_journal;
    struct stat st {};
    if (::stat(s->path_.c_str(), &st) != 0) return fail(std::strerror(errno));
    if (!S_ISREG(st.st_mode)) return fail("not a disk image file");
    // Changes need a journal beside the image, so its folder must take new files too.
    const std::string folder = canon.parent_path().string();
    const bool may_write =
        (st.st_mode & 0222) != 0 && ::access(s->path_.c_str(), W_OK) == 0 && ::access(folder.c_str(), W_OK | X_OK) == 0;
    if (want == Want::write && !may_write) return fail("may not be written (the file or its folder is read-only)");
    s->writable_ = want != Want::read && may_write;
    if (want == Want::read_write && !may_write)
        s->refusal_ = "the file or its folder is read-only, so it is write-protected";
    if (const auto spill = journal::spill_override()) s->spill_bytes_ = *spill;
    // An image that may be written takes the writer's lock at its first
    // change, so that two installers can read one distribution image.
    s->exclusive_ = s->writable_ && want == Want::write;
    std::string why;
    if (!s->lock_and_recover(may_write, &why, held_by_journal)) return fail(why);
    return s;
}

// Takes the lock, then makes sure the file locked is still the one at the
// path (another run may have replaced it meanwhile), then rolls back a hot
// journal: a journal with no lock held on its image is one a run left.
bool ImageStore::lock_and_recover(bool may_write, std::string* err, bool* held_by_journal) {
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
            *err = exclusive_ ? "another run is using it" : "another run is changing it";
            return false;
        }
        struct stat now {};
        if (::stat(path_.c_str(), &now) == 0 && same_file(now, st)) break;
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
    // Anything at the journal's name, a dangling link too, is looked at.
    struct stat jst {};
    if (::lstat(journal_path_.c_str(), &jst) == 0) {
        if (!may_write) {
            *held_by_journal = true;
            *err = "holds an unfinished change (" + journal_path_ +
                   ") that only a user who may write the image can roll back";
            return false;
        }
        // A reader rolls back too, under the writer's lock for that time.
        const int rw = writable_ ? fd_ : ::open(path_.c_str(), O_RDWR | O_CLOEXEC | O_NOCTTY | O_NONBLOCK);
        bool ok = rw >= 0 && (exclusive_ || ::flock(fd_, LOCK_EX | LOCK_NB) == 0);
        if (!ok) *err = "holds an unfinished change that cannot be rolled back now";
        journal::Outcome out;
        ok = ok && journal::roll_back_file(rw, path_, shown_journal_, journal::Mode::hot, &out, err);
        if (rw >= 0 && rw != fd_) ::close(rw);
        *held_by_journal = !ok;
        if (!ok) return false;
        if (!exclusive_ && ::flock(fd_, LOCK_SH | LOCK_NB) != 0) {
            *err = "another run is changing it";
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

ImageStore::~ImageStore() {
    if (writable_) drop();
    if (fd_ >= 0) ::close(fd_);
}

bool ImageStore::read_file(uint64_t at, void* p, size_t n) const { return read_at(fd_, at, p, n); }

bool ImageStore::read_before_run(uint64_t at, void* p, size_t n) const {
    for (uint64_t u = at / kUnit; n > 0 && u <= (at + n - 1) / kUnit; ++u)
        if (journaled_.count(u)) return false;
    return read_at(fd_, at, p, n);
}

bool ImageStore::read(uint64_t at, void* p, size_t n, bool watch) {
    if (end_ != 0 && at + n > end_) return false;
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

bool ImageStore::write(uint64_t at, const void* p, size_t n) {
    // Never outside the volume, whatever the structures say.
    if (!writable_ || broken_ || at < write_from_ || at + n > end_) return false;
    changed();
    const auto* b = static_cast<const uint8_t*>(p);
    for (uint64_t pos = at; pos < at + n;) {
        const uint64_t u = pos / kUnit, unit_at = u * kUnit;
        const uint64_t to = std::min(at + n, unit_at + kUnit);
        auto it = dirty_.find(u);
        remember_for_undo(u);
        if (it == dirty_.end()) {
            std::vector<uint8_t> unit(kUnit);
            // The unit's bytes that this write leaves as they are.
            if (pos != unit_at || to != unit_at + kUnit) {
                if (!read_at(fd_, unit_at, unit.data(), kUnit)) {
                    broken_ = true;
                    broken_why_ = std::string("cannot read the image: ") + std::strerror(errno);
                    return false;
                }
                // The bytes kept are the image's: another program must not change them under us.
                if (!journaled_.count(u)) watched_.emplace(u, journal::crc32(0, unit.data(), kUnit));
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
            set_broken(why);
            return false;
        }
    }
    return true;
}

ImageStore::May ImageStore::begin_change() {
    if (!writable_) return May::read_only;
    if (broken_) return May::broken;
    // The writer's lock, taken at the first change; while another program
    // reads the image it cannot be written.
    if (!exclusive_) {
        if (::flock(fd_, LOCK_EX | LOCK_NB) != 0) {
            ::flock(fd_, LOCK_SH | LOCK_NB);  // a failed change of lock may have dropped the old one
            refusal_ = "another run is using it, so it cannot be written now";
            return May::locked;
        }
        refusal_.clear();
        exclusive_ = true;
    }
    // The first change since the image was read: nothing may have changed it meanwhile.
    if (dirty_.empty() && journal_ < 0 && changed_by_others(&broken_why_)) {
        broken_ = foreign_ = true;
        return May::broken;
    }
    return May::change;
}

void ImageStore::set_broken(const std::string& why) {
    broken_ = true;
    broken_why_ = why;
}

void ImageStore::begin_undo() {
    undoing_ = true;
    undo_.clear();
}

bool ImageStore::end_undo(bool take_back) {
    undoing_ = false;
    if (take_back) {
        changed();
        for (auto it = undo_.rbegin(); it != undo_.rend(); ++it) {
            if (it->second)
                dirty_[it->first] = *it->second;
            else
                dirty_.erase(it->first);
        }
    }
    undo_.clear();
    return take_back;
}

void ImageStore::remember_for_undo(uint64_t u) {
    if (!undoing_) return;
    for (const auto& [unit, old] : undo_)
        if (unit == u) return;
    const auto it = dirty_.find(u);
    undo_.emplace_back(u, it == dirty_.end() ? std::nullopt : std::optional(it->second));
}

void ImageStore::forget(uint64_t at, size_t n) {
    for (uint64_t u = at / kUnit; n > 0 && u < (at + n) / kUnit; ++u) {
        if (!dirty_.count(u)) continue;
        changed();
        remember_for_undo(u);
        dirty_.erase(u);
    }
}

bool ImageStore::prune_unchanged(std::string* err) {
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

// Whether a program that takes no lock changed the image since this one
// read it: its size and time, and the units this run relies on, which must
// hold what it read there or, once it wrote them, what it wrote.
bool ImageStore::changed_by_others(std::string* why) {
    struct stat st {};
    if (::fstat(fd_, &st) != 0) {
        *why = std::strerror(errno);
        return true;
    }
    // Another file put in the image's place (a rename over it) would take
    // no change of ours: they would go to a file that nobody can open.
    struct stat at_path {};
    if (::stat(path_.c_str(), &at_path) != 0 || !same_file(at_path, st)) {
        *why = "was replaced by another file while this program had it open";
        return true;
    }
    bool changed = static_cast<uint64_t>(st.st_size) != seen_size_ || mtime_ns(st) != seen_mtime_ns_;
    uint8_t unit[kUnit];
    for (auto it = watched_.begin(); !changed && it != watched_.end(); ++it) {
        const auto ours = journaled_.find(it->first);
        const uint32_t want = ours != journaled_.end() ? ours->second : it->second;
        changed = !read_at(fd_, it->first * kUnit, unit, kUnit) || journal::crc32(0, unit, kUnit) != want;
    }
    if (changed) *why = "was changed by another program while this one had it open";
    return changed;
}

bool ImageStore::found_others(std::string* why) {
    journal::pause_point();
    if (!changed_by_others(why)) return false;
    foreign_ = true;
    return true;
}

// After this run's own writes, the image's time is the one to compare with.
void ImageStore::note_own_writes() {
    struct stat st {};
    if (::fstat(fd_, &st) != 0) return;
    seen_size_ = static_cast<uint64_t>(st.st_size);
    seen_mtime_ns_ = mtime_ns(st);
}

bool ImageStore::make_journal(std::string* err) {
    journal::Header h;
    if (!journal::identify(fd_, anchor_at_, &h, err)) {
        *err = "cannot read the image: " + *err;
        return false;
    }
    journal_ = ::open(journal_path_.c_str(), O_RDWR | O_CREAT | O_EXCL | O_CLOEXEC | O_NOFOLLOW,
                      static_cast<mode_t>(mode_ & 0666));
    if (journal_ < 0) {
        *err = "cannot make its journal " + shown_journal_ + ": " + std::strerror(errno);
        return false;
    }
    // The next opener may be the image's owner, when root ran this one.
    if (::geteuid() == 0) (void)!::fchown(journal_, uid_, gid_);
    salt_ = std::random_device{}();
    h.salt = salt_;
    const std::vector<uint8_t> bytes = journal::header_bytes(h);
    if (!journal::host_write(journal_, 0, bytes.data(), bytes.size())) {
        *err = "cannot write its journal " + shown_journal_ + ": " + std::strerror(errno);
        return false;
    }
    journal_end_ = bytes.size();
    return true;
}

// Puts the changes kept in memory into the image: first the old bytes of
// every unit not yet journaled (and a note of the new bytes of every unit
// journaled before), synced, then the units themselves. Another program's
// writes are looked for before each step; what one that takes no lock
// writes between the last look and the end of the image writes (the
// window, microseconds) can only be found afterwards.
bool ImageStore::flush(std::string* err) {
    if (dirty_.empty()) return true;
    if (found_others(err)) return false;
    if (journal_ < 0 && !make_journal(err)) return false;
    const bool made = journal_end_ == journal::kHeaderBytes;
    std::vector<uint8_t> entries;
    std::map<uint64_t, uint32_t> old_crcs;
    uint8_t old[kUnit];
    for (const auto& [u, bytes] : dirty_) {
        const uint32_t crc = journal::crc32(0, bytes.data(), kUnit);
        if (journaled_.count(u)) {
            journal::append_note(&entries, salt_, u * kUnit, crc);
            continue;
        }
        if (!read_at(fd_, u * kUnit, old, kUnit)) {
            *err = std::string("cannot read the image: ") + std::strerror(errno);
            return false;
        }
        // The bytes saved as old must be those this run read there, not another program's.
        const uint32_t old_crc = journal::crc32(0, old, kUnit);
        if (const auto w = watched_.find(u); w != watched_.end() && w->second != old_crc) {
            foreign_ = true;
            *err = "was changed by another program while this one had it open";
            return false;
        }
        old_crcs[u] = old_crc;
        journal::append_record(&entries, salt_, u * kUnit, old, crc);
    }
    if (journal_end_ + entries.size() > journal::max_bytes(image_size_)) {
        *err = "this run's changes outgrow one journal";
        return false;
    }
    if (!journal::host_write(journal_, journal_end_, entries.data(), entries.size()) || !journal::host_sync(journal_) ||
        (made && !journal::sync_folder(path_))) {
        *err = "cannot save the old sectors in " + shown_journal_ + ": " + std::strerror(errno);
        return false;
    }
    journal_end_ += entries.size();
    // Until this run writes them, the units hold their old bytes.
    for (const auto& [u, crc] : old_crcs) journaled_[u] = crc;
    if (found_others(err)) return false;

    // In slices, each after a look for another program's writes, so that
    // the window stays short however much is written; runs of consecutive
    // units go in one write each.
    for (auto it = dirty_.begin(); it != dirty_.end();) {
        if (it != dirty_.begin() && found_others(err)) return false;
        const auto window_from = std::chrono::steady_clock::now();
        std::vector<uint8_t> run;
        uint64_t run_first = 0;
        bool ok = true;
        const auto put_run = [&]() {
            ok = ok && (run.empty() || journal::host_write(fd_, run_first * kUnit, run.data(), run.size()));
            run.clear();
        };
        const auto slice = it;
        size_t units = 0;
        for (; it != dirty_.end() && units < kSliceUnits; ++it, ++units) {
            if (!run.empty() && it->first != run_first + run.size() / kUnit) put_run();
            if (run.empty()) run_first = it->first;
            run.insert(run.end(), it->second.begin(), it->second.end());
        }
        put_run();
        report_window(window_from, units);
        if (!ok) {
            *err = std::string("cannot write the image: ") + std::strerror(errno);
            return false;
        }
        for (auto done = slice; done != it; ++done)
            journaled_[done->first] = journal::crc32(0, done->second.data(), kUnit);
        note_own_writes();
    }
    // What another program wrote over this run's units in the window.
    journal::pause_point();
    for (const auto& [u, bytes] : dirty_) {
        if (!read_at(fd_, u * kUnit, old, kUnit) || std::memcmp(old, bytes.data(), kUnit) != 0) {
            foreign_ = true;
            *err = "was written by another program while this one wrote it";
            return false;
        }
    }
    dirty_.clear();
    note_own_writes();
    return true;
}

// Drops this run's changes: those in memory, and those in the image through
// the journal. A unit that holds neither its old bytes nor any this run
// wrote is another program's, and is left as it is.
bool ImageStore::drop(std::string* why_not) {
    changed();
    broken_ = false;
    broken_why_.clear();
    dirty_.clear();
    // No journal made (or one removed at the commit point): nothing of this run in the image.
    if (journal_ < 0 && journal_end_ == 0) return true;
    if (journal_ >= 0) ::close(journal_);
    journal_ = -1;
    journal_end_ = 0;
    journal::Outcome out;
    std::string why;
    // When this fails, the journal stays: the next opener rolls it back.
    const bool rolled_back = journal::roll_back_file(fd_, path_, shown_journal_, journal::Mode::own, &out, &why);
    if (out.theirs > 0) foreign_ = true;
    journaled_.clear();
    note_own_writes();
    if (!rolled_back && why_not) *why_not = why;
    return rolled_back;
}

void ImageStore::close() {
    if (writable_) drop();
    writable_ = false;
    if (fd_ >= 0) ::close(fd_);
    fd_ = -1;
}

ImageStore::Saved ImageStore::commit(std::string* why) {
    if (!writable_) return Saved::done;
    if (!prune_unchanged(why)) return Saved::failed;
    if (dirty_.empty() && journal_ < 0) return Saved::done;
    if (!flush(why)) return Saved::failed;
    if (!journal::host_sync(fd_)) {
        *why = std::string("cannot save the changes: ") + std::strerror(errno);
        return Saved::failed;
    }
    // The last look while the change can still be taken back.
    if (found_others(why)) return Saved::failed;
    ::close(journal_);
    journal_ = -1;
    if (::unlink(journal_path_.c_str()) != 0) {
        *why = "cannot remove its journal " + shown_journal_ + ": " + std::strerror(errno);
        return Saved::failed;
    }
    // The commit point: the change stays. What another program wrote in
    // the window shows now, or never.
    for (const auto& [u, crc] : journaled_)
        if (auto it = watched_.find(u); it != watched_.end()) it->second = crc;
    journal_end_ = 0;
    const bool others = found_others(why);
    journaled_.clear();
    journal::sync_folder(path_);
    note_own_writes();
    return others ? Saved::written : Saved::done;
}

}  // namespace platform::fat
