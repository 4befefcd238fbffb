// The rollback journal of a disk image.
//
// Format (little-endian):
//   header, 64 bytes: "DDJRNL2\n", u32 unit (512), u32 salt, u64 image size,
//                     u64 inode, i64 creation time (ns, 0: unknown),
//                     u64 anchor offset, u32 anchor CRC,
//                     u32 CRC-32 of the 60 bytes before
//   then records and notes, in the order written:
//   record, 532 bytes: u64 offset, u32 length (512), 512 old bytes,
//                     u32 CRC-32 of the new bytes written over them,
//                     u32 CRC-32 of the salt and the 528 bytes before
//   note, 20 bytes:   u64 offset, u32 length (0), u32 CRC-32 of newer bytes
//                     written over a unit recorded before, u32 CRC-32 of
//                     the salt and the 16 bytes before
// The salt is new for every journal, so a record left in the file's blocks
// by an earlier journal never passes for one of this run.
//
// When a run writes it, and why that order leaves the old image or the new
// one whenever the run stops: image_store.cpp.
//
// Why a journal never rolls back another image: the image a journal meets
// may not be the one it was made for (another image moved or copied to
// its name, or written by a program that ignores journals). It is rolled
// back only when the file has the size, inode and creation time the header
// gives, its boot sector (the anchor, which no run writes) has the CRC the
// header gives, and every journaled sector holds either its old bytes or
// bytes of a CRC the run wrote there. Otherwise nothing is written and the
// journal stays, for the user to decide. A sector that holds neither may
// also be one a power failure tore; the two cannot be told apart, so that
// too is refused, with the reason.
#include "platform/fat/journal.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <cerrno>
#include <csignal>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <map>

#include "platform/fat/fat_internal.h"

