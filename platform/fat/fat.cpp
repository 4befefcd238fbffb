/*
 * Reads and changes a FAT12 or FAT16 file system held in a disk image file, and can write a blank
 * floppy image. Volume::open resolves the path, locks the image when it will be written, mounts it
 * (from the boot sector, a partition table or the FAT's media byte) and, before any write, checks
 * that no two files or directories share a cluster. Every read goes through io_read and every
 * write through io_write. The first write copies the image to a ".writing" file beside it, and
 * commit writes the in-memory FAT to every FAT copy and renames that file over the image. Paths
 * resolve through find into Dir buffers, and open files share one Node keyed by their directory
 * slot's byte offset in the image.
 */
#include "platform/fat/fat.h"

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <cstring>
#include <ctime>
#include <filesystem>

namespace platform::fat {
namespace {

namespace fs = std::filesystem;

// Little-endian reads: bytes 34h 12h give 1234h, and le32 joins two such halves, low half first.
uint16_t le16(const uint8_t* p) { return static_cast<uint16_t>(p[0] | p[1] << 8); }
uint32_t le32(const uint8_t* p) { return uint32_t{le16(p)} | uint32_t{le16(p + 2)} << 16; }
// Stores the low 16 bits of v, low byte first: v = 12345h stores 45h 23h, and the bits above 16
// are dropped.
void put16(uint8_t* p, uint32_t v) {
    p[0] = static_cast<uint8_t>(v);
    p[1] = static_cast<uint8_t>(v >> 8);
}
void put32(uint8_t* p, uint32_t v) {
    put16(p, v);
    put16(p + 2, v >> 16);
}

// Largest cluster read_bpb accepts, and the size of the zero buffer that put_bytes writes from.
constexpr uint32_t kMaxClusterBytes = 65536;
constexpr uint32_t kMaxDirEntries = 65536;  // what DOS can address in one directory
// In byte 0 of a slot this marks a deleted entry, while 0 there marks the end of the directory.
constexpr uint8_t kDeleted = 0xE5;

// Entry fields.
constexpr int kAttr = 11, kTime = 22, kDate = 24, kCluster = 26, kSize = 28;

// Turns the 11-byte space-padded form into "BASE.EXT" and drops trailing spaces: "README  TXT"
// gives "README.TXT", and a blank extension gives the base alone.
std::string entry_name(const uint8_t* raw) {
    std::string base(reinterpret_cast<const char*>(raw), 8), ext(reinterpret_cast<const char*>(raw + 8), 3);
    // A stored 05h stands for E5h, because E5h in byte 0 would read as a deleted slot.
    if (static_cast<uint8_t>(base[0]) == 0x05) base[0] = static_cast<char>(kDeleted);  // a name that starts with E5h
    while (!base.empty() && base.back() == ' ') base.pop_back();
    while (!ext.empty() && ext.back() == ' ') ext.pop_back();
    return ext.empty() ? base : base + "." + ext;
}

// Inverse of entry_name: splits at the first dot, keeps at most 8 and 3 bytes and pads with
// spaces, so "A.B" becomes "A       B  ". In this file the names come from find, which takes them
// from dos_name or an existing entry.
void set_name(uint8_t* raw, const std::string& name) {
    std::memset(raw, ' ', 11);
    const size_t dot = name.find('.');
    const std::string base = name.substr(0, dot), ext = dot == std::string::npos ? "" : name.substr(dot + 1);
    std::memcpy(raw, base.data(), std::min<size_t>(base.size(), 8));
    std::memcpy(raw + 8, ext.data(), std::min<size_t>(ext.size(), 3));
    // Stores a leading E5h as 05h so the new entry is not taken for a deleted one.
    if (raw[0] == kDeleted) raw[0] = 0x05;
}

// Slots that hold no file: deleted ones, long-name parts and volume labels.
bool skipped(const uint8_t* raw) {
    // Long-name parts have all the kLongName bits set, so the mask must equal kLongName exactly. A
    // volume label only needs its own bit.
    return raw[0] == kDeleted || (raw[kAttr] & attr::kLongName) == attr::kLongName || (raw[kAttr] & attr::kVolume);
}
// Matches any name that starts with '.', which means the "." and ".." entries of a subdirectory.
// These are never listed, matched or counted.
bool dot_entry(const uint8_t* raw) { return raw[0] == '.'; }

// Rotates the sum right by one bit and adds each of the 11 name bytes, mod 256. Long-name parts
// keep this value at byte 13, and delete_slot compares it there.
uint8_t lfn_checksum(const uint8_t* raw) {
    uint8_t sum = 0;
    for (int i = 0; i < 11; ++i) sum = static_cast<uint8_t>(((sum & 1) << 7) + (sum >> 1) + raw[i]);
    return sum;
}

// Only the 16-bit first-cluster field at byte 26 is read, which is all the FAT12/16 volumes that
// mount accepts use.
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

// Writes the current time as a DOS date at byte 24 and time at byte 22 of a 32-byte entry.
void stamp_now(uint8_t* raw) {
    const DosStamp now = dos_stamp(std::time(nullptr));
    put16(raw + kDate, now.date);
    put16(raw + kTime, now.time);
}

// The names of a path in the volume, "." and ".." taken lexically.
std::vector<std::string> split(const std::string& path) {
    std::vector<std::string> parts;
    for (const std::string& word : split_dos_path(path)) {
        if (word == "..") {
            if (!parts.empty()) parts.pop_back();
        } else if (word != ".") {
            parts.push_back(word);
        }
    }
    return parts;
}

// Loops over short reads and retries on EINTR. A return of 0 (end of file) counts as failure, so a
// read past the end of the image fails instead of returning zeros.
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

// Same loop for writing, and a write that moves no bytes also counts as failure.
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

// Copies n bytes at offset at from one file to the same place in another.
bool copy_range(int from, int to, uint64_t at, uint64_t n) {
    // copy_file_range moves in and out forward itself, so the fallback below carries on from where
    // it stopped.
    auto in = static_cast<off_t>(at), out = static_cast<off_t>(at);
    while (n > 0) {
        // The kernel may copy fewer bytes than asked, so this loops until n reaches 0 or the call
        // returns 0 or an error.
        const ssize_t k = ::copy_file_range(from, &in, to, &out, n, 0);
        if (k < 0 && errno == EINTR) continue;
        if (k <= 0) break;  // not offered between these file systems: by hand below
        n -= static_cast<uint64_t>(k);
    }
    // A 1 MiB buffer is made only when bytes are left for the copy by hand.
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
    // Setting the full length first means that ranges skipped below read as zeros in the copy, and
    // that a trailing hole still gives the right size.
    if (::ftruncate(to, static_cast<off_t>(size)) != 0) return false;
    uint64_t pos = 0;
    while (pos < size) {
        // SEEK_DATA finds the next data at or after pos. ENXIO means no data is left before the
        // end.
        off_t data = ::lseek(from, static_cast<off_t>(pos), SEEK_DATA);
        if (data < 0 && errno == ENXIO) break;  // only a hole is left
        off_t hole = data < 0 ? -1 : ::lseek(from, data, SEEK_HOLE);
        if (data < 0 || hole < 0) {  // holes unknown here: copy the rest
            data = static_cast<off_t>(pos);
            hole = static_cast<off_t>(size);
        }
        // Copies one data run clipped to size. Example: data 0 to 4096 and the next data at 1 MiB
        // copies 4096 bytes, then SEEK_DATA from 4096 jumps to 1 MiB.
        const uint64_t end = std::min<uint64_t>(static_cast<uint64_t>(hole), size);
        if (static_cast<uint64_t>(data) < end && !copy_range(from, to, static_cast<uint64_t>(data), end - data))
            return false;
        // The pos + 1 floor makes sure each pass moves forward even if end did not pass pos.
        pos = std::max<uint64_t>(end, pos + 1);
    }
    return true;
}

// ---- Boot sector ----

struct Bpb {
    // The fields, as read_bpb fills them: bytes per sector, sectors per cluster, reserved sectors
    // before the first FAT, FAT count, root entries, total sectors and sectors per FAT.
    uint32_t bps = 0, spc = 0, reserved = 0, fats = 0, root = 0, total = 0, fat_sectors = 0;
    uint8_t media = 0;
};

// v & (v - 1) clears the lowest set bit: 8 & 7 is 0, while 6 & 5 is 4. Zero is excluded
// explicitly.
bool power_of_two(uint32_t v) { return v != 0 && (v & (v - 1)) == 0; }

enum class BpbKind { fat, fat32, none };

// Whether the sector holds a plausible BPB; *why says what is wrong when not.
BpbKind read_bpb(const uint8_t* s, Bpb* b, std::string* why) {
    b->bps = le16(s + 11);
    b->spc = s[13];
    b->reserved = le16(s + 14);
    b->fats = s[16];
    b->root = le16(s + 17);
    // The 16-bit total at byte 19 is used, or the 32-bit one at byte 32 when it is zero.
    b->total = le16(s + 19) ? le16(s + 19) : le32(s + 32);
    b->media = s[21];
    b->fat_sectors = le16(s + 22);
    const auto no = [&](const std::string& w) {
        *why = w;
        return BpbKind::none;
    };
    if (b->bps != 512 && b->bps != 1024 && b->bps != 2048 && b->bps != 4096)
        return no("the boot sector gives " + std::to_string(b->bps) + " bytes per sector");
    // The cluster must be a power of two of at most kMaxClusterBytes: 128 sectors of 512 bytes
    // (65536) passes, while 128 of 1024 fails.
    if (!power_of_two(b->spc) || b->spc * b->bps > kMaxClusterBytes)
        return no("the boot sector gives " + std::to_string(b->spc) + " sectors per cluster");
    if (b->reserved == 0) return no("the boot sector gives no reserved sector");
    if (b->fats == 0 || b->fats > 4) return no("the boot sector gives " + std::to_string(b->fats) + " FATs");
    // Accepts F0h and F8h to FFh.
    if (b->media != 0xF0 && b->media < 0xF8) return no("the boot sector gives an unknown media byte");
    if (b->total == 0) return no("the boot sector gives a size of 0 sectors");
    // A root of 0 entries with a 16-bit FAT size of 0 is the FAT32 layout, which mount rejects
    // later with its own message.
    if (b->root == 0 && b->fat_sectors == 0) return BpbKind::fat32;
    if (b->fat_sectors == 0) return no("the boot sector gives a FAT of 0 sectors");
    if (b->root == 0) return no("the boot sector gives a root directory of 0 entries");
    return BpbKind::fat;
}

// The oldest 5.25" disks carry no BPB: the media byte, the first byte of the
// FAT, says which of the four formats they are.
std::optional<Bpb> old_floppy(uint8_t media) {
    struct Format {
        uint8_t media;
        uint32_t total, spc, root, fat_sectors;
    };
    static const Format kFormats[] = {
        {0xFE, 320, 1, 64, 1},   // 160 KB, one side, 8 sectors per track
        {0xFC, 360, 1, 64, 2},   // 180 KB, one side, 9 sectors per track
        {0xFF, 640, 2, 112, 1},  // 320 KB, two sides, 8 sectors per track
        {0xFD, 720, 2, 112, 2},  // 360 KB, two sides, 9 sectors per track
    };
    // Each match gets the fixed layout of these disks: 512-byte sectors, one reserved sector and
    // two FATs.
    for (const Format& f : kFormats)
        if (f.media == media) return Bpb{512, f.spc, 1, 2, f.root, f.total, f.fat_sectors, f.media};
    return std::nullopt;
}

// The partition types that mount accepts, which its error message also names.
bool dos_partition(uint8_t type) { return type == 0x01 || type == 0x04 || type == 0x06 || type == 0x0E; }

}  // namespace

// Returns fixed strings, and "?" for a value outside the enumeration.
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

// ---- Formatting ----

const FloppyFormat* floppy_format(int kb) {
    // Sizes in KB with the layout format_floppy writes. For 1440 KB, 2880 sectors of 512 bytes
    // make 1474560 bytes. The pointer refers to the static table, and other sizes give nullptr.
    static const FloppyFormat kFloppies[] = {
        {360, 0xFD, 720, 2, 112, 2, 9, 2},
        {720, 0xF9, 1440, 2, 112, 3, 9, 2},
        {1200, 0xF9, 2400, 1, 224, 7, 15, 2},
        {1440, 0xF0, 2880, 1, 224, 9, 18, 2},
    };
    for (const FloppyFormat& f : kFloppies)
        if (f.kb == kb) return &f;
    return nullptr;
}

namespace {

// What a PC that starts from the disk runs: it says the disk holds no
// system, waits for a key and asks the BIOS to try the next drive. Loaded
// at 0000:7C00, entered from the jump at the start of the sector.
constexpr uint8_t kBootCode[] = {
    0xFA,              // cli
    0x31, 0xC0,        // xor ax, ax
    0x8E, 0xD8,        // mov ds, ax
    0x8E, 0xD0,        // mov ss, ax
    0xBC, 0x00, 0x7C,  // mov sp, 7C00h
    0xFB,              // sti
    0xFC,              // cld
    0xBE, 0x63, 0x7C,  // mov si, 7C63h (the message)
    0xAC,              // next: lodsb
    0x84, 0xC0,        // test al, al
    0x74, 0x09,        // jz wait
    0xB4, 0x0E,        // mov ah, 0Eh (teletype output)
    0xBB, 0x07, 0x00,  // mov bx, 7
    0xCD, 0x10,        // int 10h
    0xEB, 0xF2,        // jmp next
    0x31, 0xC0,        // wait: xor ax, ax
    0xCD, 0x16,        // int 16h (a key)
    0xCD, 0x19,        // int 19h (start again)
    0xEB, 0xFE,        // jmp $
};
// The extended BPB ends at 3Eh (the type text at 54 takes 8 bytes), so the code starts there. The
// message follows it directly, and the "mov si, 7C63h" in kBootCode must stay 7C00h + kMessageAt.
constexpr uint32_t kBootCodeAt = 0x3E, kMessageAt = 0x63;
static_assert(kBootCodeAt + sizeof kBootCode == kMessageAt);
// sizeof includes the terminating NUL, which is copied too and ends the lodsb loop. The text ends
// well before the signature at 510.
constexpr char kBootMessage[] = "\r\nThis disk cannot start the computer.\r\nRemove it and press a key.\r\n";

}  // namespace

// Builds only the boot sector, both FATs and the root directory in memory, then extends the file
// with ftruncate, so the data area reads as zeros. For 1440 KB, root_sectors = (224*32+511)/512 =
// 14 and head is 1+2*9+14 = 33 sectors.
bool format_floppy(const std::string& image, const FormatOptions& opt, std::string* err) {
    const auto fail = [&](const std::string& why) {
        if (err) *err = image + ": " + why;
        return false;
    };
    const FloppyFormat* f = floppy_format(opt.kb);
    if (!f) return fail("no floppy format of " + std::to_string(opt.kb) + " KB");
    std::optional<std::string> label;
    // A given label must pass volume_label, whose normalized form is what gets stored.
    if (!opt.label.empty() && !(label = volume_label(opt.label))) return fail("'" + opt.label + "' is no volume label");

    // Boot sector, both FATs and the root directory; the data area stays zeros.
    const uint32_t root_sectors = (f->root_entries * 32 + 511) / 512;
    std::vector<uint8_t> head(size_t{1 + 2 * f->fat_sectors + root_sectors} * 512, 0);
    uint8_t* b = head.data();
    // The short jump counts from the end of its 2-byte instruction, so kBootCodeAt - 2 = 3Ch lands
    // at 3Eh.
    b[0] = 0xEB;
    b[1] = kBootCodeAt - 2;
    b[2] = 0x90;
    std::memcpy(b + 3, "DRVDISK ", 8);
    put16(b + 11, 512);
    b[13] = static_cast<uint8_t>(f->cluster_sectors);
    put16(b + 14, 1);
    b[16] = 2;
    put16(b + 17, f->root_entries);
    put16(b + 19, f->sectors);
    b[21] = f->media;
    put16(b + 22, f->fat_sectors);
    put16(b + 24, f->track_sectors);
    put16(b + 26, f->heads);
    b[36] = 0x00;  // BIOS drive: the first floppy
    b[38] = 0x29;  // the serial number, label and type follow
    put32(b + 39, opt.serial);
    std::memcpy(b + 43, "NO NAME    ", 11);
    // The label is copied over a space-filled field, so it replaces the default text.
    if (label) {
        std::memset(b + 43, ' ', 11);
        std::memcpy(b + 43, label->data(), label->size());
    }
    std::memcpy(b + 54, "FAT12   ", 8);
    std::memcpy(b + kBootCodeAt, kBootCode, sizeof kBootCode);
    std::memcpy(b + kMessageAt, kBootMessage, sizeof kBootMessage);
    b[510] = 0x55;
    b[511] = 0xAA;
    // Each FAT starts with the media byte and FFh FFh, which fill reserved entries 0 and 1. In
    // FAT12 those three bytes are exactly the two 12-bit entries.
    for (uint32_t k = 0; k < 2; ++k) {
        uint8_t* fat = b + (1 + size_t{k} * f->fat_sectors) * 512;
        fat[0] = f->media;
        fat[1] = fat[2] = 0xFF;
    }
    if (label) {
        // The root directory starts after the boot sector and both FATs, and the label takes its
        // first slot.
        uint8_t* e = b + (1 + size_t{2} * f->fat_sectors) * 512;
        std::memset(e, ' ', 11);
        std::memcpy(e, label->data(), label->size());
        e[kAttr] = attr::kVolume;
        stamp_now(e);
    }

    // O_TRUNC replaces an existing file, and O_NOFOLLOW refuses a symlink as the last path part.
    const int fd = ::open(image.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC | O_NOFOLLOW | O_NOCTTY, 0666);
    if (fd < 0) return fail(std::strerror(errno));
    const bool ok = write_at(fd, 0, head.data(), head.size()) && ::ftruncate(fd, off_t{f->sectors} * 512) == 0;
    // errno is kept before close, which could overwrite it. The close error is reported when the
    // write succeeded, and the saved one otherwise.
    const int saved = errno;
    if (::close(fd) != 0 || !ok) return fail(std::strerror(ok ? errno : saved));
    return true;
}

// ---- Opening ----

std::unique_ptr<Volume> Volume::open(const std::string& image, Access access, std::string* err) {
    const auto fail = [&](const std::string& why) -> std::unique_ptr<Volume> {
        if (err) *err = image + ": " + why;
        return nullptr;
    };
    std::unique_ptr<Volume> v(new Volume);
    std::error_code ec;
    // Resolving symlinks makes the rename in commit replace the real file, and puts the working
    // copy beside it. A missing file fails here.
    const fs::path canon = fs::canonical(image, ec);
    if (ec) return fail(ec.message());
    v->path_ = canon.string();
    v->work_path_ = v->path_ + ".writing";
    // O_NONBLOCK stops the open of a FIFO from waiting before fstat rejects it as not a regular
    // file.
    v->fd_ = ::open(v->path_.c_str(), O_RDONLY | O_CLOEXEC | O_NOCTTY | O_NONBLOCK);
    if (v->fd_ < 0) return fail(std::strerror(errno));
    struct stat st {};
    if (::fstat(v->fd_, &st) != 0 || !S_ISREG(st.st_mode)) return fail("not a disk image file");
    // Kept so that the working copy gets the image's permission bits.
    v->mode_ = st.st_mode & 07777;
    v->image_size_ = static_cast<uint64_t>(st.st_size);

    // Changes go to a copy beside the image, so its folder must take new files too.
    const std::string folder = canon.parent_path().string();
    const bool may_write = (st.st_mode & 0222) != 0 && ::access(v->path_.c_str(), W_OK) == 0 &&
                           ::access(folder.c_str(), W_OK | X_OK) == 0;
    if (access == Access::read_write && !may_write)
        return fail("may not be written (the file or its folder is read-only)");
    // Any access other than read_only opens writable when may_write holds. read_write without it
    // has already failed above.
    v->writable_ = access != Access::read_only && may_write;
    if (v->writable_) {
        // The exclusive lock lasts as long as fd_ is open, so a second writer fails here.
        if (::flock(v->fd_, LOCK_EX | LOCK_NB) != 0) return fail("in use by another program");
        ::unlink(v->work_path_.c_str());  // a copy that a killed run left behind
    }
    std::string why;
    if (!v->mount(&why)) return fail(why);
    if (v->writable_ && !v->check_all(&why)) return fail(why + " (it can still be opened read-only)");
    return v;
}

// Tries the BPB in sector 0, then a partition table, then the FAT's media byte. On success it
// fills g_ and the byte offsets of the FAT, root, data and volume end, loads the FAT and counts
// free clusters.
bool Volume::mount(std::string* err) {
    uint8_t s0[512];
    // 1024 bytes is the least needed to read sector 0 and the FAT bytes at 512.
    if (image_size_ < 1024 || !read_at(fd_, 0, s0, sizeof s0)) {
        *err = image_size_ < 1024 ? "too small for a disk image" : std::strerror(errno);
        return false;
    }
    Bpb b;
    std::string why;
    uint64_t offset = 0, limit = image_size_;
    BpbKind kind = read_bpb(s0, &b, &why);
    if (kind == BpbKind::none && s0[510] == 0x55 && s0[511] == 0xAA) {
        // A partition table, believed only when every entry has a valid status.
        bool table = true;
        // Each 16-byte entry from offset 446 starts with a status byte, and it must be 00h or 80h.
        for (int i = 0; i < 4; ++i) table = table && (s0[446 + 16 * i] == 0x00 || s0[446 + 16 * i] == 0x80);
        int found = -1;
        bool fat32 = false, others = false;
        // Stops at the first DOS partition, so fat32 and others only reflect the entries scanned
        // up to there.
        for (int i = 0; table && i < 4 && found < 0; ++i) {
            const uint8_t* p = s0 + 446 + 16 * i;
            // Bytes 8 and 12 are the start sector and sector count. A start of 63 and count of
            // 1000 give offset 32256 and a limit of 32256 + 512000, clipped to the image.
            if (dos_partition(p[4]) && le32(p + 8) != 0 && le32(p + 12) != 0) found = i;
            fat32 = fat32 || p[4] == 0x0B || p[4] == 0x0C;
            others = others || p[4] != 0;
        }
        if (found >= 0) {
            const uint8_t* p = s0 + 446 + 16 * found;
            offset = uint64_t{le32(p + 8)} * 512;
            limit = std::min(image_size_, offset + uint64_t{le32(p + 12)} * 512);
            uint8_t boot[512];
            if (offset + 512 > image_size_ || !read_at(fd_, offset, boot, sizeof boot)) {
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
            // Only records a reason: the media-byte test below still runs, and its failure reports
            // this text.
            why = "its partition table has no primary DOS partition (type 01h, 04h, 06h or 0Eh)";
        }
    }
    if (kind == BpbKind::none) {
        uint8_t fat_head[3];
        // Reads the start of the FAT at byte 512, where a disk with one 512-byte boot sector puts
        // it. Byte 0 is the media byte, and the next two must be FFh.
        const std::optional<Bpb> old = read_at(fd_, 512, fat_head, 3) && fat_head[1] == 0xFF && fat_head[2] == 0xFF
                                           ? old_floppy(fat_head[0])
                                           : std::nullopt;
        if (!old) {
            *err = "no FAT file system: " + why;
            return false;
        }
        b = *old;
        kind = BpbKind::fat;
        g_.from_media_byte = true;
    }
    if (kind == BpbKind::fat32) {
        *err = "FAT32, which is not supported";
        return false;
    }

    // Rounds the root up to whole sectors: 224 entries * 32 = 7168 bytes = 14 sectors of 512.
    const uint64_t root_sectors = (uint64_t{b.root} * 32 + b.bps - 1) / b.bps;
    const uint64_t data_start = b.reserved + uint64_t{b.fats} * b.fat_sectors + root_sectors;
    if (data_start >= b.total) {
        *err = "the boot sector's FATs and root directory do not fit in its " + std::to_string(b.total) + " sectors";
        return false;
    }
    // For 1440 KB: data_start = 1 + 2*9 + 14 = 33, and clusters = (2880 - 33) / 1 = 2847, below
    // 4085, so FAT12.
    const uint64_t clusters = (b.total - data_start) / b.spc;
    if (clusters == 0) {
        *err = "no room for data clusters";
        return false;
    }
    // 65525 or more clusters is the FAT32 range, which is rejected even when the BPB looked like
    // FAT16.
    if (clusters >= 65525) {
        *err = "FAT32, which is not supported";
        return false;
    }
    g_.bits = clusters < 4085 ? 12 : 16;
    // Counts the two reserved entries. FAT12 takes 1.5 bytes per entry, so 2847 clusters need
    // (2849*3+1)/2 = 4274 bytes, within 9*512 = 4608.
    const uint64_t fat_needed = g_.bits == 12 ? ((clusters + 2) * 3 + 1) / 2 : (clusters + 2) * 2;
    if (uint64_t{b.fat_sectors} * b.bps < fat_needed) {
        *err = "its FAT of " + std::to_string(b.fat_sectors) + " sectors is too small for " +
               std::to_string(clusters) + " clusters";
        return false;
    }
    // The file system must end within the partition and the image.
    const uint64_t end = offset + uint64_t{b.total} * b.bps;
    if (end > limit) {
        *err = "the image is shorter than its file system (" + std::to_string(limit) + " bytes, needs " +
               std::to_string(end) + ")";
        return false;
    }
    g_.offset = offset;
    g_.sector_bytes = b.bps;
    g_.cluster_bytes = b.bps * b.spc;
    g_.sectors = b.total;
    g_.clusters = static_cast<uint32_t>(clusters);
    g_.fats = b.fats;
    g_.fat_sectors = b.fat_sectors;
    g_.reserved = b.reserved;
    g_.root_entries = b.root;
    g_.media = b.media;
    // Byte offsets in the image: the FATs follow the reserved sectors, the root follows the FATs,
    // and cluster 2 starts at data_at_.
    fat_at_ = offset + uint64_t{b.reserved} * b.bps;
    root_at_ = fat_at_ + uint64_t{b.fats} * b.fat_sectors * b.bps;
    data_at_ = root_at_ + root_sectors * b.bps;
    end_at_ = end;

    // Only the part of the FAT that describes clusters is kept.
    const uint64_t fat_bytes = (fat_needed + b.bps - 1) / b.bps * b.bps;
    fat_.resize(fat_bytes);
    fat_dirty_.assign(fat_bytes / b.bps, false);
    if (!io_read(fat_at_, fat_.data(), fat_.size())) {
        *err = std::string("cannot read the FAT: ") + std::strerror(errno);
        return false;
    }
    free_ = 0;
    // Counts zero entries among clusters 2 to clusters+1, the numbers grow hands out.
    for (uint32_t c = 2; c <= g_.clusters + 1; ++c) free_ += fat_get(c) == 0;
    return true;
}

// Walks every directory and chain once: writing into a volume whose
// structures overlap would damage files that were whole.
bool Volume::check_all(std::string* err) {
    std::vector<bool> used(size_t{g_.clusters} + 2, false);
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
        if (load_dir(cluster, &d, path.empty() ? "\\" : path) != Error::none || !claim(d.chain, path)) {
            *err = "damaged: " + problem_;
            return false;
        }
        for (uint32_t i = 0; i < d.count(); ++i) {
            const uint8_t* raw = d.slot(i);
            // A zero first byte ends the directory, and later slots are not read.
            if (raw[0] == 0) break;
            if (skipped(raw) || dot_entry(raw)) continue;
            const std::string what = path + "\\" + entry_name(raw);
            const uint32_t first = le16(raw + kCluster);
            if (raw[kAttr] & attr::kDirectory) {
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
            // For example, two 512-byte clusters with a size of 1500 counts as damage.
            if (uint64_t{chain.size()} * g_.cluster_bytes < le32(raw + kSize)) {
                *err = "damaged: " + what + ": its size is more than its clusters hold";
                return false;
            }
        }
    }
    return true;
}

// Drops a working copy that was never committed, so the image stays as it was.
Volume::~Volume() {
    if (work_ >= 0) {
        ::close(work_);
        ::unlink(work_path_.c_str());
    }
    if (fd_ >= 0) ::close(fd_);
}

// ---- The image file ----

bool Volume::io_read(uint64_t at, void* p, size_t n) {
    // end_at_ is 0 until mount sets it, so the boot sector and partition reads are not bounded.
    // Once a working copy exists, reads come from it and see earlier writes.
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

// Creates the copy as 0600 and then sets the image's mode. The whole file is copied, including
// bytes outside the partition, so the renamed copy can stand in for the image.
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

// Does nothing when nothing changed. Otherwise it writes the FAT, fsyncs the copy, renames it over
// the image and fsyncs the folder so the rename lasts. The copy's descriptor, which holds its own
// lock, then becomes fd_.
Error Volume::commit(std::string* err) {
    const auto fail = [&](const std::string& why) {
        if (err) *err = path_ + ": " + why;
        return Error::io;
    };
    // broken_ with no working copy means the copy could not be made, which is also reported as a
    // failure.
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

// Handles and nodes are dropped first. A working copy still left after a failed commit is deleted,
// so the image keeps its old contents. Afterwards writable_ is false, so guard_write reports
// write_protected.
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

// ---- FAT ----

uint32_t Volume::fat_get(uint32_t n) const {
    if (n > g_.clusters + 1) return 0xFFF7;  // outside: callers treat it as damage
    if (g_.bits == 16) return le16(&fat_[size_t{n} * 2]);
    const uint32_t v = le16(&fat_[n + n / 2]);
    return n & 1 ? v >> 4 : v & 0xFFF;
}

// Ignores the reserved entries and numbers past the volume. For FAT12 it reads, changes and writes
// back the 16 bits, so the neighbour entry's nibble sharing the byte is kept.
void Volume::fat_set(uint32_t n, uint32_t v) {
    if (n < 2 || n > g_.clusters + 1) return;
    size_t at;
    if (g_.bits == 16) {
        at = size_t{n} * 2;
        put16(&fat_[at], v);
    } else {
        at = n + n / 2;
        const uint32_t old = le16(&fat_[at]);
        put16(&fat_[at], n & 1 ? (old & 0x000F) | (v & 0xFFF) << 4 : (old & 0xF000) | (v & 0xFFF));
    }
    // A 12-bit entry can span two sectors (bytes 511 and 512), so both sectors are marked. A
    // 16-bit entry is at an even byte and marks one sector twice.
    fat_dirty_[at / g_.sector_bytes] = true;
    fat_dirty_[(at + 1) / g_.sector_bytes] = true;
}

// End-of-chain values are FF8h to FFFh for FAT12 and FFF8h to FFFFh for FAT16.
bool Volume::eoc(uint32_t v) const { return v >= (g_.bits == 12 ? 0xFF8u : 0xFFF8u); }

// Writes each dirty sector to the same place in every FAT copy and clears its flag only after all
// copies are written, so a failure leaves it dirty.
Error Volume::sync_fat() {
    for (size_t s = 0; s < fat_dirty_.size(); ++s) {
        if (!fat_dirty_[s]) continue;
        for (uint32_t k = 0; k < g_.fats; ++k) {
            const uint64_t at = fat_at_ + (uint64_t{k} * g_.fat_sectors + s) * g_.sector_bytes;
            if (!io_write(at, &fat_[s * g_.sector_bytes], g_.sector_bytes)) return Error::io;
        }
        fat_dirty_[s] = false;
    }
    return Error::none;
}

// Keeps the text for check_all's message and returns Error::damaged.
Error Volume::damaged(const std::string& what) {
    problem_ = what;
    return Error::damaged;
}

// Bounded by the cluster count, so that a loop ends.
Error Volume::walk(uint32_t first, std::vector<uint32_t>* chain, const std::string& what) {
    chain->clear();
    if (first == 0) return Error::none;
    for (uint32_t c = first;;) {
        if (c < 2 || c > g_.clusters + 1)
            return damaged(what + ": cluster " + std::to_string(c) + " lies outside the volume");
        if (chain->size() >= g_.clusters) return damaged(what + ": its cluster chain loops");
        chain->push_back(c);
        const uint32_t next = fat_get(c);
        if (eoc(next)) return Error::none;
        if (next == 0) return damaged(what + ": its cluster chain runs into free cluster " + std::to_string(c));
        c = next;
    }
}

// Scans for free entries starting at hint_ and wrapping around. With 100 clusters and hint_ = 101
// it tries 101, then 2, 3 and so on. Each new cluster is marked as the end and linked from the old
// tail. The FAT changes stay in memory, and the return value can be below count.
uint32_t Volume::grow(std::vector<uint32_t>* chain, uint32_t count) {
    uint32_t added = 0;
    while (added < count && free_ > 0) {
        uint32_t c = 0;
        for (uint32_t k = 0; k < g_.clusters && c == 0; ++k) {
            const uint32_t n = 2 + (hint_ - 2 + k) % g_.clusters;
            if (fat_get(n) == 0) c = n;
        }
        // free_ claimed free clusters that the scan did not find, so it is set to 0.
        if (c == 0) {
            free_ = 0;
            break;
        }
        fat_set(c, g_.bits == 12 ? 0xFFF : 0xFFFF);
        if (!chain->empty()) fat_set(chain->back(), c);
        chain->push_back(c);
        --free_;
        hint_ = c + 1 > g_.clusters + 1 ? 2 : c + 1;
        ++added;
    }
    return added;
}

// Frees chain[from] and onward, and makes chain[from-1] the new end when from > 0. The vector
// itself keeps its length.
void Volume::free_chain(const std::vector<uint32_t>& chain, size_t from) {
    for (size_t i = from; i < chain.size(); ++i) {
        fat_set(chain[i], 0);
        ++free_;
    }
    if (from > 0 && from <= chain.size()) fat_set(chain[from - 1], g_.bits == 12 ? 0xFFF : 0xFFFF);
}

// Cluster 2 is the first in the data area.
uint64_t Volume::cluster_offset(uint32_t c) const { return data_at_ + uint64_t{c - 2} * g_.cluster_bytes; }

// ---- Directories ----

Error Volume::load_dir(uint32_t cluster, Dir* d, const std::string& what) {
    d->cluster = cluster;
    d->chain.clear();
    d->data.clear();
    if (cluster == 0) {
        d->data.resize(size_t{g_.root_entries} * 32);
        return io_read(root_at_, d->data.data(), d->data.size()) ? Error::none : Error::io;
    }
    if (const Error e = walk(cluster, &d->chain, what); e != Error::none) return e;
    // kMaxDirEntries slots of 32 bytes make a 2 MiB limit.
    if (uint64_t{d->chain.size()} * g_.cluster_bytes > uint64_t{kMaxDirEntries} * 32)
        return damaged(what + ": a directory longer than DOS allows");
    d->data.resize(d->chain.size() * g_.cluster_bytes);
    for (size_t i = 0; i < d->chain.size(); ++i)
        if (!io_read(cluster_offset(d->chain[i]), &d->data[i * g_.cluster_bytes], g_.cluster_bytes)) return Error::io;
    return Error::none;
}

// The image offset of slot i, which also serves as the key of an open file's node. With 2048-byte
// clusters, slot 70 is at byte 2240, so chain[1] + 192.
uint64_t Volume::slot_offset(const Dir& d, uint32_t i) const {
    if (d.cluster == 0) return root_at_ + uint64_t{i} * 32;
    const uint64_t at = uint64_t{i} * 32;
    return cluster_offset(d.chain[at / g_.cluster_bytes]) + at % g_.cluster_bytes;
}

// Updates the buffer and the image together. memmove allows raw to overlap the slot.
Error Volume::store_slot(Dir* d, uint32_t i, const uint8_t* raw) {
    std::memmove(d->slot(i), raw, 32);
    return io_write(slot_offset(*d, i), raw, 32) ? Error::none : Error::io;
}

// A free slot, growing a subdirectory by a zeroed cluster when it has none.
Error Volume::free_slot(Dir* d, uint32_t* index) {
    for (uint32_t i = 0; i < d->count(); ++i) {
        if (d->slot(i)[0] == kDeleted) {
            *index = i;
            return Error::none;
        }
        if (d->slot(i)[0] == 0) {
            // The end mark moves down one, or whatever lies behind it would
            // suddenly count as entries.
            static const uint8_t kEnd[32] = {};
            // If slot i+1 still holds bytes, zeroing it keeps an end mark right after the new
            // entry.
            if (i + 1 < d->count() && d->slot(i + 1)[0] != 0 && store_slot(d, i + 1, kEnd) != Error::none)
                return Error::io;
            *index = i;
            return Error::none;
        }
    }
    // The root's size is fixed, and a subdirectory may not pass kMaxDirEntries.
    if (d->cluster == 0 || d->count() + g_.cluster_bytes / 32 > kMaxDirEntries) return Error::dir_full;
    if (grow(&d->chain, 1) == 0) return Error::disk_full;
    const std::vector<uint8_t> zeros(g_.cluster_bytes, 0);
    // A zeroed cluster makes every new slot an end mark, and the first of them is returned. The
    // FAT link is only in memory until it is synced.
    if (!io_write(cluster_offset(d->chain.back()), zeros.data(), zeros.size())) return Error::io;
    *index = d->count();
    d->data.resize(d->data.size() + g_.cluster_bytes, 0);
    return Error::none;
}

// Marks slot i deleted together with the long-name parts in front of it
// (only those: a name's parts carry the checksum of its short name).
Error Volume::delete_slot(Dir* d, uint32_t i) {
    uint8_t raw[32];
    std::memcpy(raw, d->slot(i), 32);
    const uint8_t sum = lfn_checksum(raw);
    raw[0] = kDeleted;
    if (store_slot(d, i, raw) != Error::none) return Error::io;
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

// Matches the name as given or its dos_name form, using same_name, against live entries up to the
// end mark.
std::optional<uint32_t> Volume::match(const Dir& d, const std::string& name) const {
    const std::optional<std::string> form = dos_name(name);
    for (uint32_t i = 0; i < d.count(); ++i) {
        const uint8_t* raw = d.slot(i);
        if (raw[0] == 0) break;
        if (skipped(raw) || dot_entry(raw)) continue;
        const std::string n = entry_name(raw);
        if (same_name(n, name) || (form && same_name(n, *form))) return i;
    }
    return std::nullopt;
}

// Resolves from the root. On return, parent is the directory holding the last name, and index and
// exists say whether that name was found. For "\DOCS\NEW.TXT" with DOCS present, parent is DOCS,
// exists is false and name is the DOS form of "NEW.TXT".
Volume::Found Volume::find(const std::string& path) {
    Found f;
    f.names = split(path);
    f.error = load_dir(0, &f.parent, "\\");
    if (f.error != Error::none) return f;
    if (f.names.empty()) {
        f.root = f.exists = true;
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
            // An invalid DOS name leaves name empty, and make_entry and mkdir then return
            // path_not_found.
            f.name = dos_name(f.names[i]).value_or("");
            if (!f.name.empty()) f.names[i] = f.name;
            return f;
        }
        const uint8_t* raw = f.parent.slot(*index);
        // Names are replaced with their stored spelling, so paths built from them match the disk.
        f.names[i] = entry_name(raw);
        where += "\\" + f.names[i];
        if (last) {
            f.exists = true;
            f.index = *index;
            f.name = f.names[i];
            return f;
        }
        if (!(raw[kAttr] & attr::kDirectory)) {
            f.error = Error::path_not_found;
            return f;
        }
        const uint32_t cluster = le16(raw + kCluster);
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

// The new entry has size 0, the current time and the given first cluster (0 for an empty file).
Error Volume::make_entry(const Found& f, uint8_t attrs, uint32_t cluster, Dir* parent, uint32_t* index) {
    if (f.name.empty()) return Error::path_not_found;
    if (const Error e = free_slot(parent, index); e != Error::none) return e;
    uint8_t raw[32] = {};
    set_name(raw, f.name);
    raw[kAttr] = attrs;
    stamp_now(raw);
    put16(raw + kCluster, cluster);
    return store_slot(parent, *index, raw);
}

// The root is reported as a directory with an otherwise empty entry. For a missing last name,
// name_ok says whether it could be created.
Volume::Lookup Volume::lookup(const std::string& path) {
    Found f = find(path);
    Lookup l;
    l.error = f.error;
    l.exists = f.exists;
    l.names = f.names;
    if (f.error != Error::none) return l;
    if (f.root) {
        l.entry.attr = attr::kDirectory;
    } else if (f.exists) {
        l.entry = to_entry(f.parent.slot(f.index));
    } else {
        l.name_ok = !f.name.empty();
    }
    return l;
}

// Lists live entries and leaves out deleted slots, long-name parts, volume labels and the dot
// entries.
Error Volume::list(const std::string& dir, std::vector<Entry>* out) {
    out->clear();
    Found f = find(dir);
    if (f.error != Error::none) return f.error;
    if (!f.exists) return Error::path_not_found;
    Dir d;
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

// ---- Files ----

Volume::OpenHandle* Volume::handle(Handle h) {
    if (h < 0 || static_cast<size_t>(h) >= handles_.size() || !handles_[static_cast<size_t>(h)]) return nullptr;
    return &*handles_[static_cast<size_t>(h)];
}

// After a failed write, every later change reports io.
Error Volume::guard_write() {
    if (!writable_) return Error::write_protected;
    return broken_ ? Error::io : Error::none;
}

// Syncs the FAT even when e is an error, so clusters changed before the failure reach the image. e
// has priority over a sync error.
Error Volume::finish(Error e) {
    const Error synced = sync_fat();
    return e != Error::none ? e : synced;
}

// One Node per directory slot is shared by all handles on it, and its chain is walked and checked
// only on the first open. The handle number is the lowest free slot, so numbers are reused after
// close. The position starts at 0.
Error Volume::open_node(const Found& f, bool read, bool write, Handle* h) {
    const uint64_t key = slot_offset(f.parent, f.index);
    auto it = nodes_.find(key);
    if (it == nodes_.end()) {
        Node n;
        std::memcpy(n.raw, f.parent.slot(f.index), 32);
        const std::string what = join_dos_path(f.names);
        if (const Error e = walk(le16(n.raw + kCluster), &n.chain, what); e != Error::none) return e;
        if (uint64_t{n.chain.size()} * g_.cluster_bytes < le32(n.raw + kSize))
            return damaged(what + ": its size is more than its clusters hold");
        it = nodes_.emplace(key, std::move(n)).first;
    }
    ++it->second.refs;
    size_t slot = 0;
    while (slot < handles_.size() && handles_[slot]) ++slot;
    if (slot == handles_.size()) handles_.emplace_back();
    handles_[slot] = OpenHandle{key, 0, read, write};
    *h = static_cast<Handle>(slot);
    return Error::none;
}

// The key is the slot's image offset, so the node's 32 bytes go straight to the entry. Dir buffers
// loaded earlier are not updated, while find reads the entry again.
Error Volume::store_node(uint64_t key) {
    return io_write(key, nodes_.at(key).raw, 32) ? Error::none : Error::io;
}

Error Volume::open_file(const std::string& path, bool write, Handle* h) {
    if (write && !writable_) return Error::write_protected;
    const Found f = find(path);
    if (f.error != Error::none) return f.error;
    if (!f.exists) return Error::not_found;
    if (f.root) return Error::access_denied;
    const uint8_t a = f.parent.slot(f.index)[kAttr];
    if ((a & attr::kDirectory) || (write && (a & attr::kReadOnly))) return Error::access_denied;
    return open_node(f, true, write, h);
}

// An existing file is emptied: the handle starts at position 0, so truncate frees every cluster. A
// new entry has no clusters, and finish syncs the FAT after free_slot may have grown the
// directory.
Error Volume::create(const std::string& path, bool exclusive, Handle* h) {
    if (const Error e = guard_write(); e != Error::none) return e;
    Found f = find(path);
    if (f.error != Error::none) return f.error;
    if (f.root) return Error::access_denied;
    if (f.exists) {
        if (exclusive) return Error::exists;
        const uint8_t a = f.parent.slot(f.index)[kAttr];
        if (a & (attr::kDirectory | attr::kReadOnly)) return Error::access_denied;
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
    return finish(open_node(f, true, true, h));
}

// Reads are clamped to the size. With 512-byte clusters, pos 500 and n 100, it reads 12 bytes from
// chain[0]+500 and then 88 from chain[1]. A position at or past the end returns 0 bytes.
Error Volume::read(Handle h, uint8_t* buf, uint32_t n, uint32_t* got) {
    *got = 0;
    OpenHandle* oh = handle(h);
    if (!oh) return Error::bad_handle;
    if (!oh->read) return Error::access_denied;
    const Node& nd = nodes_.at(oh->node);
    const uint32_t size = le32(nd.raw + kSize);
    if (oh->pos >= size) return Error::none;
    n = std::min(n, size - oh->pos);
    const uint32_t cs = g_.cluster_bytes;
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
    if (count == 0) return Error::none;
    const uint64_t cs = g_.cluster_bytes;
    const uint64_t wanted = std::min<uint64_t>(uint64_t{pos} + count, UINT32_MAX);
    const uint64_t need = (wanted + cs - 1) / cs;
    if (need > nd.chain.size()) {
        const bool had = !nd.chain.empty();
        grow(&nd.chain, static_cast<uint32_t>(need - nd.chain.size()));
        // A file that had no clusters records its first one in the entry.
        if (!had && !nd.chain.empty()) put16(nd.raw + kCluster, nd.chain[0]);
    }
    const uint64_t end = std::min<uint64_t>(wanted, nd.chain.size() * cs);
    static const std::vector<uint8_t> zeros(kMaxClusterBytes, 0);
    for (uint64_t p = pos; p < end;) {
        const uint64_t within = p % cs, len = std::min(cs - within, end - p);
        const uint8_t* src = data ? data + (p - pos) : zeros.data();
        if (!io_write(cluster_offset(nd.chain[p / cs]) + within, src, len)) return Error::io;
        p += len;
        *put = static_cast<uint32_t>(p - pos);
    }
    return end < uint64_t{pos} + count ? Error::disk_full : Error::none;
}

// A position past the end first fills the gap with zeros. The size, archive bit and time are then
// stored even after a partial write.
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
    if (oh->pos > size) {
        uint32_t filled = 0;
        e = put_bytes(nd, size, nullptr, oh->pos - size, &filled);
        size += filled;
    }
    if (e == Error::none) {
        e = put_bytes(nd, oh->pos, buf, n, put);
        size = std::max(size, oh->pos + *put);
        oh->pos += *put;
    }
    put32(nd.raw + kSize, size);
    nd.raw[kAttr] |= attr::kArchive;
    stamp_now(nd.raw);
    const Error stored = store_node(oh->node);
    return finish(e != Error::none ? e : stored);
}

// Any position is accepted. Reading there returns nothing, and writing or truncating there fills
// with zeros.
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

// Makes the size equal the position. Beyond the end it fills with zeros. Otherwise it keeps
// ceil(pos / cluster) clusters: pos 1000 with 512-byte clusters keeps 2.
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
        put32(nd.raw + kSize, size + filled);
    } else {
        const size_t keep = (uint64_t{oh->pos} + g_.cluster_bytes - 1) / g_.cluster_bytes;
        if (keep < nd.chain.size()) {
            free_chain(nd.chain, keep);
            nd.chain.resize(keep);
        }
        // An empty file has no first cluster.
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

// The FAT is unchanged, so the entry is stored without finish.
Error Volume::set_time(Handle h, uint16_t date, uint16_t time) {
    OpenHandle* oh = handle(h);
    if (!oh) return Error::bad_handle;
    if (const Error e = guard_write(); e != Error::none) return e;
    Node& nd = nodes_.at(oh->node);
    put16(nd.raw + kDate, date);
    put16(nd.raw + kTime, time);
    return store_node(oh->node);
}

// Writes the entry, the open node's copy (which would otherwise overwrite it at the next
// store_node) and, for a directory, its "." and ".." entries.
Error Volume::set_entry_time(const std::string& path, uint16_t date, uint16_t time) {
    if (const Error e = guard_write(); e != Error::none) return e;
    Found f = find(path);
    if (f.error != Error::none) return f.error;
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

// The node is removed when its last handle closes, and the handle number becomes free.
Error Volume::close_file(Handle h) {
    OpenHandle* oh = handle(h);
    if (!oh) return Error::bad_handle;
    const auto it = nodes_.find(oh->node);
    if (it != nodes_.end() && --it->second.refs == 0) nodes_.erase(it);
    handles_[static_cast<size_t>(h)].reset();
    return writable_ ? sync_fat() : Error::none;
}

// Both name the same file when they resolve to the same slot offset.
bool Volume::same_file(Handle h, const std::string& path) {
    OpenHandle* oh = handle(h);
    if (!oh) return false;
    const Found f = find(path);
    return f.error == Error::none && f.exists && !f.root && slot_offset(f.parent, f.index) == oh->node;
}

// ---- Names in directories ----

Error Volume::remove(const std::string& path) {
    if (const Error e = guard_write(); e != Error::none) return e;
    Found f = find(path);
    if (f.error != Error::none) return f.error;
    if (!f.exists) return Error::not_found;
    if (f.root) return Error::access_denied;
    const uint8_t* raw = f.parent.slot(f.index);
    if (raw[kAttr] & (attr::kDirectory | attr::kReadOnly)) return Error::access_denied;
    // Its clusters would be handed out again while a handle still writes them.
    if (nodes_.count(slot_offset(f.parent, f.index))) return Error::access_denied;
    std::vector<uint32_t> chain;
    if (const Error e = walk(le16(raw + kCluster), &chain, join_dos_path(f.names)); e != Error::none) return e;
    // The clusters are freed in the FAT first, then the slot and its long-name parts are deleted,
    // and finish syncs.
    free_chain(chain, 0);
    return finish(delete_slot(&f.parent, f.index));
}

// The new cluster holds "." pointing to itself and ".." to the parent's cluster (0 for the root).
// If the entry cannot be made, the cluster is freed again.
Error Volume::mkdir(const std::string& path) {
    if (const Error e = guard_write(); e != Error::none) return e;
    Found f = find(path);
    if (f.error != Error::none) return f.error;
    if (f.exists) return Error::access_denied;
    if (f.name.empty()) return Error::path_not_found;
    std::vector<uint32_t> chain;
    if (grow(&chain, 1) == 0) return Error::disk_full;
    std::vector<uint8_t> cluster(g_.cluster_bytes, 0);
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
    const Error e = make_entry(f, attr::kDirectory, chain[0], &f.parent, &index);
    if (e != Error::none) free_chain(chain, 0);
    return finish(e);
}

// A directory counts as empty when only dot entries, deleted slots, long-name parts or labels come
// before its end mark.
Error Volume::rmdir(const std::string& path) {
    if (const Error e = guard_write(); e != Error::none) return e;
    Found f = find(path);
    if (f.error != Error::none) return f.error;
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

// Three cases: an existing target file takes the source's clusters, a name in the same directory
// is rewritten in place, or a file moves to another directory. An open node is then moved to the
// new slot's key.
Error Volume::rename(const std::string& from, const std::string& to) {
    if (const Error e = guard_write(); e != Error::none) return e;
    Found a = find(from);
    if (a.error != Error::none) return a.error;
    if (!a.exists) return Error::not_found;
    Found b = find(to);
    if (b.error != Error::none) return b.error;
    if (a.root || b.root) return Error::access_denied;
    uint8_t raw[32];
    std::memcpy(raw, a.parent.slot(a.index), 32);
    const bool dir = (raw[kAttr] & attr::kDirectory) != 0;
    const uint64_t key_a = slot_offset(a.parent, a.index);
    uint64_t key_b = 0;
    Error e = Error::none;
    if (b.exists) {
        key_b = slot_offset(b.parent, b.index);
        // Both paths name the same slot, for instance spelled in another case.
        if (key_b == key_a) return Error::none;
        const uint8_t* target = b.parent.slot(b.index);
        if (dir || (target[kAttr] & attr::kDirectory) || nodes_.count(key_b)) return Error::access_denied;
        std::vector<uint32_t> old;
        if (const Error w = walk(le16(target + kCluster), &old, join_dos_path(b.names)); w != Error::none) return w;
        // The target's entry takes the source's clusters, keeping its name.
        std::memcpy(raw, target, 11);
        e = store_slot(&b.parent, b.index, raw);
        if (e == Error::none) free_chain(old, 0);
        if (e == Error::none) e = delete_slot(&a.parent, a.index);
    } else {
        if (b.name.empty()) return Error::path_not_found;
        set_name(raw, b.name);
        // Deleting and then rewriting the same index removes the long-name parts but keeps the
        // slot, so the key stays the same.
        if (a.parent.cluster == b.parent.cluster) {
            // The long name no longer fits the short one: it goes.
            e = delete_slot(&a.parent, a.index);
            if (e == Error::none) e = store_slot(&a.parent, a.index, raw);
            key_b = key_a;
        } else {
            // DOS moves files only: a directory's ".." would point at its old parent.
            if (dir) return Error::access_denied;
            uint32_t index = 0;
            e = free_slot(&b.parent, &index);
            if (e == Error::none) e = store_slot(&b.parent, index, raw);
            if (e == Error::none) e = delete_slot(&a.parent, a.index);
            key_b = e == Error::none ? slot_offset(b.parent, index) : 0;
        }
    }
    // Handles on the source follow it to the new slot and see its new 32 bytes.
    if (e == Error::none) {
        const auto it = nodes_.find(key_a);
        if (it != nodes_.end()) {
            Node moved = std::move(it->second);
            nodes_.erase(it);
            std::memcpy(moved.raw, raw, 32);
            for (auto& h : handles_)
                if (h && h->node == key_a) h->node = key_b;
            nodes_.emplace(key_b, std::move(moved));
        }
    }
    return finish(e);
}

}  // namespace platform::fat
