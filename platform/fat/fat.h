// FAT12/FAT16 volumes in disk image files: floppy images (the BPB read from
// the boot sector, or for the oldest 5.25" disks the media byte in the first
// FAT byte) and hard-disk images (a plain volume, or an MBR whose first
// primary DOS partition, type 01h, 04h, 06h or 0Eh, holds it). Short 8.3
// names only: long-name entries are skipped when reading, and deleted with
// the file they belong to.
//
// Paths are relative to the volume's root, components separated by '\' or
// '/'; "." and ".." are taken lexically. Names match case-insensitively, or
// through their DOS form ("NORV." finds NORV); new names must follow the DOS
// rules (dos_name) and are never shortened.
//
// A damaged volume (absurd boot sector values, FAT chains that loop, leave
// the volume, run into free clusters or share clusters, files longer than
// their chains) gives Error::damaged and a message in problem(), never a
// crash, a hang or a write outside the volume. A writable volume is checked
// whole when it is opened and refused when damaged, so that writing cannot
// spread the damage; so is one whose boot sector fsck.fat would refuse
// (a root directory not filling whole sectors, more than two FATs), whose
// FAT copies differ, or whose file ends before the volume does. A volume
// opened for reading is walked whole too: files on clusters that two chains
// claim read as damaged, never as another file's bytes. A file cut after
// its last used cluster opens for reading (as_allowed: a write-protected disk).
//
// Consistency: changes are made in place under a rollback journal, through
// the image store (image_store.h), which alone reaches the image file: a
// run that is killed or fails leaves the old image or the new one, and the
// image keeps its inode, owner, mode, hard links and holes. Only sectors
// whose bytes change are written: a file made and deleted again within one
// commit (a temporary file) gets its clusters' and its directory slot's old
// bytes back, and leaves the image untouched. Another program that writes
// the image meanwhile (without a lock) has its changes kept and this run's
// dropped, or, past the last look, the run is told; never a success over a
// damaged volume.
#pragma once

#include <cstdint>
#include <map>
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include "platform/dos_names/dos_changes.h"
#include "platform/dos_names/dos_names.h"
#include "platform/fat/image_store.h"

namespace platform::fat {

enum class Error : uint8_t {
    none,
    not_found,        // the last name of the path does not exist
    path_not_found,   // a directory on the way is missing, or a new name breaks the DOS rules
    exists,           // the new name is taken
    access_denied,    // a directory for a file (or the reverse), a read-only file, an open file, a full directory...
    dir_full,         // the fixed root directory has no free entry, or a directory reached its limit
    disk_full,        // no free cluster left
    write_protected,  // the volume was opened read-only
    io,               // the host could not read or write the image
    damaged,          // the volume contradicts itself; problem() says where
    bad_handle,
};
const char* error_text(Error e);

namespace attr {
constexpr uint8_t kReadOnly = 0x01, kHidden = 0x02, kSystem = 0x04, kVolume = 0x08, kDirectory = 0x10, kArchive = 0x20,
                  kLongName = 0x0F;
// A file marked so is kept as DOS keeps it: never truncated, replaced or removed.
constexpr uint8_t kKept = kKeptAttributes;
static_assert(kKept == (kReadOnly | kHidden | kSystem));
}  // namespace attr

// The floppy formats as DOS FORMAT lays them out: 512-byte sectors, one
// reserved sector, two FATs, FAT12.
struct FloppyFormat {
    int kb;
    uint8_t media;
    uint32_t sectors;
    uint32_t cluster_sectors;
    uint32_t root_entries;
    uint32_t fat_sectors;
    uint32_t track_sectors, heads;
    uint32_t cluster_bytes() const { return cluster_sectors * 512; }
    uint32_t data_clusters() const {
        return (sectors - 1 - 2 * fat_sectors - (root_entries * 32 + 511) / 512) / cluster_sectors;
    }
};
// 360, 720, 1200 or 1440; nothing for another size.
const FloppyFormat* floppy_format(int kb);

struct FormatOptions {
    int kb = 1440;
    std::string label;    // empty: none; otherwise as volume_label() gives it
    uint32_t serial = 0;  // the volume serial number
    // The label's date and time (DOS form); a date of 0 stamps it now.
    uint16_t label_date = 0, label_time = 0;
};
// Writes an empty floppy volume to image, creating the file or replacing
// what it held in place (a caller that must never leave a half-written
// image gives a temporary name). False with a message in *err on failure.
bool format_floppy(const std::string& image, const FormatOptions& opt, std::string* err);

struct Entry {
    std::string name;  // "NAME.EXT" as DOS shows it; empty for the root
    uint8_t attr = 0;
    uint32_t size = 0;
    uint16_t date = 0, time = 0;  // DOS packed form
    uint32_t cluster = 0;         // first cluster, 0 when none
    bool directory() const { return (attr & attr::kDirectory) != 0; }
};

struct Layout {
    int bits = 0;         // 12 or 16
    uint64_t offset = 0;  // byte offset of the volume in the image (its partition)
    uint32_t sector_bytes = 0, cluster_bytes = 0;
    uint32_t sectors = 0;   // the volume's size in sectors
    uint32_t clusters = 0;  // data clusters, numbered 2 to clusters + 1
    uint32_t fats = 0, fat_sectors = 0, reserved = 0;
    uint32_t root_entries = 0;
    uint8_t media = 0;
    bool from_media_byte = false;  // an old floppy without a BPB
};

using Handle = int;

enum class Access : uint8_t {
    read_only,
    read_write,  // refused (with a message) when the image may not be written
    as_allowed,  // read-write when the image and its folder may be written, else read-only
};

class Volume {
    struct Dir {
        uint32_t cluster = 0;  // 0: the fixed root directory
        std::vector<uint32_t> chain;
        std::vector<uint8_t> data;  // 32 bytes per entry
        uint32_t count() const { return static_cast<uint32_t>(data.size() / 32); }
        uint8_t* slot(uint32_t i) { return data.data() + size_t{i} * 32; }
        const uint8_t* slot(uint32_t i) const { return data.data() + size_t{i} * 32; }
    };

public:
    // Opens and mounts the image; nothing, with a message in *err, when it is
    // not a FAT12/16 volume, is damaged, or cannot be opened as asked. An
    // image whose write bits are all clear counts as one that may not be
    // written, whoever runs the program.
    // held_by_journal: set when a journal beside the image that cannot be
    // rolled back into it (not one of ours, made for another image) keeps
    // it closed; the message names the journal.
    static std::unique_ptr<Volume> open(const std::string& image, Access access, std::string* err,
                                        bool* held_by_journal = nullptr);
    // Without commit() or close(), every change is dropped: the image stays as it was.
    ~Volume();
    Volume(const Volume&) = delete;
    Volume& operator=(const Volume&) = delete;

