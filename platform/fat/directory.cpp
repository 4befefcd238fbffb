// Directories of a volume: entries read and made, paths looked up, and the
// calls that add, remove or move names (remove, mkdir, rmdir, rename).
#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <ctime>

#include "platform/fat/fat.h"
#include "platform/fat/fat_internal.h"

namespace platform::fat {

// Rebuilds the name from the 11-byte blank-padded field, dropping trailing blanks from each part
// and adding the dot only when there is an extension. "README  TXT" gives README.TXT, and "COMMAND
// " gives COMMAND.
std::string entry_name(const uint8_t* raw) {
    std::string base(reinterpret_cast<const char*>(raw), 8), ext(reinterpret_cast<const char*>(raw + 8), 3);
    if (static_cast<uint8_t>(base[0]) == 0x05) base[0] = static_cast<char>(kDeleted);  // a name that starts with E5h
    while (!base.empty() && base.back() == ' ') base.pop_back();
    while (!ext.empty() && ext.back() == ' ') ext.pop_back();
    return ext.empty() ? base : base + "." + ext;
}

// Does the reverse of entry_name. The field is filled with blanks, the base and extension are cut
// to 8 and 3 characters, and a first byte equal to the deleted mark is stored as 05h so that the
// entry does not read as deleted.
void set_name(uint8_t* raw, const std::string& name) {
    std::memset(raw, ' ', 11);
    const size_t dot = name.find('.');
    const std::string base = name.substr(0, dot), ext = dot == std::string::npos ? "" : name.substr(dot + 1);
    std::memcpy(raw, base.data(), std::min<size_t>(base.size(), 8));
    std::memcpy(raw + 8, ext.data(), std::min<size_t>(ext.size(), 3));
    if (raw[0] == kDeleted) raw[0] = 0x05;
}

// Lookups and listings pass over deleted entries, long-name parts (every kLongName bit set in the
// attribute) and the volume label.
bool skipped(const uint8_t* raw) {
    return raw[0] == kDeleted || (raw[kAttr] & attr::kLongName) == attr::kLongName || (raw[kAttr] & attr::kVolume);
}

// Each step rotates the sum right by one bit and adds the next name byte, modulo 256. Long-name
// parts keep this sum at byte 13, and delete_slot compares against it.
uint8_t lfn_checksum(const uint8_t* raw) {
    uint8_t sum = 0;
    for (int i = 0; i < 11; ++i) sum = static_cast<uint8_t>(((sum & 1) << 7) + (sum >> 1) + raw[i]);
    return sum;
}

Entry to_entry(const uint8_t* raw) {
    Entry e;
    e.name = entry_name(raw);
    e.attr = raw[kAttr];
    e.size = le32(raw + kSize);
    e.time = le16(raw + kTime);
    e.date = le16(raw + kDate);
    e.cluster = le16(raw + kCluster);
    return e;
}

// Because fixed is static, the environment is read only on the first call, and changing the
// variable later has no effect.
void stamp_now(uint8_t* raw) {
    // DRIVERDISK_TEST_IMAGE_TIME=SECONDS stands in for the clock: the crash
    // tests compare the images of two runs byte for byte.
    static const char* fixed = std::getenv("DRIVERDISK_TEST_IMAGE_TIME");
    const std::time_t t =
        fixed && *fixed ? static_cast<std::time_t>(std::strtoll(fixed, nullptr, 10)) : std::time(nullptr);
    const DosStamp now = dos_stamp(t);
    put16(raw + kDate, now.date);
    put16(raw + kTime, now.time);
}

namespace {

// "." and ".." taken lexically.
std::vector<std::string> lexical(const std::vector<std::string>& names) {
    // ".." at the root has nothing to pop and is dropped, so "\..\A" resolves to A.
    std::vector<std::string> parts;
    for (const std::string& word : names) {
        if (word == "..") {
            if (!parts.empty()) parts.pop_back();
        } else if (word != ".") {
            parts.push_back(word);
        }
    }
    return parts;
}

}  // namespace

// Fills d with the raw 32-byte slots of a directory, so that slot i lies at byte i*32 of d->data.
// Cluster 0 means the fixed root area at root_at_. Any other cluster is followed through the FAT
// by walk, and each cluster of the chain is read in order.
Error Volume::load_dir(uint32_t cluster, Dir* d, const std::string& what) {
    d->cluster = cluster;
    d->chain.clear();
    d->data.clear();
    if (cluster == 0) {
        d->data.resize(size_t{layout_.root_entries} * 32);
        return io_read(root_at_, d->data.data(), d->data.size(), true) ? Error::none : Error::io;
    }
    if (const Error e = walk(cluster, &d->chain, what); e != Error::none) return e;
    // A chain that would hold more than kMaxDirEntries slots is reported as damage instead of
    // being loaded. The product is taken in 64 bits so it cannot wrap before the comparison.
    if (uint64_t{d->chain.size()} * layout_.cluster_bytes > uint64_t{kMaxDirEntries} * 32)
        return damaged(what + ": a directory longer than DOS allows");
    d->data.resize(d->chain.size() * layout_.cluster_bytes);
    for (size_t i = 0; i < d->chain.size(); ++i)
        if (!io_read(cluster_offset(d->chain[i]), &d->data[i * layout_.cluster_bytes], layout_.cluster_bytes, true))
            return Error::io;
    return Error::none;
}

// Finds the byte in the image for slot i. For the root it counts straight from root_at_; otherwise
// it uses the chain cluster that holds byte i*32. With 512-byte clusters, slot 20 is byte 640,
// which is 128 bytes into d.chain[1].
uint64_t Volume::slot_offset(const Dir& d, uint32_t i) const {
    if (d.cluster == 0) return root_at_ + uint64_t{i} * 32;
    const uint64_t at = uint64_t{i} * 32;
    return cluster_offset(d.chain[at / layout_.cluster_bytes]) + at % layout_.cluster_bytes;
}

// Gives the 32 bytes slot i held before this run, as read_before_run reports them, and returns
// false where no such bytes exist.
bool Volume::slot_in_image(const Dir& d, uint32_t i, uint8_t* raw) {
    // A cluster this run gave the directory holds no entries in the image yet.
    if (d.cluster != 0 && new_clusters_.count(d.chain[uint64_t{i} * 32 / layout_.cluster_bytes])) return false;
    const uint64_t at = slot_offset(d, i);
    return store_->read_before_run(at, raw, 32);
}

// The cached slot is updated first and the image second, so both hold the same 32 bytes when the
// write succeeds.
Error Volume::store_slot(Dir* d, uint32_t i, const uint8_t* raw) {
    std::memmove(d->slot(i), raw, 32);
    return io_write(slot_offset(*d, i), raw, 32) ? Error::none : Error::io;
}

// A free slot, growing a subdirectory by a zeroed cluster when it has none.
Error Volume::free_slot(Dir* d, uint32_t* index) {
    // Slots are scanned in order, so the first deleted slot or the end mark (first byte 0),
    // whichever comes first, is taken.
    for (uint32_t i = 0; i < d->count(); ++i) {
        if (d->slot(i)[0] == kDeleted) {
            *index = i;
            return Error::none;
        }
        if (d->slot(i)[0] == 0) {
            // The end mark moves down one, or whatever lies behind it would
            // suddenly count as entries.
            static const uint8_t kEnd[32] = {};
            if (i + 1 < d->count() && d->slot(i + 1)[0] != 0 && store_slot(d, i + 1, kEnd) != Error::none)
                return Error::io;
            *index = i;
            return Error::none;
        }
    }
    // The root area never grows. A subdirectory gains a cluster only while its new slots
    // (cluster_bytes / 32, which is 16 for 512-byte clusters) keep the count within
    // kMaxDirEntries.
    if (d->cluster == 0 || d->count() + layout_.cluster_bytes / 32 > kMaxDirEntries) return Error::dir_full;
    if (grow(&d->chain, 1) == 0) return Error::disk_full;
    // The new cluster is zeroed on disk so that each of its slots reads as an end mark; otherwise
    // whatever bytes it held before would show up as entries.
    const std::vector<uint8_t> zeros(layout_.cluster_bytes, 0);
    if (!io_write(cluster_offset(d->chain.back()), zeros.data(), zeros.size())) return Error::io;
    *index = d->count();
    d->data.resize(d->data.size() + layout_.cluster_bytes, 0);
    return Error::none;
}

// Marks slot i deleted together with the long-name parts in front of it
// (only those: a name's parts carry the checksum of its short name).
Error Volume::delete_slot(Dir* d, uint32_t i) {
    // A slot this run filled gets its old bytes back when they still mark
    // it free: a deleted entry's, or the end mark when nothing follows it
    // (and then what lay behind the end mark, which filling the slot cleared).
    if (new_slots_.erase(slot_offset(*d, i))) {
        uint8_t old[32], behind[32];
        // Behind an end mark only what was there before may follow: nothing
        // this run made.
        bool last = true;
        // Stops at the first later slot that is neither an end mark nor unchanged from before the
        // run. Only when none is found may slot i become an end mark again.
        for (uint32_t j = i + 1; j < d->count() && last; ++j)
            last = d->slot(j)[0] == 0 || (slot_in_image(*d, j, behind) && std::memcmp(behind, d->slot(j), 32) == 0);
        if (slot_in_image(*d, i, old) && (old[0] == kDeleted || (old[0] == 0 && last))) {
            // Before slot i is given back its end mark, the slot after it gets its earlier bytes
            // back too, because taking the end mark in free_slot overwrote that slot.
            if (old[0] == 0 && i + 1 < d->count() && slot_in_image(*d, i + 1, behind) &&
                store_slot(d, i + 1, behind) != Error::none)
                return Error::io;
            return store_slot(d, i, old);
        }
    }
    // Otherwise the entry is marked deleted in place. The checksum is taken before the first byte
    // changes, because the long-name parts carry the sum of the full name.
    uint8_t raw[32];
    std::memcpy(raw, d->slot(i), 32);
    const uint8_t sum = lfn_checksum(raw);
    raw[0] = kDeleted;
    if (store_slot(d, i, raw) != Error::none) return Error::io;
    // Walks backwards over at most 20 long-name parts. It stops at any slot that is not a live
    // part with this checksum, and after the part flagged 40h, which lies farthest in front.
    for (uint32_t j = i, parts = 0; j > 0 && parts < 20; --j, ++parts) {
        uint8_t part[32];
        std::memcpy(part, d->slot(j - 1), 32);
        if (part[kAttr] != attr::kLongName || part[0] == kDeleted || part[13] != sum) break;
        const bool first = (part[0] & 0x40) != 0;
        part[0] = kDeleted;
        if (store_slot(d, j - 1, part) != Error::none) return Error::io;
        if (first) break;
    }
    return Error::none;
}

// Matches the name as typed or in its DOS form, without regard to case, so "readme.txt" finds
// README.TXT. When DOS refuses the typed name, only the typed spelling is tried.
std::optional<uint32_t> Volume::match(const Dir& d, const std::string& name) const {
    const std::optional<std::string> form = platform::dos_name(name);
    for (uint32_t i = 0; i < d.count(); ++i) {
        const uint8_t* raw = d.slot(i);
        if (raw[0] == 0) break;
        if (skipped(raw) || dot_entry(raw)) continue;
        const std::string n = entry_name(raw);
        if (platform::same_name(n, name) || (form && platform::same_name(n, *form))) return i;
    }
    return std::nullopt;
}

// Resolves one name at a time from the root, loading each subdirectory into f.parent, so on return
// f.parent is the directory that holds, or would hold, the last name. A missing last name is not
// an error: f.exists stays false, and f.name carries its DOS form for making it.
Volume::Lookup Volume::find(std::vector<std::string> names) {
    Lookup f;
    f.generation = store_->generation();
    f.names = lexical(names);
    f.error = load_dir(0, &f.parent, "\\");
    if (f.error != Error::none) return f;
    if (f.names.empty()) {
        f.root = f.exists = true;
        f.kind = EntryKind::folder;
        f.entry.attr = attr::kDirectory;
        return f;
    }
    std::string where;
    for (size_t i = 0; i < f.names.size(); ++i) {
        const bool last = i + 1 == f.names.size();
        const std::optional<uint32_t> index = match(f.parent, f.names[i]);
        if (!index) {
            if (!last) {
                f.error = Error::path_not_found;
                return f;
            }
            f.name = platform::dos_name(f.names[i]).value_or("");
            // The typed name is replaced by its DOS form so that f.names spells the path as it
            // would be stored.
            if (!f.name.empty()) f.names[i] = f.name;
            f.name_ok = !f.name.empty();
            return f;
        }
        const uint8_t* raw = f.parent.slot(*index);
        // The spelling stored on disk replaces the typed one, so paths joined from f.names carry
        // the disk's case.
        f.names[i] = entry_name(raw);
        where += "\\" + f.names[i];
        if (last) {
            f.exists = true;
            f.index = *index;
            f.name = f.names[i];
            f.entry = to_entry(raw);
            f.kind = f.entry.directory() ? EntryKind::folder : EntryKind::file;
            f.attributes = f.entry.attr & attr::kKept;
            return f;
        }
        if (!(raw[kAttr] & attr::kDirectory)) {
            f.error = Error::path_not_found;
            return f;
        }
        const uint32_t cluster = le16(raw + kCluster);
        // A subdirectory entry with cluster 0 would load the root area in its place, so it is
        // reported as damage.
        if (cluster == 0) {
            f.error = damaged(where + ": a directory without clusters");
            return f;
        }
        Dir next;
        f.error = load_dir(cluster, &next, where);
        if (f.error != Error::none) return f;
        f.parent = std::move(next);
    }
    return f;
}

// Takes a free slot in parent, growing the directory if needed, and writes a new entry with the
// current time, the given attributes and first cluster, and size 0.
Error Volume::make_entry(const Lookup& f, uint8_t attrs, uint32_t cluster, Dir* parent, uint32_t* index) {
    if (f.name.empty()) return Error::path_not_found;
    if (const Error e = free_slot(parent, index); e != Error::none) return e;
    uint8_t raw[32] = {};
    set_name(raw, f.name);
    raw[kAttr] = attrs;
    stamp_now(raw);
    put16(raw + kCluster, cluster);
    // The offset is recorded before the write, so that delete_slot can later give this slot back
    // its earlier bytes.
    new_slots_.insert(slot_offset(*parent, *index));
    return store_slot(parent, *index, raw);
}

Volume::Lookup Volume::lookup(const std::string& path) { return find(split_dos_path(path)); }

Volume::Lookup Volume::lookup(const std::vector<std::string>& names) { return find(names); }

// Each Refusal maps to the Error of the same meaning; a value outside the enum falls to
// access_denied.
Error refused(Refusal r) {
    switch (r) {
    case Refusal::none: return Error::none;
    case Refusal::not_found: return Error::not_found;
    case Refusal::path_not_found: return Error::path_not_found;
    case Refusal::exists: return Error::exists;
    case Refusal::access_denied: return Error::access_denied;
    }
    return Error::access_denied;
}

// A lookup is reused only while the store's generation is unchanged. Otherwise its names are
// looked up again, because f.parent and f.index describe the store as it was.
Volume::Lookup Volume::current(const Lookup& at) { return at.generation == store_->generation() ? at : find(at.names); }

// guard_write runs before the lookup, so a volume that may not be written refuses before anything
// is read.
Error Volume::start_change(const Lookup& at, Lookup* f) {
    if (const Error e = guard_write(); e != Error::none) return e;
    *f = current(at);
    return f->error;
}

Error Volume::list(const std::string& dir, std::vector<Entry>* out) {
    out->clear();
    Lookup f = lookup(dir);
    if (f.error != Error::none) return f.error;
    if (!f.exists) return Error::path_not_found;
    Dir d;
    // After the lookup, the root's slots are already in f.parent, so they are moved over instead
    // of read again.
    if (f.root) {
        d = std::move(f.parent);
    } else {
        const uint8_t* raw = f.parent.slot(f.index);
        if (!(raw[kAttr] & attr::kDirectory)) return Error::path_not_found;
        if (le16(raw + kCluster) == 0) return damaged(join_dos_path(f.names) + ": a directory without clusters");
        if (const Error e = load_dir(le16(raw + kCluster), &d, join_dos_path(f.names)); e != Error::none) return e;
    }
    for (uint32_t i = 0; i < d.count(); ++i) {
        const uint8_t* raw = d.slot(i);
        if (raw[0] == 0) break;
        if (!skipped(raw) && !dot_entry(raw)) out->push_back(to_entry(raw));
    }
    return Error::none;
}

Error Volume::remove(const std::string& path) { return remove(lookup(path)); }

Error Volume::remove(const Lookup& at) {
    Lookup f;
    if (const Error e = start_change(at, &f); e != Error::none) return e;
    if (const Error e = refused(may_remove(f)); e != Error::none) return e;
    const uint8_t* raw = f.parent.slot(f.index);
    // Its clusters would be handed out again while a handle still writes them.
    if (nodes_.count(slot_offset(f.parent, f.index))) return Error::access_denied;
    std::vector<uint32_t> chain;
    if (const Error e = walk(le16(raw + kCluster), &chain, join_dos_path(f.names)); e != Error::none) return e;
    // The clusters are freed first, and the entry is deleted after them.
    free_chain(chain, 0);
    return finish(delete_slot(&f.parent, f.index));
}

Error Volume::mkdir(const std::string& path) { return mkdir(lookup(path)); }

Error Volume::mkdir(const Lookup& at) {
    Lookup f;
    if (const Error e = start_change(at, &f); e != Error::none) return e;
    if (const Error e = refused(may_make_folder(f)); e != Error::none) return e;
    // A directory that cannot be entered gives back its cluster and the old bytes there.
    begin_undo();
    const Error e = make_dir(f);
    // end_undo is told whether make_dir failed.
    end_undo(e != Error::none);
    return e;
}

// Builds the new directory's first cluster in memory, with "." pointing to itself and ".."
// pointing to the parent's cluster (0 for the root). The cluster is written before the parent gets
// its entry, so the entry never points at a cluster that has not been written.
Error Volume::make_dir(Lookup& f) {
    std::vector<uint32_t> chain;
    if (grow(&chain, 1) == 0) return Error::disk_full;
    std::vector<uint8_t> cluster(layout_.cluster_bytes, 0);
    std::memcpy(&cluster[0], ".          ", 11);
    std::memcpy(&cluster[32], "..         ", 11);
    for (int i = 0; i < 2; ++i) {
        cluster[size_t{32} * i + kAttr] = attr::kDirectory;
        stamp_now(&cluster[size_t{32} * i]);
    }
    put16(&cluster[kCluster], chain[0]);
    put16(&cluster[32 + kCluster], f.parent.cluster);
    if (!io_write(cluster_offset(chain[0]), cluster.data(), cluster.size())) return finish(Error::io);
    uint32_t index = 0;
    return finish(make_entry(f, attr::kDirectory, chain[0], &f.parent, &index));
}

Error Volume::rmdir(const std::string& path) { return rmdir(lookup(path)); }

// Only a directory whose slots up to the end mark are all deleted, long-name, label or dot entries
// may be removed. A non-empty directory, the root or a file is refused with access denied.
Error Volume::rmdir(const Lookup& at) {
    Lookup f;
    if (const Error e = start_change(at, &f); e != Error::none) return e;
    if (!f.exists) return Error::not_found;
    if (f.root) return Error::access_denied;
    const uint8_t* raw = f.parent.slot(f.index);
    if (!(raw[kAttr] & attr::kDirectory)) return Error::access_denied;
    Dir d;
    if (const Error e = load_dir(le16(raw + kCluster), &d, join_dos_path(f.names)); e != Error::none) return e;
    for (uint32_t i = 0; i < d.count(); ++i) {
        const uint8_t* s = d.slot(i);
        if (s[0] == 0) break;
        if (!skipped(s) && !dot_entry(s)) return Error::access_denied;
    }
    free_chain(d.chain, 0);
    return finish(delete_slot(&f.parent, f.index));
}

Error Volume::rename(const std::string& from, const std::string& to) { return rename(lookup(from), lookup(to)); }

// Handles three cases. An existing target file takes the source's clusters, a new name in the same
// directory rewrites the slot in place, and a new name in another directory moves the entry.
// Afterwards, an open node keyed by the old slot offset is moved to the new key, and its handles
// follow it.
Error Volume::rename(const Lookup& from, const Lookup& to) {
    Lookup a;
    if (const Error e = start_change(from, &a); e != Error::none) return e;
    // The target is only brought up to date here, because the write guard was already passed for
    // the source.
    Lookup b = current(to);
    if (b.error != Error::none) return b.error;
    if (const Error e = refused(may_rename_from(a)); e != Error::none) return e;
    const uint64_t key_a = slot_offset(a.parent, a.index);
    // A new name for the same entry (its case) is no change.
    if (b.exists && !b.root && slot_offset(b.parent, b.index) == key_a) return Error::none;
    if (const Error e = refused(may_rename_to(b)); e != Error::none) return e;
    uint8_t raw[32];
    std::memcpy(raw, a.parent.slot(a.index), 32);
    const bool dir = (raw[kAttr] & attr::kDirectory) != 0;
    uint64_t key_b = 0;
    Error e = Error::none;
    if (b.exists) {
        key_b = slot_offset(b.parent, b.index);
        const uint8_t* target = b.parent.slot(b.index);
        // A folder replaces nothing; a file open under the new name stays.
        if (dir || nodes_.count(key_b)) return Error::access_denied;
        std::vector<uint32_t> old;
        if (const Error w = walk(le16(target + kCluster), &old, join_dos_path(b.names)); w != Error::none) return w;
        // The target's entry takes the source's clusters, keeping its name.
        std::memcpy(raw, target, 11);
        e = store_slot(&b.parent, b.index, raw);
        // The target's old clusters are freed only after its slot holds the source's clusters.
        if (e == Error::none) free_chain(old, 0);
        if (e == Error::none) e = delete_slot(&a.parent, a.index);
    } else {
        set_name(raw, b.name);
        // The same parent cluster means the same directory, so the entry keeps its slot.
        if (a.parent.cluster == b.parent.cluster) {
            // The long name no longer fits the short one: it goes.
            e = delete_slot(&a.parent, a.index);
            // The slot is deleted first, which also deletes its long-name parts, and is then
            // rewritten with the new short name.
            if (e == Error::none) e = store_slot(&a.parent, a.index, raw);
            key_b = key_a;
        } else {
            // DOS moves files only: a directory's ".." would point at its old parent.
            if (dir) return Error::access_denied;
            uint32_t index = 0;
            // The new slot is filled before the old one is deleted, so at every step the entry is
            // present in at least one directory.
            e = free_slot(&b.parent, &index);
            if (e == Error::none) e = store_slot(&b.parent, index, raw);
            if (e == Error::none) e = delete_slot(&a.parent, a.index);
            key_b = e == Error::none ? slot_offset(b.parent, index) : 0;
        }
    }
    if (e == Error::none) {
        const auto it = nodes_.find(key_a);
        if (it != nodes_.end()) {
            Node moved = std::move(it->second);
            nodes_.erase(it);
            // The node's cached copy of the entry is replaced, so it holds the new name and slot
            // bytes.
            std::memcpy(moved.raw, raw, 32);
            for (auto& h : handles_)
                if (h && h->node == key_a) h->node = key_b;
            nodes_.emplace(key_b, std::move(moved));
        }
    }
    return finish(e);
}

}  // namespace platform::fat
