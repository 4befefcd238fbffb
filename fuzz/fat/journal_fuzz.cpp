// The rollback journal as the next opener reads it: whatever lies in
// IMAGE-journal, rolling it back ends, writes only whole units inside the
// image, only where a record names the unit, its old bytes and the bytes
// the image holds there, and does the same on disk as in memory; anything
// else leaves the image and the journal alone.
//
// The input either is the journal (its first byte even) or describes one,
// so that records with valid CRCs are easy to reach: byte 0 odd, byte 1 the
// image size in units (1 to 32), byte 2 the salt of the records (that of
// the header, or another), then three bytes per record (unit, seed of its
// old bytes, flags: bit 0 the record knows the image's bytes there, bit 1
// a note rather than a record, the rest a header size that lies when not
// 0), and the last two bytes where to cut the journal (255: nowhere) and,
// with the top bit set, which byte to flip.
#include <fcntl.h>
#include <unistd.h>

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <string>
#include <vector>

#include "platform/fat/journal.h"

namespace fs = std::filesystem;
namespace journal = platform::fat::journal;

namespace {

constexpr size_t kUnit = journal::kUnit;

std::vector<uint8_t> unit_bytes(unsigned seed) {
    std::vector<uint8_t> b(kUnit);
    uint32_t x = seed * 2654435761u + 1;
    for (auto& c : b) c = static_cast<uint8_t>((x = x * 1103515245u + 12345u) >> 16);
    return b;
}

void check(bool ok) {
    if (!ok) std::abort();
}

const fs::path& work_dir() {
    static const fs::path d = [] {
        fs::path p = fs::temp_directory_path() / ("journal_fuzz" + std::to_string(::getpid()));
        fs::create_directories(p);
        return p;
    }();
    return d;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size < 3) return 0;
    const size_t units = 1 + data[1] % 32;
    std::vector<uint8_t> image;
    for (size_t u = 0; u < units; ++u) {
        const auto b = unit_bytes(static_cast<unsigned>(1000 + u));
        image.insert(image.end(), b.begin(), b.end());
    }
    const fs::path img = work_dir() / "i.img", jp = work_dir() / "i.img-journal";
    fs::remove(img);
    const int fd = ::open(img.c_str(), O_RDWR | O_CREAT | O_TRUNC, 0600);
    check(fd >= 0 && ::write(fd, image.data(), image.size()) == static_cast<ssize_t>(image.size()));
    journal::Header me;
    std::string err;
    check(journal::identify(fd, 0, &me, &err));
    me.salt = 0x5A17;

    const bool generated = data[0] % 2 == 1;
    std::vector<uint8_t> j;
    // What a generated journal knows of each unit: old bytes, and the image's bytes known.
    std::vector<std::vector<uint8_t>> olds(units);
    std::vector<bool> knows(units, false);
    if (!generated) {
        j.assign(data + 1, data + size);
    } else {
        const uint32_t salt = 0x5A17 + data[2] % 2;
        journal::Header h = me;
        size_t at = 3;
        const auto start = [&] {
            if (j.empty()) j = journal::header_bytes(h);
        };
        for (; at + 3 <= size - 2 && size >= 5; at += 3) {
            const uint8_t flags = data[at + 2];
            if (flags >> 2) h.image_size = uint64_t{static_cast<uint8_t>(flags >> 2)} * kUnit;
            start();
            const size_t u = data[at];
            const uint32_t now = u < units ? journal::crc32(0, &image[u * kUnit], kUnit) : 0;
            const uint32_t written = flags & 1 ? now : now + 1;
            if (flags & 2) {
                journal::append_note(&j, salt, uint64_t{u} * kUnit, written);
            } else {
                const auto old = unit_bytes(data[at + 1]);
                journal::append_record(&j, salt, uint64_t{u} * kUnit, old.data(), written);
                if (u < units && olds[u].empty()) olds[u] = old;
            }
            if (u < units && (flags & 1)) knows[u] = true;
        }
        start();
        if (size >= 5) {
            const size_t cut = data[size - 2] * j.size() / 255;
            j.resize(std::max<size_t>(cut, 1));
            if (data[size - 1] & 0x80) j[(data[size - 1] & 0x7F) * j.size() / 128] ^= 0x01;
        }
    }

    // In memory: refused, nothing changes; rolled back, only units a record
    // names change, to its old bytes, and only where it knew the image's bytes.
    std::vector<uint8_t> mem = image;
    const bool ok = journal::roll_back_bytes(j.data(), j.size(), &mem);
    if (!ok) check(mem == image);
    for (size_t u = 0; u < units; ++u) {
        if (std::memcmp(&mem[u * kUnit], &image[u * kUnit], kUnit) == 0) continue;
        check(!generated || (!olds[u].empty() && knows[u] && std::memcmp(olds[u].data(), &mem[u * kUnit], kUnit) == 0));
    }

    // On disk: a generated journal gives the same bytes, and it is removed
    // exactly when it was rolled back; any refused journal stays as it was.
    const int jf = ::open(jp.c_str(), O_RDWR | O_CREAT | O_TRUNC, 0600);
    check(jf >= 0 && (j.empty() || ::write(jf, j.data(), j.size()) == static_cast<ssize_t>(j.size())));
    ::close(jf);
    journal::Outcome out;
    const bool disk_ok = journal::roll_back_file(fd, img.string(), "journal", journal::Mode::hot, &out, &err);
    check(fs::exists(jp) != disk_ok);
    std::vector<uint8_t> back(image.size() + 1);
    check(::pread(fd, back.data(), back.size(), 0) == static_cast<ssize_t>(image.size()));
    back.resize(image.size());
    if (generated) check(disk_ok == ok && back == mem);
    if (!disk_ok) check(back == image);
    ::close(fd);
    return 0;
}