    bool writable() const { return store_->writable(); }
    const std::string& image() const { return store_->path(); }
    const Layout& layout() const { return layout_; }
    uint32_t free_clusters() const { return free_; }
    uint64_t free_bytes() const { return uint64_t{free_} * layout_.cluster_bytes; }
    const std::string& problem() const { return problem_; }
    // Why changes are refused now (another run holds the image, or a change
    // failed); empty when they are not.
    const std::string& notice() const { return store_->notice(); }

    // A path found in the volume: what it names, and where, so that the
    // change that follows acts on that very entry without looking for it
    // again. A lookup made before the volume last changed is stale; a
    // change given one finds the path again by its names.
    // As a Target: what the DOS rules (dos_changes.h) ask of its last name.
    struct Lookup : Target {
        Error error = Error::none;       // path_not_found when a directory on the way is missing
        Entry entry;                     // when it exists
        std::vector<std::string> names;  // the components as stored; a new last name in its DOS form

    private:
        friend class Volume;
        Dir parent;
        uint32_t index = 0;       // the slot in parent when it exists
        std::string name;         // as stored, or the DOS form of a new name ("" when refused)
        uint64_t generation = 0;  // the store's when it was made
    };
    Lookup lookup(const std::string& path);
    // The same for the names below the root.
    Lookup lookup(const std::vector<std::string>& names);
    // The entries of a directory in their order on disk, without "." and "..".
    Error list(const std::string& dir, std::vector<Entry>* out);

    // A file marked read-only is not opened for writing; one marked
    // read-only, hidden or system is not truncated, replaced or removed
    // (access_denied).
    Error open_file(const std::string& path, bool write, Handle* h);
    Error open_file(const Lookup& at, bool write, Handle* h);
    // Creates a file, or truncates an existing one unless exclusive.
    Error create(const std::string& path, bool exclusive, Handle* h);
    Error create(const Lookup& at, bool exclusive, Handle* h);
    Error read(Handle h, uint8_t* buf, uint32_t n, uint32_t* got);
    // Error::disk_full with *put < n when the volume filled up on the way.
    Error write(Handle h, const uint8_t* buf, uint32_t n, uint32_t* put);
    // A position past the end is allowed; a write there fills the gap with zeros.
    Error seek(Handle h, uint32_t pos);
    Error tell(Handle h, uint32_t* pos);
    Error size(Handle h, uint32_t* size);
    // The file ends at the handle's position (grown with zeros when that is past its end).
    Error truncate(Handle h);
    Error get_time(Handle h, uint16_t* date, uint16_t* time);
    Error set_time(Handle h, uint16_t date, uint16_t time);
    // The date and time of a file or directory by name; a directory's own
    // "." and ".." entries take them too, as when DOS made it then.
    Error set_entry_time(const std::string& path, uint16_t date, uint16_t time);
    Error close_file(Handle h);
    // True when path names the file that h has open.
    bool same_file(Handle h, const std::string& path);
    bool same_file(Handle h, const Lookup& at);

