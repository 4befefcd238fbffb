// The rollback journal of a disk image.
//
// Format (little-endian):
//   header, 32 bytes: "DDJRNL1\n", u32 unit (512), u32 reserved (0),
//                     u64 image size, u32 salt, u32 CRC-32 of the 28 bytes before
//   records, 528 bytes each: u64 offset, u32 length (512), 512 old bytes,
//                     u32 CRC-32 of the salt and the 524 bytes before
// The salt is new for every journal, so a record left in the file's blocks
// by an earlier journal never passes for one of this run.
//
// Why a run leaves the old image or the new one, whenever it stops:
// 1. While a run changes sectors they stay in memory; the image file is
//    untouched, and there is no journal yet.
// 2. Before any sector reaches the image (at commit, or when the changes
//    kept in memory grow large), the old bytes of every sector about to be
//    written for the first time are appended to IMAGE-journal, and the
//    journal is synced (and its folder, when the journal was just made).
//    Only then are the sectors written into the image. A sector already
//    journaled is not journaled again: the journal keeps its oldest bytes.
// 3. At commit the image is synced, then the journal removed (the commit
//    point) and the folder synced so that the removal lasts.
// Stopped before the journal's sync in 2, the image holds only old bytes
// (a torn journal has nothing to undo; its torn records are recognised by
// their CRC). Stopped after it, every sector of the image that may hold new
// bytes has its old bytes in a synced record, and the next opener, finding
// the journal (hot: no program holds the image's lock), writes them back,
// syncs the image and only then removes the journal. A journal that is not
// one of ours, or was made for an image of another size, is left alone with
// the image, and the image is not opened. Stopped after the
// removal in 3, the image synced before it holds the new bytes. A rollback
// that stops half-way is repeated whole by the next opener.
#include "platform/fat/journal.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <filesystem>

#include "platform/fat/fat_internal.h"

