// The image file under a volume, as 512-byte units: opening and locking it,
// rolling back a hot journal, the units a run changes kept in memory and
// written in place under the journal, the look for another program's
// writes, and the commit. The FAT code reaches the image only through this
// class; image_store.cpp says why the order of its writes leaves the old
// image or the new one.
#pragma once

#include <cstddef>
#include <cstdint>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <utility>
#include <vector>

namespace platform::fat {

// All n bytes at offset at of a host file, or false.
bool read_at(int fd, uint64_t at, void* p, size_t n);
bool write_at(int fd, uint64_t at, const void* p, size_t n);

class ImageStore {
public:
    enum class Want : uint8_t {
        read,        // a shared lock: other runs may read too
        write,       // the writer's lock from the start; refused when the image may not be written
        read_write,  // read-write when the image and its folder may be written, the writer's lock at the first change
    };
    // Opens the image (a hot journal rolled back first); nothing, with a
    // message in *err that names the image (or its journal) as given, when
    // it cannot be opened as wanted; *held_by_journal then tells whether a
    // journal beside it, left in place, was the cause.
    static std::unique_ptr<ImageStore> open(const std::string& image, Want want, std::string* err,
                                            bool* held_by_journal = nullptr);
    // Without commit(), every change is dropped: the image stays as it was.
    ~ImageStore();
    ImageStore(const ImageStore&) = delete;
    ImageStore& operator=(const ImageStore&) = delete;

    const std::string& path() const { return path_; }  // canonical
    uint64_t size() const { return image_size_; }
    bool writable() const { return writable_; }
    // From now on the image takes no changes (one it holds stays); why, for
    // the user, when it is not plain (it is kept for notice()).
    void stop_writing(const std::string& why = "") {
        writable_ = false;
        if (!why.empty()) refusal_ = why;
    }
    // The volume's place: its boot sector at boot (never written: the
    // journal knows the image by it), writes refused outside [from, to),
    // reads past to.
    void set_bounds(uint64_t boot, uint64_t from, uint64_t to) {
        anchor_at_ = boot;
        write_from_ = from;
        end_ = to;
    }
    void keep_in_memory(size_t bytes) { spill_bytes_ = bytes; }

    // The image's bytes as they are in the file (the boot sector, before the bounds are known).
    bool read_file(uint64_t at, void* p, size_t n) const;
    // The bytes with this run's changes; watch: units another program must
    // not change under us (FAT and directories).
    bool read(uint64_t at, void* p, size_t n, bool watch = false);
    // Bytes in the image from before this run, not written by it: false when it wrote them.
    bool read_before_run(uint64_t at, void* p, size_t n) const;
    bool write(uint64_t at, const void* p, size_t n);
    // Forgets this run's bytes of the units in [at, at + n) not yet in the image.
    void forget(uint64_t at, size_t n);
    // Changes whenever what read() gives may have changed (a write, a change
    // taken back or dropped), and is never the same for two stores: what a
    // caller found in the image is still true while it stays.
    uint64_t generation() const { return generation_; }

    // A change that can be taken back whole when it fails half-way.
    void begin_undo();
    // True when the change was taken back: what the caller keeps of the
    // units (the FAT in memory) must be read again.
    bool end_undo(bool take_back);

    // Before each change: the writer's lock (taken at the first one), and
    // at the first one a look for another program's writes since the image
    // was read. write_protected-like refusal: false with lock_refused().
    enum class May : uint8_t { change, locked, broken, read_only };
    May begin_change();

    // A change failed half-way: the run's changes must not be committed.
    bool broken() const { return broken_; }
    void set_broken(const std::string& why);
    // Another program changed the image: its units win over this run's.
    bool foreign() const { return foreign_; }
    // Why changes are refused now; empty when they are not.
    const std::string& notice() const { return refusal_.empty() ? broken_why_ : refusal_; }

    enum class Saved : uint8_t {
        done,     // the image holds this run's changes
        failed,   // nothing committed; the reason in *why, drop() gives the changes up
        written,  // committed, but another program wrote the image during the save
    };
    Saved commit(std::string* why);
    // Gives up this run's changes, those in memory and those in the image
    // (through the journal); the units another program wrote stay theirs.
    // The reason a failure had is forgotten. False, with why, when the
    // image could not be given its old bytes back: the journal then stays
    // beside it for the next opener.
    bool drop(std::string* why = nullptr);
    // Drops what is not committed, and lets the image go (its lock too).
    void close();

private:
    ImageStore() = default;
    bool lock_and_recover(bool may_write, std::string* err, bool* held_by_journal);
    bool changed_by_others(std::string* why);
    // changed_by_others, remembered; a test may stop the process just before.
    bool found_others(std::string* why);
    void note_own_writes();
    bool flush(std::string* err);
    bool make_journal(std::string* err);
    void remember_for_undo(uint64_t u);
    // Drops the units whose bytes the image holds already; called before
    // a flush, so that no-change is never journaled or written.
    bool prune_unchanged(std::string* err);
    void changed();

    std::string path_, journal_path_;
    std::string shown_journal_;  // the journal's name as the user gave the image
    int fd_ = -1, journal_ = -1;
    uint32_t mode_ = 0, uid_ = 0, gid_ = 0;
    uint64_t image_size_ = 0, write_from_ = 0, end_ = 0;
    bool writable_ = false;
    bool exclusive_ = false;  // holds the writer's lock (else a reader's)
    bool broken_ = false;
    std::string broken_why_;
    std::string refusal_;  // why changes are refused: the writer's lock not taken, a disk that may not be written
    bool foreign_ = false;
    // Units of the image: new bytes not yet in the image, and the units
    // whose old bytes are in the journal (with the CRC of what the image
    // holds there by this run's doing, to tell another program's later
    // writes).
    std::map<uint64_t, std::vector<uint8_t>> dirty_;
    std::map<uint64_t, uint32_t> journaled_;
    uint64_t journal_end_ = 0;  // with journal_ < 0, 0: no journal of this run
    uint32_t salt_ = 0;
    uint64_t anchor_at_ = 0;  // the unit no run writes, named in the journal
    size_t spill_bytes_ = size_t{8} << 20;
    // What the image looked like when read: size, time, CRCs of the FAT and
    // directory units and of the units this run wrote only in part.
    uint64_t seen_size_ = 0;
    int64_t seen_mtime_ns_ = 0;
    std::map<uint64_t, uint32_t> watched_;
    bool undoing_ = false;
    std::vector<std::pair<uint64_t, std::optional<std::vector<uint8_t>>>> undo_;
    uint64_t generation_ = 0;
};

}  // namespace platform::fat
