// Open files of a volume: handles shared per file, reads, writes that grow
// the chain, sizes and times.
#include <algorithm>
#include <cstring>

#include "platform/fat/fat.h"
#include "platform/fat/fat_internal.h"

namespace platform::fat {

// A handle is an index into handles_. A closed slot stays empty, so it gives null here, and
// open_node hands it out again, so an old number can later name another file.
Volume::OpenHandle* Volume::handle(Handle h) {
    if (h < 0 || static_cast<size_t>(h) >= handles_.size() || !handles_[static_cast<size_t>(h)]) return nullptr;
    return &*handles_[static_cast<size_t>(h)];
}

// Both locked and read_only become write_protected. The return after the switch covers any value
// outside the four cases.
Error Volume::guard_write() {
    switch (store_->begin_change()) {
    case ImageStore::May::change: return Error::none;
    case ImageStore::May::broken: return Error::io;
    case ImageStore::May::locked:
    case ImageStore::May::read_only: return Error::write_protected;
    }
    return Error::io;
}

// The FAT is synced even after a failure. The caller's error wins over a sync error.
Error Volume::finish(Error e) {
    const Error synced = sync_fat();
    return e != Error::none ? e : synced;
}

// Nodes are keyed by the byte offset of the file's directory slot, so every handle on one file
// shares one Node: its 32-byte entry copy, its cluster chain and its reference count. Only the
// first open walks the chain. Each handle keeps its own position, which starts at 0.
Error Volume::open_node(const Lookup& f, bool read, bool write, Handle* h) {
    const uint64_t key = slot_offset(f.parent, f.index);
    auto it = nodes_.find(key);
    if (it == nodes_.end()) {
        Node n;
        std::memcpy(n.raw, f.parent.slot(f.index), 32);
        const std::string what = join_dos_path(f.names);
        if (const Error e = walk(le16(n.raw + kCluster), &n.chain, what); e != Error::none) return e;
        // With 512-byte clusters, a 3-cluster chain holds 1536 bytes, so an entry claiming 1600
        // bytes is refused as damaged.
        if (uint64_t{n.chain.size()} * layout_.cluster_bytes < le32(n.raw + kSize))
            return damaged(what + ": its size is more than its clusters hold");
        it = nodes_.emplace(key, std::move(n)).first;
    }
    ++it->second.refs;
    // The first empty slot is reused, and the table grows only when every slot is taken.
    size_t slot = 0;
    while (slot < handles_.size() && handles_[slot]) ++slot;
    if (slot == handles_.size()) handles_.emplace_back();
    handles_[slot] = OpenHandle{key, 0, read, write};
    *h = static_cast<Handle>(slot);
    return Error::none;
}

// The node's copy is the only entry that gets written back, so changes made straight to the slot
// must reach the node too.
Error Volume::store_node(uint64_t key) { return io_write(key, nodes_.at(key).raw, 32) ? Error::none : Error::io; }

Error Volume::open_file(const std::string& path, bool write, Handle* h) { return open_file(lookup(path), write, h); }

// Files are always opened readable. The write flag only adds writing, once the volume itself may
// be written.
Error Volume::open_file(const Lookup& at, bool write, Handle* h) {
    if (write && !writable()) return Error::write_protected;
    const Lookup f = current(at);
    if (f.error != Error::none) return f.error;
    if (const Error e = refused(may_open(f, write)); e != Error::none) return e;
    return open_node(f, true, write, h);
}

Error Volume::create(const std::string& path, bool exclusive, Handle* h) { return create(lookup(path), exclusive, h); }

// An existing file is opened at position 0 and truncated there, which empties it. If that fails,
// the handle is closed again. A new file gets an empty entry marked archive, and finish syncs the
// FAT whether or not the open works.
Error Volume::create(const Lookup& at, bool exclusive, Handle* h) {
    Lookup f;
    if (const Error e = start_change(at, &f); e != Error::none) return e;
    if (const Error e = refused(may_create(f, exclusive)); e != Error::none) return e;
    if (f.exists) {
        if (const Error e = open_node(f, true, true, h); e != Error::none) return e;
        if (const Error e = truncate(*h); e != Error::none) {
            close_file(*h);
            return e;
        }
        return Error::none;
    }
    uint32_t index = 0;
    if (const Error e = make_entry(f, attr::kArchive, 0, &f.parent, &index); e != Error::none) return finish(e);
    f.index = index;
    f.exists = true;
    f.kind = EntryKind::file;
    return finish(open_node(f, true, true, h));
}

// The count is cut to what is left before the end of the file. It is then copied one cluster piece
// at a time, each through io_read, which sees changes kept in memory.
Error Volume::read(Handle h, uint8_t* buf, uint32_t n, uint32_t* got) {
    *got = 0;
    OpenHandle* oh = handle(h);
    if (!oh) return Error::bad_handle;
    if (!oh->read) return Error::access_denied;
    const Node& nd = nodes_.at(oh->node);
    const uint32_t size = le32(nd.raw + kSize);
    if (oh->pos >= size) return Error::none;
    // Size 600, position 500, request 300: only 100 bytes are read. With 512-byte clusters that is
    // 12 bytes from cluster 0 at offset 500, then 88 bytes from cluster 1 at offset 0.
    n = std::min(n, size - oh->pos);
    const uint32_t cs = layout_.cluster_bytes;
    for (uint32_t p = oh->pos, end = oh->pos + n; p < end;) {
        const size_t idx = p / cs;
        const uint32_t within = p % cs, len = std::min(cs - within, end - p);
        if (idx >= nd.chain.size()) return Error::damaged;
        if (!io_read(cluster_offset(nd.chain[idx]) + within, buf + (p - oh->pos), len)) return Error::io;
        p += len;
    }
    oh->pos += n;
    *got = n;
    return Error::none;
}

// Puts count bytes (zeros without data) at pos, growing the chain as far as
// free clusters allow.
Error Volume::put_bytes(Node& nd, uint32_t pos, const uint8_t* data, uint32_t count, uint32_t* put) {
    *put = 0;
    // Without this, a zero count at a cluster boundary would still compute a chain to grow.
    if (count == 0) return Error::none;
    const uint64_t cs = layout_.cluster_bytes;
    // The end is capped at UINT32_MAX, the largest size the entry's 32-bit field holds. need
    // rounds up to whole clusters.
    const uint64_t wanted = std::min<uint64_t>(uint64_t{pos} + count, UINT32_MAX);
    const uint64_t need = (wanted + cs - 1) / cs;
    if (need > nd.chain.size()) {
        const bool had = !nd.chain.empty();
        grow(&nd.chain, static_cast<uint32_t>(need - nd.chain.size()));
        // A file that had no clusters gets its first one recorded in the entry.
        if (!had && !nd.chain.empty()) put16(nd.raw + kCluster, nd.chain[0]);
    }
    // grow may give fewer clusters than asked for, so writing stops at the end of what the chain
    // holds.
    const uint64_t end = std::min<uint64_t>(wanted, nd.chain.size() * cs);
    // Each piece is at most one cluster long, so this buffer covers it while clusters stay within
    // kMaxClusterBytes.
    static const std::vector<uint8_t> zeros(kMaxClusterBytes, 0);
    for (uint64_t p = pos; p < end;) {
        const uint64_t within = p % cs, len = std::min(cs - within, end - p);
        const uint8_t* src = data ? data + (p - pos) : zeros.data();
        if (!io_write(cluster_offset(nd.chain[p / cs]) + within, src, len)) return Error::io;
        p += len;
        *put = static_cast<uint32_t>(p - pos);
    }
    // A short chain means a partial write. *put holds what went in: writing 1000 bytes at 0 with
    // 512-byte clusters and one free cluster puts 512 and returns disk_full.
    return end < uint64_t{pos} + count ? Error::disk_full : Error::none;
}

// A position past the end first gets the gap filled with zeros. The data is written only if that
// whole gap fits. The size, archive bit and time are stored even after a failure, so they match
// what did get written.
Error Volume::write(Handle h, const uint8_t* buf, uint32_t n, uint32_t* put) {
    *put = 0;
    OpenHandle* oh = handle(h);
    if (!oh) return Error::bad_handle;
    if (!oh->write) return Error::access_denied;
    if (const Error e = guard_write(); e != Error::none) return e;
    if (n == 0) return Error::none;
    Node& nd = nodes_.at(oh->node);
    uint32_t size = le32(nd.raw + kSize);
    Error e = Error::none;
    // Size 100, position 300, 50 bytes: 200 zeros go at 100, the data at 300, and the size becomes
    // 350.
    if (oh->pos > size) {
        uint32_t filled = 0;
        e = put_bytes(nd, size, nullptr, oh->pos - size, &filled);
        size += filled;
    }
    if (e == Error::none) {
        e = put_bytes(nd, oh->pos, buf, n, put);
        // Writing inside the file never shrinks it, so the size only grows.
        size = std::max(size, oh->pos + *put);
        oh->pos += *put;
    }
    put32(nd.raw + kSize, size);
    nd.raw[kAttr] |= attr::kArchive;
    stamp_now(nd.raw);
    const Error stored = store_node(oh->node);
    return finish(e != Error::none ? e : stored);
}

// Any position is taken, even past the end. read then gives 0 bytes, while write and truncate fill
// the gap with zeros.
Error Volume::seek(Handle h, uint32_t pos) {
    OpenHandle* oh = handle(h);
    if (!oh) return Error::bad_handle;
    oh->pos = pos;
    return Error::none;
}

Error Volume::tell(Handle h, uint32_t* pos) {
    OpenHandle* oh = handle(h);
    if (!oh) return Error::bad_handle;
    *pos = oh->pos;
    return Error::none;
}

Error Volume::size(Handle h, uint32_t* size) {
    OpenHandle* oh = handle(h);
    if (!oh) return Error::bad_handle;
    *size = le32(nodes_.at(oh->node).raw + kSize);
    return Error::none;
}

// The file is cut or extended to the handle's position. Clusters past the last one the new size
// needs are freed.
Error Volume::truncate(Handle h) {
    OpenHandle* oh = handle(h);
    if (!oh) return Error::bad_handle;
    if (!oh->write) return Error::access_denied;
    if (const Error e = guard_write(); e != Error::none) return e;
    Node& nd = nodes_.at(oh->node);
    const uint32_t size = le32(nd.raw + kSize);
    Error e = Error::none;
    if (oh->pos > size) {
        uint32_t filled = 0;
        e = put_bytes(nd, size, nullptr, oh->pos - size, &filled);
        // If zero-filling stops early, the size grows only by what was filled.
        put32(nd.raw + kSize, size + filled);
    } else {
        // With 512-byte clusters, position 1000 keeps 2 clusters and position 0 keeps none. In
        // that last case the entry's first cluster is cleared.
        const size_t keep = (uint64_t{oh->pos} + layout_.cluster_bytes - 1) / layout_.cluster_bytes;
        if (keep < nd.chain.size()) {
            free_chain(nd.chain, keep);
            nd.chain.resize(keep);
        }
        if (keep == 0) put16(nd.raw + kCluster, 0);
        put32(nd.raw + kSize, oh->pos);
    }
    nd.raw[kAttr] |= attr::kArchive;
    stamp_now(nd.raw);
    const Error stored = store_node(oh->node);
    return finish(e != Error::none ? e : stored);
}

Error Volume::get_time(Handle h, uint16_t* date, uint16_t* time) {
    OpenHandle* oh = handle(h);
    if (!oh) return Error::bad_handle;
    const Node& nd = nodes_.at(oh->node);
    *date = le16(nd.raw + kDate);
    *time = le16(nd.raw + kTime);
    return Error::none;
}

// Only the entry changes, so the FAT needs no sync.
Error Volume::set_time(Handle h, uint16_t date, uint16_t time) {
    OpenHandle* oh = handle(h);
    if (!oh) return Error::bad_handle;
    if (const Error e = guard_write(); e != Error::none) return e;
    Node& nd = nodes_.at(oh->node);
    put16(nd.raw + kDate, date);
    put16(nd.raw + kTime, time);
    return store_node(oh->node);
}

// The path's slot is written directly. A node for an open file is updated too, or its next
// store_node would put the old time back. Other handles on that file see the new time as well.
Error Volume::set_entry_time(const std::string& path, uint16_t date, uint16_t time) {
    Lookup f;
    if (const Error e = start_change(lookup(path), &f); e != Error::none) return e;
    if (!f.exists) return Error::not_found;
    if (f.root) return Error::access_denied;
    uint8_t raw[32];
    std::memcpy(raw, f.parent.slot(f.index), 32);
    put16(raw + kDate, date);
    put16(raw + kTime, time);
    if (const Error e = store_slot(&f.parent, f.index, raw); e != Error::none) return e;
    // An open file's entry is written again from its node.
    const auto it = nodes_.find(slot_offset(f.parent, f.index));
    if (it != nodes_.end()) {
        put16(it->second.raw + kDate, date);
        put16(it->second.raw + kTime, time);
    }
    // For a directory, its own "." and ".." slots, when they are the first two, get the same time.
    if (!(raw[kAttr] & attr::kDirectory)) return Error::none;
    Dir d;
    if (const Error e = load_dir(le16(raw + kCluster), &d, join_dos_path(f.names)); e != Error::none) return e;
    for (uint32_t i = 0; i < 2 && i < d.count(); ++i) {
        uint8_t dot[32];
        std::memcpy(dot, d.slot(i), 32);
        if (!dot_entry(dot)) break;
        put16(dot + kDate, date);
        put16(dot + kTime, time);
        if (const Error e = store_slot(&d, i, dot); e != Error::none) return e;
    }
    return Error::none;
}

// The node is dropped when its last handle closes. Later opens then read the entry again from the
// slot.
Error Volume::close_file(Handle h) {
    OpenHandle* oh = handle(h);
    if (!oh) return Error::bad_handle;
    const auto it = nodes_.find(oh->node);
    if (it != nodes_.end() && --it->second.refs == 0) nodes_.erase(it);
    handles_[static_cast<size_t>(h)].reset();
    return writable() ? sync_fat() : Error::none;
}

bool Volume::same_file(Handle h, const std::string& path) { return same_file(h, lookup(path)); }

// This compares slot offsets, so two paths to one entry match. The root, having no slot, never
// matches.
bool Volume::same_file(Handle h, const Lookup& at) {
    OpenHandle* oh = handle(h);
    if (!oh) return false;
    const Lookup f = current(at);
    return f.error == Error::none && f.exists && !f.root && slot_offset(f.parent, f.index) == oh->node;
}

}  // namespace platform::fat