namespace platform::fat::journal {
namespace {

constexpr char kMagic[8] = {'D', 'D', 'J', 'R', 'N', 'L', '1', '\n'};

void put64(uint8_t* p, uint64_t v) {
    put32(p, static_cast<uint32_t>(v));
    put32(p + 4, static_cast<uint32_t>(v >> 32));
}
uint64_t le64(const uint8_t* p) { return uint64_t{le32(p)} | uint64_t{le32(p + 4)} << 32; }

uint32_t record_crc(uint32_t salt, const uint8_t* rec) {
    uint8_t s[4];
    put32(s, salt);
    return crc32(crc32(0, s, 4), rec, 8 + 4 + kUnit);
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

std::string path_for(const std::string& image) { return image + "-journal"; }

std::vector<uint8_t> header_bytes(const Header& h) {
    std::vector<uint8_t> b(kHeaderBytes, 0);
    std::memcpy(b.data(), kMagic, 8);
    put32(&b[8], kUnit);
    put64(&b[16], h.image_size);
    put32(&b[24], h.salt);
    put32(&b[28], crc32(0, b.data(), 28));
    return b;
}

void append_record(std::vector<uint8_t>* out, uint32_t salt, uint64_t at, const uint8_t* old) {
    const size_t start = out->size();
    out->resize(start + kRecordBytes);
    uint8_t* rec = out->data() + start;
    put64(rec, at);
    put32(rec + 8, kUnit);
    std::memcpy(rec + 12, old, kUnit);
    put32(rec + 12 + kUnit, record_crc(salt, rec));
}

bool parse(const uint8_t* data, size_t n, Header* h, std::vector<Record>* records) {
    records->clear();
    if (n < kHeaderBytes || std::memcmp(data, kMagic, 8) != 0 || le32(data + 8) != kUnit ||
        le32(data + 28) != crc32(0, data, 28))
        return false;
    h->image_size = le64(data + 16);
    h->salt = le32(data + 24);
    for (size_t pos = kHeaderBytes; n - pos >= kRecordBytes; pos += kRecordBytes) {
        const uint8_t* rec = data + pos;
        const uint64_t at = le64(rec);
        if (le32(rec + 8) != kUnit || le32(rec + 12 + kUnit) != record_crc(h->salt, rec)) break;
        if (at % kUnit != 0 || at > h->image_size || h->image_size - at < kUnit) break;
        records->push_back({at, rec + 12});
    }
    return true;
}

bool torn_header(const uint8_t* data, size_t n) {
    if (n < kHeaderBytes && std::memcmp(data, kMagic, std::min<size_t>(n, 8)) == 0) return true;
    return std::all_of(data, data + std::min(n, kHeaderBytes), [](uint8_t b) { return b == 0; });
}

bool roll_back_bytes(const uint8_t* journal, size_t n, std::vector<uint8_t>* image) {
    Header h;
    std::vector<Record> records;
    if (!parse(journal, n, &h, &records)) return torn_header(journal, n);
    if (h.image_size != image->size() && !records.empty()) return false;
    // Backwards, so that the oldest bytes of a unit saved twice win.
    for (auto it = records.rbegin(); it != records.rend(); ++it) std::memcpy(image->data() + it->at, it->old, kUnit);
    return true;
}

bool host_write(int fd, uint64_t at, const void* p, size_t n) {
    if (fault_now()) return false;
    return write_at(fd, at, p, n);
}

bool host_sync(int fd) {
    if (fault_now()) return false;
    return ::fsync(fd) == 0;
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
    const bool ok = host_sync(d);
    ::close(d);
    return ok;
}

bool roll_back_hot(int image_fd, const std::string& image, std::string* err,
                   const std::function<bool(uint64_t at)>& keep) {
    const std::string jpath = path_for(image);
    const int j = ::open(jpath.c_str(), O_RDONLY | O_CLOEXEC | O_NOFOLLOW | O_NONBLOCK);
    if (j < 0) {
        if (errno == ENOENT) return true;
        *err = jpath + ": " + std::strerror(errno);
        return false;
    }
    struct stat st {};
    std::vector<uint8_t> data;
    const bool readable = ::fstat(j, &st) == 0 && S_ISREG(st.st_mode);
    if (readable) data.resize(static_cast<size_t>(st.st_size));
    const bool got = readable && (data.empty() || read_at(j, 0, data.data(), data.size()));
    ::close(j);
    if (!got) {
        *err = jpath + ": cannot read the journal of an unfinished change";
        return false;
    }
    Header h;
    std::vector<Record> records;
    if (!parse(data.data(), data.size(), &h, &records) && !torn_header(data.data(), data.size())) {
        *err = jpath + " is not a journal of these programs; it was left alone (move it away to use the image)";
        return false;
    }
    if (!records.empty()) {
        struct stat ist {};
        if (::fstat(image_fd, &ist) != 0) {
            *err = image + ": " + std::strerror(errno);
            return false;
        }
        // A run never changes the image's size: a journal that gives
        // another belongs to some other image, and neither is touched.
        if (static_cast<uint64_t>(ist.st_size) != h.image_size) {
            *err = jpath + " was made for an image of " + std::to_string(h.image_size) + " bytes, not " +
                   std::to_string(ist.st_size) + "; both were left alone";
            return false;
        }
        uint8_t now[kUnit];
        for (auto it = records.rbegin(); it != records.rend(); ++it) {
            if (keep && keep(it->at)) continue;
            // A unit that never got its new bytes is left alone (and a
            // file size limit cannot stop the rollback there).
            if (read_at(image_fd, it->at, now, kUnit) && std::memcmp(now, it->old, kUnit) == 0) continue;
            if (!host_write(image_fd, it->at, it->old, kUnit)) {
                *err = image + ": cannot roll back an unfinished change: " + std::strerror(errno);
                return false;
            }
        }
        if (!host_sync(image_fd)) {
            *err = image + ": cannot roll back an unfinished change: " + std::strerror(errno);
            return false;
        }
    }
    if (::unlink(jpath.c_str()) != 0 && errno != ENOENT) {
        *err = jpath + ": cannot remove the journal: " + std::strerror(errno);
        return false;
    }
    sync_folder(image);
    return true;
}

}  // namespace platform::fat::journal
