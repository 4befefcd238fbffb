// A volume's geometry from its boot sector (or partition), the FAT table
// in memory, cluster chains, and the whole-volume check made before writing.
#include <algorithm>
#include <cerrno>
#include <memory>
#include <cstring>
#include <optional>

#include "platform/fat/boot_sector.h"
#include "platform/fat/fat.h"
#include "platform/fat/fat_internal.h"

namespace platform::fat {

const char* error_text(Error e) {
    switch (e) {
    case Error::none: return "no error";
    case Error::not_found: return "file not found";
    case Error::path_not_found: return "path not found";
    case Error::exists: return "file exists";
    case Error::access_denied: return "access denied";
    case Error::dir_full: return "directory full";
    case Error::disk_full: return "disk full";
    case Error::write_protected: return "write-protected";
    case Error::io: return "read or write error";
    case Error::damaged: return "damaged file system";
    case Error::bad_handle: return "invalid handle";
    }
    return "?";
}

// The access mode picks what the store is asked for: read_only gives Want::read, read_write gives
// Want::write, and as_allowed gives Want::read_write. After mount, an as_allowed open of a
// cut-short image is made write-protected with the refusal as its reason. Under the other modes
// that refusal ends the open below. A volume still writable is walked whole by check_all before
// any change is made. A read-only one instead gets find_shared, so overlapping chains read as
// damage.
std::unique_ptr<Volume> Volume::open(const std::string& image, Access access, std::string* err, bool* held_by_journal) {
    const auto fail = [&](const std::string& why) -> std::unique_ptr<Volume> {
        if (err) *err = image + ": " + why;
        return nullptr;
    };
    std::unique_ptr<Volume> v(new Volume);
    const auto want = access == Access::read_only    ? ImageStore::Want::read
                      : access == Access::read_write ? ImageStore::Want::write
                                                     : ImageStore::Want::read_write;
    v->store_ = ImageStore::open(image, want, err, held_by_journal);
    if (!v->store_) return nullptr;
    std::string why;
    if (!v->mount(&why)) return fail(why);
    // Readable whole, but no room to write: a write-protected disk.
    if (v->writable() && v->cut_short_ && access == Access::as_allowed)
        v->store_->stop_writing(v->write_refusal_ + ", so it is write-protected");
    if (v->writable() && !v->write_refusal_.empty())
        return fail(v->write_refusal_ + "; it may not be written (it can still be opened read-only)");
    if (v->writable() && !v->check_all(&why)) return fail(why + " (it can still be opened read-only)");
    if (!v->writable()) v->find_shared();
    return v;
}

Volume::~Volume() = default;

bool Volume::mount(std::string* err) {
    uint8_t s0[512];
    const uint64_t image_size = store_->size();
    // The size test comes first so that a tiny image gets its own message; otherwise errno from
    // the failed read supplies the reason.
    if (image_size < 1024 || !store_->read_file(0, s0, sizeof s0)) {
        *err = image_size < 1024 ? "too small for a disk image" : std::strerror(errno);
        return false;
    }
    Bpb b;
    std::string why;
    uint64_t offset = 0, limit = image_size;
    BpbKind kind = read_bpb(s0, &b, &why);
    // A partition table is tried only when sector 0 holds no usable BPB but ends in the boot
    // signature.
    if (kind == BpbKind::none && boot_signature(s0)) {
        // A partition table, believed only when every entry has a valid status.
        const auto entry = [&](int i) { return s0 + mbr::kPartitions + mbr::kEntryBytes * i; };
        bool table = true;
        // One status byte other than inactive or active makes the whole sector count as no table,
        // so stray boot code is not read as partitions.
        for (int i = 0; i < mbr::kPartitionCount; ++i)
            table = table && (entry(i)[mbr::kStatus] == mbr::kInactive || entry(i)[mbr::kStatus] == mbr::kActive);
        int found = -1;
        bool fat32 = false, others = false;
        // The scan stops at the first DOS partition with a nonzero start and size. The fat32 and
        // others flags matter only when none is found, and then all entries have been scanned.
        for (int i = 0; table && i < mbr::kPartitionCount && found < 0; ++i) {
            const uint8_t* p = entry(i);
            const uint8_t type = p[mbr::kType];
            if (dos_partition(type) && le32(p + mbr::kFirstSector) != 0 && le32(p + mbr::kSectorCount) != 0) found = i;
            fat32 = fat32 || type == 0x0B || type == 0x0C;
            others = others || type != 0;
        }
        if (found >= 0) {
            const uint8_t* p = entry(found);
            // Partition fields are counted in 512-byte sectors whatever the BPB says. For example,
            // a first sector of 63 and a count of 1000 give offset 32256, and a limit of the
            // smaller of the image size and 544256.
            offset = uint64_t{le32(p + mbr::kFirstSector)} * 512;
            limit = std::min(image_size, offset + uint64_t{le32(p + mbr::kSectorCount)} * 512);
            uint8_t boot[512];
            if (offset + 512 > image_size || !store_->read_file(offset, boot, sizeof boot)) {
                *err = "partition " + std::to_string(found + 1) + " starts past the end of the image";
                return false;
            }
            kind = read_bpb(boot, &b, &why);
            if (kind == BpbKind::none) {
                *err = "partition " + std::to_string(found + 1) + ": " + why;
                return false;
            }
        } else if (table && fat32) {
            *err = "its partition is FAT32, which is not supported";
            return false;
        } else if (table && others) {
            why = "its partition table has no primary DOS partition (type 01h, 04h, 06h or 0Eh)";
        }
    }
    // This point is reached with offset still 0: a found partition without a BPB has already
    // returned. The FAT is then looked for at byte 512, and its first byte is taken as the media
    // byte when the next two are FFh.
    if (kind == BpbKind::none) {
        uint8_t fat_head[3];
        const std::optional<Bpb> old = store_->read_file(512, fat_head, 3) && fat_head[1] == 0xFF && fat_head[2] == 0xFF
                                           ? old_floppy(fat_head[0])
                                           : std::nullopt;
        if (!old) {
            *err = "no FAT file system: " + why;
            return false;
        }
        b = *old;
        kind = BpbKind::fat;
        layout_.from_media_byte = true;
    }
    if (kind == BpbKind::fat32) {
        *err = "FAT32, which is not supported";
        return false;
    }

    // The root directory takes 32 bytes per entry, rounded up to whole sectors. For example, a
    // 1.44 MB floppy with 224 entries, 512-byte sectors, 1 reserved sector and 2 FATs of 9 sectors
    // gives 14 root sectors and data_start 33.
    const uint64_t root_sectors = (uint64_t{b.root} * 32 + b.bps - 1) / b.bps;
    const uint64_t data_start = b.reserved + uint64_t{b.fats} * b.fat_sectors + root_sectors;
    if (data_start >= b.total) {
        *err = "the boot sector's FATs and root directory do not fit in its " + std::to_string(b.total) + " sectors";
        return false;
    }
    // Continuing that example, 2880 sectors at one sector per cluster give 2847 clusters. That is
    // under 4085, so the volume is FAT12.
    const uint64_t clusters = (b.total - data_start) / b.spc;
    if (clusters == 0) {
        *err = "no room for data clusters";
        return false;
    }
    if (clusters >= 65525) {
        *err = "FAT32, which is not supported";
        return false;
    }
    layout_.bits = clusters < 4085 ? 12 : 16;
    // FAT12 packs each entry into one and a half bytes, rounded up, and two reserved entries come
    // before cluster 2. For 2847 clusters that is 4274 bytes, which fits the 4608 bytes of 9
    // sectors.
    const uint64_t fat_needed = layout_.bits == 12 ? ((clusters + 2) * 3 + 1) / 2 : (clusters + 2) * 2;
    if (uint64_t{b.fat_sectors} * b.bps < fat_needed) {
        *err = "its FAT of " + std::to_string(b.fat_sectors) + " sectors is too small for " + std::to_string(clusters) +
               " clusters";
        return false;
    }
    const uint64_t end = offset + uint64_t{b.total} * b.bps;
    const std::string cut = "the image is shorter than its file system (" + std::to_string(limit) + " bytes, needs " +
                            std::to_string(end) + ")";
    // A file cut after its last used cluster still reads whole (checked below).
    const bool cut_short = end > limit && limit == image_size;
    if (end > limit && !cut_short) {
        *err = cut;
        return false;
    }
    layout_.offset = offset;
    layout_.sector_bytes = b.bps;
    layout_.cluster_bytes = b.bps * b.spc;
    layout_.sectors = b.total;
    layout_.clusters = static_cast<uint32_t>(clusters);
    layout_.fats = b.fats;
    layout_.fat_sectors = b.fat_sectors;
    layout_.reserved = b.reserved;
    layout_.root_entries = b.root;
    layout_.media = b.media;
    fat_at_ = offset + uint64_t{b.reserved} * b.bps;
    root_at_ = fat_at_ + uint64_t{b.fats} * b.fat_sectors * b.bps;
    data_at_ = root_at_ + root_sectors * b.bps;
    end_at_ = end;
    store_->set_bounds(offset, fat_at_, end_at_);

    // Only the part of the FAT that describes clusters is kept.
    const uint64_t fat_bytes = (fat_needed + b.bps - 1) / b.bps * b.bps;
    fat_.resize(fat_bytes);
    fat_dirty_.assign(fat_bytes / b.bps, false);
    // Even a cut-short image must hold every FAT copy and the whole root directory.
    if (data_at_ > limit) {
        *err = cut;
        return false;
    }
    if (!io_read(fat_at_, fat_.data(), fat_.size(), true)) {
        *err = std::string("cannot read the FAT: ") + std::strerror(errno);
        return false;
    }
    free_ = 0;
    for (uint32_t c = 2; c <= layout_.clusters + 1; ++c) free_ += fat_get(c) == 0;
    // On a cut-short image, every cluster in use that is not marked bad must lie wholly before the
    // end of the file. If all do, the image is still readable, but writing is refused with the
    // shortfall as the reason.
    if (cut_short) {
        const uint32_t bad = layout_.bits == 12 ? 0xFF7 : 0xFFF7;
        for (uint32_t c = 2; c <= layout_.clusters + 1; ++c) {
            const uint32_t v = fat_get(c);
            if (v != 0 && v != bad && cluster_offset(c) + layout_.cluster_bytes > limit) {
                *err = cut + ", and its cluster " + std::to_string(c) + " in use lies past the end";
                return false;
            }
        }
        write_refusal_ = cut;
        cut_short_ = true;
    }
    // What fsck.fat would refuse, and what writing would make worse.
    if (write_refusal_.empty() && (uint64_t{b.root} * 32) % b.bps != 0)
        write_refusal_ = "its root directory of " + std::to_string(b.root) + " entries does not fill whole sectors";
    if (write_refusal_.empty() && b.fats > 2) write_refusal_ = "it has " + std::to_string(b.fats) + " FATs";
    if (write_refusal_.empty() && writable()) {
        std::vector<uint8_t> copy(fat_.size());
        // Copies are compared only over the kept part of the FAT, and only for a writable volume.
        // The first copy that differs ends the loop.
        for (uint32_t k = 1; k < layout_.fats && write_refusal_.empty(); ++k) {
            if (!io_read(fat_at_ + uint64_t{k} * layout_.fat_sectors * layout_.sector_bytes, copy.data(),
                         copy.size())) {
                *err = std::string("cannot read the FAT: ") + std::strerror(errno);
                return false;
            }
            if (copy != fat_)
                write_refusal_ = "its FAT copies differ (copy " + std::to_string(k + 1) +
                                 " is not copy 1; a repair may need either)";
        }
    }
    return true;
}

// Clusters that two chains claim: on a volume opened only for reading (a
// writable one is refused whole), the files and directories on them read
// as damaged, never as another file's bytes.
void Volume::find_shared() {
    // A count saturates at 2, since only "claimed more than once" matters below.
    std::vector<uint8_t> claims(size_t{layout_.clusters} + 2, 0);
    // Cluster 0 with an empty path stands for the root directory.
    std::vector<std::pair<uint32_t, std::string>> todo{{0, ""}};
    std::vector<uint32_t> chain;
    std::vector<bool> seen(size_t{layout_.clusters} + 2, false);  // directories walked once, even in a loop
    const auto claim = [&](const std::vector<uint32_t>& c) {
        for (uint32_t n : c) claims[n] = static_cast<uint8_t>(std::min(claims[n] + 1, 2));
    };
    while (!todo.empty()) {
        const auto [cluster, path] = todo.back();
        todo.pop_back();
        Dir d;
        // A directory that fails to load is skipped and the walk goes on, so one damaged directory
        // does not hide the overlaps elsewhere.
        if (load_dir(cluster, &d, path) != Error::none) continue;
        claim(d.chain);
        for (uint32_t i = 0; i < d.count(); ++i) {
            const uint8_t* raw = d.slot(i);
            // A first byte of 0 marks the end of the directory's used entries.
            if (raw[0] == 0) break;
            if (skipped(raw) || dot_entry(raw)) continue;
            const uint32_t first = le16(raw + kCluster);
            if (raw[kAttr] & attr::kDirectory) {
                if (first >= 2 && first <= layout_.clusters + 1 && !seen[first]) {
                    seen[first] = true;
                    todo.emplace_back(first, path + "\\" + entry_name(raw));
                }
                continue;
            }
            // A file whose chain does not walk cleanly claims nothing, so only whole chains can
            // mark clusters as shared.
            if (walk(first, &chain, "") == Error::none) claim(chain);
        }
    }
    shared_.clear();
    for (uint32_t c = 2; c <= layout_.clusters + 1; ++c)
        if (claims[c] > 1) shared_.insert(c);
}

// Walks every directory and chain once: writing into a volume whose
// structures overlap would damage files that were whole.
bool Volume::check_all(std::string* err, bool lost) {
    // There is no seen set here. A directory reached a second time claims its own chain again, and
    // claim then fails, which ends any loop in the tree.
    std::vector<bool> used(size_t{layout_.clusters} + 2, false);
    const auto claim = [&](const std::vector<uint32_t>& chain, const std::string& what) {
        for (uint32_t c : chain) {
            if (used[c]) {
                damaged(what + ": cluster " + std::to_string(c) + " also belongs to another file or directory");
                return false;
            }
            used[c] = true;
        }
        return true;
    };
    std::vector<std::pair<uint32_t, std::string>> todo{{0, ""}};
    std::vector<uint32_t> chain;
    while (!todo.empty()) {
        const auto [cluster, path] = todo.back();
        todo.pop_back();
        Dir d;
        // The root has an empty path internally but is named "\\" in messages. The text after
        // "damaged: " is the one that damaged() stored in problem_.
        if (load_dir(cluster, &d, path.empty() ? "\\" : path) != Error::none || !claim(d.chain, path)) {
            *err = "damaged: " + problem_;
            return false;
        }
        for (uint32_t i = 0; i < d.count(); ++i) {
            const uint8_t* raw = d.slot(i);
            if (raw[0] == 0) break;
            if (skipped(raw) || dot_entry(raw)) continue;
            const std::string what = path + "\\" + entry_name(raw);
            const uint32_t first = le16(raw + kCluster);
            if (raw[kAttr] & attr::kDirectory) {
                // Only the root may have no clusters; a subdirectory entry starting at cluster 0
                // is damage.
                if (first == 0) {
                    *err = "damaged: " + what + ": a directory without clusters";
                    return false;
                }
                todo.emplace_back(first, what);
                continue;
            }
            if (walk(first, &chain, what) != Error::none || !claim(chain, what)) {
                *err = "damaged: " + problem_;
                return false;
            }
            // A file may have more clusters than its size needs but not fewer. For example, one
            // 512-byte cluster with a size of 600 is refused.
            if (uint64_t{chain.size()} * layout_.cluster_bytes < le32(raw + kSize)) {
                *err = "damaged: " + what + ": its size is more than its clusters hold";
                return false;
            }
        }
    }
    const uint32_t bad = layout_.bits == 12 ? 0xFF7 : 0xFFF7;
    uint32_t unclaimed = 0;
    // Lost clusters are counted only when lost is set. Free entries and the bad-cluster marker do
    // not count.
    for (uint32_t c = 2; lost && c <= layout_.clusters + 1; ++c)
        unclaimed += !used[c] && fat_get(c) != 0 && fat_get(c) != bad;
    if (unclaimed > 0) {
        *err = std::to_string(unclaimed) + " clusters in use by no file";
        return false;
    }
    return true;
}

// Changes taken back, or given up: the FAT in memory follows the units.

bool Volume::reload_fat() {
    // The dirty flags are cleared because the memory copy now matches the image again, and free_
    // is counted afresh from it.
    if (!io_read(fat_at_, fat_.data(), fat_.size())) return false;
    std::fill(fat_dirty_.begin(), fat_dirty_.end(), false);
    free_ = 0;
    for (uint32_t c = 2; c <= layout_.clusters + 1; ++c) free_ += fat_get(c) == 0;
    return true;
}

void Volume::end_undo(bool take_back) {
    // The FAT is read again only when the store reports that it took changes back. If that read
    // fails, the store is marked broken with the reason.
    if (store_->end_undo(take_back) && !reload_fat())
        store_->set_broken(std::string("cannot read the FAT: ") + std::strerror(errno));
}

bool Volume::drop_changes(std::string* why) {
    // The clusters and slots this run made are forgotten together with the store's pending
    // changes.
    new_clusters_.clear();
    new_slots_.clear();
    return store_->drop(why);
}

// What the whole volume looks like after another program wrote it: the
// FAT read again, its copies alike, every chain whole and no cluster in
// use by no file. Empty when it holds together.
std::string Volume::check_after_others() {
    std::string why;
    if (!reload_fat()) return std::string("cannot read the FAT: ") + std::strerror(errno);
    std::vector<uint8_t> copy(fat_.size());
    // Copies beyond the first must match the freshly read FAT byte for byte. The lost-cluster
    // check is then run as well.
    for (uint32_t k = 1; k < layout_.fats; ++k) {
        if (!io_read(fat_at_ + uint64_t{k} * layout_.fat_sectors * layout_.sector_bytes, copy.data(), copy.size()) ||
            copy != fat_)
            return "its FAT copies differ";
    }
    return check_all(&why, true) ? std::string() : why;
}

// Gives up this run's changes after a failure, and says what the image holds now.
Error Volume::give_up(const std::string& why, std::string* err) {
    // There are three outcomes. If the changes cannot be dropped, writing stops and the journal is
    // left for the next opener. If they are dropped but the store saw another program's writes,
    // writing stops and the volume is checked. Otherwise the image is as it was. Each outcome
    // returns Error::io.
    std::string not_back;
    std::string said = why + "; the image was left as it was";
    if (!drop_changes(&not_back)) {
        // The journal stays, hot: the next opener rolls it back or says why not.
        store_->stop_writing();
        said = why + "; this run's changes could not be taken back yet (" + not_back +
               "), so its journal stays beside the image for the next run";
    } else if (store_->foreign()) {
        store_->stop_writing();
        const std::string damage = check_after_others();
        said = damage.empty() ? why + "; its changes were kept and this run's dropped"
                              : why + "; this run's changes were dropped, but the image may be damaged (" + damage +
                                    "): check it with fsck.fat";
    }
    if (err) *err = image() + ": " + said;
    return Error::io;
}

Error Volume::commit(std::string* err) {
    if (!writable()) return Error::none;
    if (store_->broken()) {
        const std::string why = store_->notice();
        // A reason is wrapped as a half-way failure only when it is non-empty and no other program
        // wrote the image.
        return give_up(store_->foreign() || why.empty() ? why : "a change failed half-way (" + why + ")", err);
    }
    // Every dirty FAT sector is handed to the store before its commit, so the commit includes the
    // FAT.
    if (sync_fat() != Error::none) return give_up("cannot write the FAT", err);
    // What is made again from here on is new against the image as committed.
    new_clusters_.clear();
    new_slots_.clear();
    std::string why;
    switch (store_->commit(&why)) {
    case ImageStore::Saved::done: return Error::none;
    case ImageStore::Saved::failed: return give_up(why, err);
    // Saved::written means the save went through, but another program wrote the image during it.
    // Writing then stops and the result is checked.
    case ImageStore::Saved::written: break;
    }
    store_->stop_writing();
    const std::string damage = check_after_others();
    if (err)
        *err =
            image() + ": was written by another program during the save; this run's changes are in it, and " +
            (damage.empty() ? "the volume check finds no damage" : "the volume check finds damage (" + damage + ")") +
            ": check it with fsck.fat";
    return Error::io;
}

Error Volume::close(std::string* err) {
    // Handles and nodes go first, then the commit, whose error is what close returns. Pending
    // changes are dropped for a writable volume even after a failed commit, and only then is the
    // store closed.
    handles_.clear();
    nodes_.clear();
    const Error e = commit(err);
    if (writable()) drop_changes();
    store_->close();
    return e;
}

// The FAT table, kept in memory and written back sector by sector.

uint32_t Volume::fat_get(uint32_t n) const {
    if (n > layout_.clusters + 1) return 0xFFF7;  // outside: callers treat it as damage
    if (layout_.bits == 16) return le16(&fat_[size_t{n} * 2]);
    // In FAT12, entry n starts at byte n + n/2. An odd n takes the high 12 bits of the 16 read and
    // an even n the low 12. For example, n = 3 reads bytes 4 and 5 and shifts right by 4, while n
    // = 2 reads bytes 3 and 4 and masks.
    const uint32_t v = le16(&fat_[n + n / 2]);
    return n & 1 ? v >> 4 : v & 0xFFF;
}

void Volume::fat_set(uint32_t n, uint32_t v) {
    // Entries 0 and 1 and those past the last cluster are never written.
    if (n < 2 || n > layout_.clusters + 1) return;
    size_t at;
    if (layout_.bits == 16) {
        at = size_t{n} * 2;
        put16(&fat_[at], v);
    } else {
        at = n + n / 2;
        const uint32_t old = le16(&fat_[at]);
        // The other entry's 4 bits that share the 16-bit word are kept from the old value.
        put16(&fat_[at], n & 1 ? (old & 0x000F) | (v & 0xFFF) << 4 : (old & 0xF000) | (v & 0xFFF));
    }
    // An entry can straddle a sector boundary, so the sectors of both bytes are marked. For
    // example, FAT12 entry 341 starts at byte 511, which marks sectors 0 and 1.
    fat_dirty_[at / layout_.sector_bytes] = true;
    fat_dirty_[(at + 1) / layout_.sector_bytes] = true;
}

// Values from 0xFF8 (FAT12) or 0xFFF8 (FAT16) upward end a chain.
bool Volume::eoc(uint32_t v) const { return v >= (layout_.bits == 12 ? 0xFF8u : 0xFFF8u); }

Error Volume::sync_fat() {
    for (size_t s = 0; s < fat_dirty_.size(); ++s) {
        if (!fat_dirty_[s]) continue;
        // Each dirty sector goes to the same sector index in every FAT copy. Its flag is cleared
        // only after all copies are written, so a failed write leaves it dirty.
        for (uint32_t k = 0; k < layout_.fats; ++k) {
            const uint64_t at = fat_at_ + (uint64_t{k} * layout_.fat_sectors + s) * layout_.sector_bytes;
            if (!io_write(at, &fat_[s * layout_.sector_bytes], layout_.sector_bytes)) return Error::io;
        }
        fat_dirty_[s] = false;
    }
    return Error::none;
}

Error Volume::damaged(const std::string& what) {
    // The text is kept in problem_ for callers that build their message from it after getting
    // Error::damaged.
    problem_ = what;
    return Error::damaged;
}

// Bounded by the cluster count, so that a loop ends.
Error Volume::walk(uint32_t first, std::vector<uint32_t>* chain, const std::string& what) {
    chain->clear();
    // Cluster 0 is an empty file: the chain stays empty and nothing is checked.
    if (first == 0) return Error::none;
    for (uint32_t c = first;;) {
        if (c < 2 || c > layout_.clusters + 1)
            return damaged(what + ": cluster " + std::to_string(c) + " lies outside the volume");
        // A chain cannot be longer than the volume's cluster count. With 10 clusters, a chain
        // still going after 10 entries must revisit one.
        if (chain->size() >= layout_.clusters) return damaged(what + ": its cluster chain loops");
        if (!shared_.empty() && shared_.count(c))
            return damaged(what + ": cluster " + std::to_string(c) + " also belongs to another file or directory");
        chain->push_back(c);
        const uint32_t next = fat_get(c);
        if (eoc(next)) return Error::none;
        // The message names the last cluster in the chain, the one whose entry is 0.
        if (next == 0) return damaged(what + ": its cluster chain runs into free cluster " + std::to_string(c));
        c = next;
    }
}

uint32_t Volume::grow(std::vector<uint32_t>* chain, uint32_t count) {
    uint32_t added = 0;
    while (added < count && free_ > 0) {
        uint32_t c = 0;
        // The search starts at hint_ and wraps around all clusters. With 100 clusters and hint_
        // 101, it tries 101, then 2, 3 and so on.
        for (uint32_t k = 0; k < layout_.clusters && c == 0; ++k) {
            const uint32_t n = 2 + (hint_ - 2 + k) % layout_.clusters;
            if (fat_get(n) == 0) c = n;
        }
        // If free_ says clusters are free but none is found, free_ is set to 0 to match.
        if (c == 0) {
            free_ = 0;
            break;
        }
        // The new cluster is marked as end of chain before it is linked from the old tail.
        fat_set(c, layout_.bits == 12 ? 0xFFF : 0xFFFF);
        if (!chain->empty()) fat_set(chain->back(), c);
        chain->push_back(c);
        new_clusters_.insert(c);
        --free_;
        hint_ = c + 1 > layout_.clusters + 1 ? 2 : c + 1;
        ++added;
    }
    // This may be fewer than count when space runs out; the caller sees how many were added.
    return added;
}

void Volume::free_chain(const std::vector<uint32_t>& chain, size_t from) {
    for (size_t i = from; i < chain.size(); ++i) {
        fat_set(chain[i], 0);
        ++free_;
        // A cluster this run gave out and takes back keeps the bytes it had.
        if (new_clusters_.erase(chain[i])) store_->forget(cluster_offset(chain[i]), layout_.cluster_bytes);
    }
    // The kept part is ended at index from - 1. When from is 0 the whole chain is freed and no end
    // mark is written. When from is past the chain's end, nothing changes.
    if (from > 0 && from <= chain.size()) fat_set(chain[from - 1], layout_.bits == 12 ? 0xFFF : 0xFFFF);
}

// Cluster 2 is the first data cluster. In the floppy example, data_at_ is 16896, so cluster 5
// starts at 16896 + 3 × 512 = 18432.
uint64_t Volume::cluster_offset(uint32_t c) const { return data_at_ + uint64_t{c - 2} * layout_.cluster_bytes; }

}  // namespace platform::fat