    Error remove(const std::string& path);
    Error remove(const Lookup& at);
    Error mkdir(const std::string& path);
    Error mkdir(const Lookup& at);
    Error rmdir(const std::string& path);
    Error rmdir(const Lookup& at);
    // Moves a file (or renames a directory in place) within the volume; an
    // existing file of the new name is replaced in the same step.
    Error rename(const std::string& from, const std::string& to);
    Error rename(const Lookup& from, const Lookup& to);

    // Puts every change so far into the image file (see above); open files
    // stay open. After a failed change the image is kept as it was.
    Error commit(std::string* err);
    // Closes every open file and commits.
    Error close(std::string* err);
    // How many bytes of changes are kept in memory before they go to the
    // image under the journal (0: each at once).
    void keep_in_memory(size_t bytes) { store_->keep_in_memory(bytes); }

private:
    struct Node {  // an open file, shared by its handles
        uint8_t raw[32];
        std::vector<uint32_t> chain;
        int refs = 0;
    };
    struct OpenHandle {
        uint64_t node;  // the byte offset of the file's directory entry
        uint32_t pos = 0;
        bool read = false, write = false;
    };

    Volume() = default;
    bool mount(std::string* err);
    // lost: clusters in use by no file count as damage too.
    bool check_all(std::string* err, bool lost = false);
    void find_shared();

    // Through the image store, never outside the volume; watch: FAT and
    // directory units, which another program must not change under us.
    bool io_read(uint64_t at, void* p, size_t n, bool watch = false) { return store_->read(at, p, n, watch); }
    bool io_write(uint64_t at, const void* p, size_t n) { return store_->write(at, p, n); }
    // A change that can be taken back whole when it fails half-way.
    void begin_undo() { store_->begin_undo(); }
    void end_undo(bool take_back);
    // The FAT in memory read again from the units (after some were taken back).
    bool reload_fat();
    // False, with why, when the image could not be given its old bytes back.
    bool drop_changes(std::string* why = nullptr);
    std::string check_after_others();
    Error give_up(const std::string& why, std::string* err);

    uint32_t fat_get(uint32_t n) const;
    void fat_set(uint32_t n, uint32_t v);
    bool eoc(uint32_t v) const;
    Error sync_fat();
    Error walk(uint32_t first, std::vector<uint32_t>* chain, const std::string& what);
    uint32_t grow(std::vector<uint32_t>* chain, uint32_t count);
    void free_chain(const std::vector<uint32_t>& chain, size_t from);
    uint64_t cluster_offset(uint32_t c) const;

    Error load_dir(uint32_t cluster, Dir* d, const std::string& what);
    uint64_t slot_offset(const Dir& d, uint32_t i) const;
    Error store_slot(Dir* d, uint32_t i, const uint8_t* raw);
    // The slot's bytes as the image holds them from before this run; false
    // when this run wrote them there or the image has none yet.
    bool slot_in_image(const Dir& d, uint32_t i, uint8_t* raw);
    Error free_slot(Dir* d, uint32_t* index);
    Error delete_slot(Dir* d, uint32_t i);
    std::optional<uint32_t> match(const Dir& d, const std::string& name) const;
    Lookup find(std::vector<std::string> names);
    // at as it is now: found again when the volume changed since.
    Lookup current(const Lookup& at);
    // The start of a change to at: the writer's turn (guard_write), and
    // at as it is now in *f; its error when it was not found.
    Error start_change(const Lookup& at, Lookup* f);
    Error make_dir(Lookup& f);
    Error make_entry(const Lookup& f, uint8_t attrs, uint32_t cluster, Dir* parent, uint32_t* index);

    Error put_bytes(Node& n, uint32_t pos, const uint8_t* data, uint32_t count, uint32_t* put);
    Error store_node(uint64_t key);
    Error open_node(const Lookup& f, bool read, bool write, Handle* h);
    OpenHandle* handle(Handle h);
    Error guard_write();
    Error finish(Error e);
    Error damaged(const std::string& what);

    std::unique_ptr<ImageStore> store_;
    // What this run made since the image was last as it is: clusters given
    // out and directory slots filled. A file made and deleted again gives
    // their old bytes back, so that it leaves no trace in the image (a
    // temporary file, or a copy that failed).
    std::set<uint32_t> new_clusters_;
    std::set<uint64_t> new_slots_;
    Layout layout_;
    uint64_t fat_at_ = 0, root_at_ = 0, data_at_ = 0, end_at_ = 0;
    std::vector<uint8_t> fat_;
    std::vector<bool> fat_dirty_;  // per FAT sector
    uint32_t free_ = 0, hint_ = 2;
    std::string problem_;
    std::string write_refusal_;  // why the volume may be read but not written
    bool cut_short_ = false;     // the file ends before the volume does
    std::set<uint32_t> shared_;  // clusters two chains claim (a read-only volume)
    std::map<uint64_t, Node> nodes_;
    std::vector<std::optional<OpenHandle>> handles_;
};

}  // namespace platform::fat