namespace platform::fat::journal {
namespace {

constexpr char kMagic[8] = {'D', 'D', 'J', 'R', 'N', 'L', '2', '\n'};
constexpr char kEarlierMagic[8] = {'D', 'D', 'J', 'R', 'N', 'L', '1', '\n'};
constexpr size_t kHeaderCrcAt = kHeaderBytes - 4;
constexpr size_t kEntryHead = 8 + 4;  // offset and length, before either body

void put64(uint8_t* p, uint64_t v) {
    put32(p, static_cast<uint32_t>(v));
    put32(p + 4, static_cast<uint32_t>(v >> 32));
}
uint64_t le64(const uint8_t* p) { return uint64_t{le32(p)} | uint64_t{le32(p + 4)} << 32; }

uint32_t salted_crc(uint32_t salt, const uint8_t* p, size_t n) {
    uint8_t s[4];
    put32(s, salt);
    return crc32(crc32(0, s, 4), p, n);
}

// The fault hook: the count of host writes and syncs so far, and the one to fail.
struct Fault {
    long at = 0;  // 0: none
    bool kill = false;
    long count = 0;
};
Fault& fault() {
    static Fault f = [] {
        Fault r;
        if (const char* s = std::getenv("DRIVERDISK_TEST_IMAGE_FAULT")) {
            char* end = nullptr;
            r.at = std::strtol(s, &end, 10);
            r.kill = end && std::strcmp(end, ":kill") == 0;
        }
        return r;
    }();
    return f;
}
bool fault_now() {
    Fault& f = fault();
    if (f.at <= 0 || ++f.count != f.at) return false;
    if (f.kill) ::_exit(86);
    errno = EIO;
    return true;
}

bool parse_header(const uint8_t* p, Header* h) {
    if (std::memcmp(p, kMagic, 8) != 0 || le32(p + 8) != kUnit || le32(p + kHeaderCrcAt) != crc32(0, p, kHeaderCrcAt))
        return false;
    h->salt = le32(p + 12);
    h->image_size = le64(p + 16);
    h->inode = le64(p + 24);
    h->birth_ns = static_cast<int64_t>(le64(p + 32));
    h->anchor_at = le64(p + 40);
    h->anchor_crc = le32(p + 48);
    return true;
}

// A journal whose header never got written whole (a run stopped before its
// first sync): empty, the start of the header, or zeros throughout (blocks
// a file system gave the file before its data reached them). Only those
// are removed; anything else is some other file.
bool torn(uint64_t jsize, const ReadFn& journal, const uint8_t* head, size_t hn) {
    if (jsize < kHeaderBytes && std::memcmp(head, kMagic, std::min<size_t>(hn, 8)) == 0) return true;
    std::vector<uint8_t> chunk(64 * 1024);
    for (uint64_t at = 0; at < jsize; at += chunk.size()) {
        const size_t n = static_cast<size_t>(std::min<uint64_t>(chunk.size(), jsize - at));
        if (!journal(at, chunk.data(), n) || std::any_of(chunk.begin(), chunk.begin() + n, [](uint8_t b) { return b; }))
            return false;
    }
    return true;
}

// A journaled unit: where its old bytes are, their CRC, and the CRCs of every version the run wrote.
struct Unit {
    uint64_t old_pos = 0;
    uint32_t old_crc = 0;
    std::vector<uint32_t> written;
};

// The records and notes before the first torn, foreign or out-of-range
// entry: the rest is the tail of a write that never completed, so nothing
// was written to the image under it. Memory: one record at a time.
std::map<uint64_t, Unit> read_entries(uint64_t jsize, const ReadFn& journal, const Header& h) {
    std::map<uint64_t, Unit> units;
    std::array<uint8_t, kRecordBytes> e{};
    for (uint64_t pos = kHeaderBytes; jsize - pos >= kNoteBytes;) {
        if (!journal(pos, e.data(), kEntryHead)) break;
        const uint64_t at = le64(e.data());
        const uint32_t len = le32(e.data() + 8);
        const size_t size = len == kUnit ? kRecordBytes : len == 0 ? kNoteBytes : 0;
        if (size == 0 || jsize - pos < size || !journal(pos + kEntryHead, e.data() + kEntryHead, size - kEntryHead))
            break;
        if (le32(e.data() + size - 4) != salted_crc(h.salt, e.data(), size - 4)) break;
        if (at % kUnit != 0 || at > h.image_size || h.image_size - at < kUnit || at == h.anchor_at) break;
        const auto it = units.find(at);
        const uint32_t written = le32(e.data() + size - 8);
        if (len == kUnit) {
            if (it != units.end()) break;  // a unit is recorded once per journal
            units[at] = {pos + kEntryHead, crc32(0, e.data() + kEntryHead, kUnit), {written}};
        } else {
            if (it == units.end()) break;  // a note follows its unit's record
            it->second.written.push_back(written);
        }
        pos += size;
    }
    return units;
}

// The file's creation time where the file system keeps one, else 0.
int64_t birth_of(int fd) {
    struct statx sx {};
    if (::statx(fd, "", AT_EMPTY_PATH, STATX_BTIME, &sx) != 0 || !(sx.stx_mask & STATX_BTIME)) return 0;
    return int64_t{sx.stx_btime.tv_sec} * 1000000000 + sx.stx_btime.tv_nsec;
}

std::string units_text(size_t n) { return std::to_string(n) + (n == 1 ? " sector" : " sectors"); }

}  // namespace

uint32_t crc32(uint32_t crc, const uint8_t* p, size_t n) {
    static const std::array<uint32_t, 256> table = [] {
        std::array<uint32_t, 256> t{};
        for (uint32_t i = 0; i < 256; ++i) {
            uint32_t c = i;
            for (int k = 0; k < 8; ++k) c = c & 1 ? 0xEDB88320u ^ (c >> 1) : c >> 1;
            t[i] = c;
        }
        return t;
    }();
    crc = ~crc;
    for (size_t i = 0; i < n; ++i) crc = table[(crc ^ p[i]) & 0xFF] ^ (crc >> 8);
    return ~crc;
}

bool identify(int fd, uint64_t anchor_at, Header* h, std::string* err) {
    struct stat st {};
    uint8_t unit[kUnit];
    if (::fstat(fd, &st) != 0 || !read_at(fd, anchor_at, unit, kUnit)) {
        *err = std::strerror(errno);
        return false;
    }
    h->image_size = static_cast<uint64_t>(st.st_size);
    h->inode = st.st_ino;
    h->birth_ns = birth_of(fd);
    h->anchor_at = anchor_at;
    h->anchor_crc = crc32(0, unit, kUnit);
    return true;
}

std::string path_for(const std::string& image) { return image + "-journal"; }

std::vector<uint8_t> header_bytes(const Header& h) {
    std::vector<uint8_t> b(kHeaderBytes, 0);
    std::memcpy(b.data(), kMagic, 8);
    put32(&b[8], kUnit);
    put32(&b[12], h.salt);
    put64(&b[16], h.image_size);
    put64(&b[24], h.inode);
    put64(&b[32], static_cast<uint64_t>(h.birth_ns));
    put64(&b[40], h.anchor_at);
    put32(&b[48], h.anchor_crc);
    put32(&b[kHeaderCrcAt], crc32(0, b.data(), kHeaderCrcAt));
    return b;
}

void append_record(std::vector<uint8_t>* out, uint32_t salt, uint64_t at, const uint8_t* old, uint32_t new_crc) {
    const size_t start = out->size();
    out->resize(start + kRecordBytes);
    uint8_t* rec = out->data() + start;
    put64(rec, at);
    put32(rec + 8, kUnit);
    std::memcpy(rec + kEntryHead, old, kUnit);
    put32(rec + kRecordBytes - 8, new_crc);
    put32(rec + kRecordBytes - 4, salted_crc(salt, rec, kRecordBytes - 4));
}

void append_note(std::vector<uint8_t>* out, uint32_t salt, uint64_t at, uint32_t new_crc) {
    const size_t start = out->size();
    out->resize(start + kNoteBytes);
    uint8_t* note = out->data() + start;
    put64(note, at);
    put32(note + 8, 0);
    put32(note + kNoteBytes - 8, new_crc);
    put32(note + kNoteBytes - 4, salted_crc(salt, note, kNoteBytes - 4));
}

uint64_t max_bytes(uint64_t image_size) { return kHeaderBytes + 2 * ((image_size + kUnit - 1) / kUnit) * kRecordBytes; }

bool roll_back(uint64_t jsize, const ReadFn& journal, uint64_t image_size, uint64_t inode, int64_t birth_ns,
               const ReadFn& read, const std::function<bool(uint64_t at, const uint8_t* p)>& write, Mode mode,
               const std::string& name, Outcome* out, std::string* err) {
    *out = {};
    const std::string move_away = "; it was left alone (move it away to use the image)";
    const auto refuse = [&](const std::string& why) {
        *err = name + " " + why;
        return false;
    };
    if (jsize > max_bytes(image_size))
        return refuse("is larger than any journal of this image (" + std::to_string(jsize) + " bytes)" + move_away);
    uint8_t head[kHeaderBytes] = {};
    const size_t hn = static_cast<size_t>(std::min<uint64_t>(jsize, kHeaderBytes));
    if (hn > 0 && !journal(0, head, hn)) return refuse(std::string("cannot be read: ") + std::strerror(errno));
    Header h;
    if (hn < kHeaderBytes || !parse_header(head, &h)) {
        if (torn(jsize, journal, head, hn)) return true;  // nothing reached the image under it
        if (hn >= 8 && std::memcmp(head, kEarlierMagic, 8) == 0)
            return refuse("was left by an earlier version of these programs; roll it back with that version" +
                          move_away);
        return refuse("is not a journal of these programs" + move_away);
    }
    const std::string both = "; both were left alone (move the journal away if the image was replaced on purpose)";
    // This run's own journal is on the very file it was made for, whatever
    // another program did to it since (a new label in the boot sector).
    const bool hot = mode == Mode::hot;
    if (hot && h.image_size != image_size)
        return refuse("was made for an image of " + std::to_string(h.image_size) + " bytes, not " +
                      std::to_string(image_size) + both);
    if (hot && ((inode != 0 && h.inode != inode) || (birth_ns != 0 && h.birth_ns != 0 && h.birth_ns != birth_ns)))
        return refuse("was made for another file: the image was replaced since the run that left it" + both);
    uint8_t unit[kUnit];
    if (hot && !read(h.anchor_at, unit, kUnit))
        return refuse(std::string("cannot read the image: ") + std::strerror(errno));
    if (hot && crc32(0, unit, kUnit) != h.anchor_crc)
        return refuse("was made for another image: its boot sector is not the one the journal knows" + both);

    const std::map<uint64_t, Unit> units = read_entries(jsize, journal, h);
    std::vector<const std::pair<const uint64_t, Unit>*> back;
    size_t neither = 0;
    uint64_t first_neither = 0;
    for (const auto& entry : units) {
        if (!read(entry.first, unit, kUnit))
            return refuse(std::string("cannot read the image: ") + std::strerror(errno));
        const uint32_t now = crc32(0, unit, kUnit);
        if (now == entry.second.old_crc) continue;
        const auto& w = entry.second.written;
        if (std::find(w.begin(), w.end(), now) != w.end()) {
            back.push_back(&entry);
        } else if (neither++ == 0) {
            first_neither = entry.first;
        }
    }
    if (neither > 0 && mode == Mode::hot)
        return refuse("does not fit the image: " + units_text(neither) + " (the first at byte " +
                      std::to_string(first_neither) +
                      ") hold neither the bytes it saved nor any the run wrote; the image was changed since, "
                      "or a write was torn" +
                      both);
    out->theirs = neither;
    for (const auto* entry : back) {
        if (!journal(entry->second.old_pos, unit, kUnit) || crc32(0, unit, kUnit) != entry->second.old_crc)
            return refuse("cannot be read again: " + std::string(std::strerror(errno)));
        if (!write(entry->first, unit)) {
            *err = std::string("cannot roll back an unfinished change: ") + std::strerror(errno);
            return false;
        }
        ++out->restored;
    }
    return true;
}

bool roll_back_bytes(const uint8_t* journal, size_t n, std::vector<uint8_t>* image, Mode mode) {
    const auto in = [](const uint8_t* base, size_t size) {
        return [base, size](uint64_t at, void* p, size_t k) {
            if (at > size || size - at < k) return false;
            std::memcpy(p, base + at, k);
            return true;
        };
    };
    const auto write = [image](uint64_t at, const uint8_t* p) {
        std::memcpy(image->data() + at, p, kUnit);
        return true;
    };
    Outcome out;
    std::string err;
    return roll_back(n, in(journal, n), image->size(), 0, 0, in(image->data(), image->size()), write, mode, "journal",
                     &out, &err);
}

bool host_write(int fd, uint64_t at, const void* p, size_t n) {
    if (fault_now()) return false;
    return write_at(fd, at, p, n);
}

bool host_sync(int fd) {
    if (fault_now()) return false;
    return ::fsync(fd) == 0;
}

void pause_point() {
    static const long at = [] {
        const char* s = std::getenv("DRIVERDISK_TEST_IMAGE_PAUSE");
        return s ? std::strtol(s, nullptr, 10) : 0;
    }();
    static long count = 0;
    if (at > 0 && ++count == at) ::raise(SIGSTOP);
}

std::optional<size_t> spill_override() {
    const char* s = std::getenv("DRIVERDISK_TEST_IMAGE_SPILL");
    if (!s || !*s) return std::nullopt;
    return static_cast<size_t>(std::strtoull(s, nullptr, 10));
}

bool sync_folder(const std::string& path) {
    const std::filesystem::path folder = std::filesystem::path(path).parent_path();
    const int d = ::open(folder.empty() ? "." : folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (d < 0) return false;
    // Some file systems cannot sync a folder at all; they are no failure here.
    const bool ok = host_sync(d) || errno == EINVAL || errno == ENOTSUP || errno == EROFS;
    ::close(d);
    return ok;
}

bool roll_back_file(int image_fd, const std::string& image, const std::string& shown, Mode mode, Outcome* out,
                    std::string* err) {
    *out = {};
    const std::string jpath = path_for(image);
    const int j = ::open(jpath.c_str(), O_RDONLY | O_CLOEXEC | O_NOFOLLOW | O_NONBLOCK);
    if (j < 0) {
        if (errno == ENOENT) return true;
        *err = shown + ": " +
               (errno == ELOOP ? "a link, not a journal of these programs; it was left alone" : std::strerror(errno));
        return false;
    }
    struct stat st {
    }, ist{};
    if (::fstat(j, &st) != 0 || !S_ISREG(st.st_mode)) {
        ::close(j);
        *err = shown + ": not a journal of these programs; it was left alone (move it away to use the image)";
        return false;
    }
    if (::fstat(image_fd, &ist) != 0) {
        ::close(j);
        *err = image + ": " + std::strerror(errno);
        return false;
    }
    bool wrote = false;
    const bool ok = roll_back(
        static_cast<uint64_t>(st.st_size), [j](uint64_t at, void* p, size_t n) { return read_at(j, at, p, n); },
        static_cast<uint64_t>(ist.st_size), ist.st_ino, birth_of(image_fd),
        [image_fd](uint64_t at, void* p, size_t n) { return read_at(image_fd, at, p, n); },
        [&](uint64_t at, const uint8_t* p) {
            wrote = true;
            return host_write(image_fd, at, p, kUnit);
        },
        mode, shown, out, err);
    ::close(j);
    if (!ok) {
        if (wrote) *err = image + ": " + *err;
        return false;
    }
    if (wrote && !host_sync(image_fd)) {
        *err = image + ": cannot roll back an unfinished change: " + std::strerror(errno);
        return false;
    }
    if (::unlink(jpath.c_str()) != 0 && errno != ENOENT) {
        *err = shown + ": cannot remove the journal: " + std::strerror(errno);
        return false;
    }
    sync_folder(image);
    return true;
}

}  // namespace platform::fat::journal
