// The rollback journal as the next opener reads it: whatever lies in
// IMAGE-journal, rolling it back ends, writes only whole records inside the
// image, and does the same on disk as in memory; a journal that is not one
// of ours, or not for this image's size, leaves the image and itself alone.
//
// The input either is the journal (its first byte even) or describes one,
// so that records with valid CRCs are easy to reach: byte 0 odd, byte 1 the
// image size in units (1 to 32), byte 2 the salt of the records (that of
// the header, or another), then three bytes per record (unit, seed of its
// bytes, a header size that lies when not 0), and the last two bytes where
// to cut the journal (255: nowhere) and, with the top bit set, which byte
// to flip.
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
    std::vector<uint8_t> j;
    if (data[0] % 2 == 0) {
        j.assign(data + 1, data + size);
    } else {
        const uint32_t salt = 0x5A17 + data[2] % 2;
        uint64_t told = image.size();
        size_t at = 3;
        for (; at + 3 <= size - 2 && size >= 5; at += 3) {
            if (data[at + 2]) told = uint64_t{data[at + 2]} * kUnit;
            if (j.empty()) j = journal::header_bytes({told, 0x5A17});
            const auto old = unit_bytes(data[at + 1]);
            journal::append_record(&j, salt, uint64_t{data[at]} * kUnit, old.data());
        }
        if (j.empty()) j = journal::header_bytes({told, 0x5A17});
        if (size >= 5) {
            const size_t cut = data[size - 2] * j.size() / 255;
            j.resize(std::max<size_t>(cut, 1));
            if (data[size - 1] & 0x80) j[(data[size - 1] & 0x7F) * j.size() / 128] ^= 0x01;
        }
    }

    // In memory: only units that whole records name may change, and only to their bytes.
    std::vector<uint8_t> mem = image;
    const bool ok = journal::roll_back_bytes(j.data(), j.size(), &mem);
    journal::Header h;
    std::vector<journal::Record> records;
    const bool ours = journal::parse(j.data(), j.size(), &h, &records);
    if (!ok) check(mem == image);
    for (size_t u = 0; u < units; ++u) {
        if (std::memcmp(&mem[u * kUnit], &image[u * kUnit], kUnit) == 0) continue;
        bool named = false;
        for (const auto& r : records)
            named = named || (r.at == u * kUnit && std::memcmp(r.old, &mem[u * kUnit], kUnit) == 0);
        check(ours && named);
    }

    // On disk: the same bytes, the journal removed exactly when it was rolled back.
    const fs::path img = work_dir() / "i.img", jp = work_dir() / "i.img-journal";
    {
        const int fd = ::open(img.c_str(), O_RDWR | O_CREAT | O_TRUNC, 0600);
        check(fd >= 0 && ::write(fd, image.data(), image.size()) == static_cast<ssize_t>(image.size()));
        const int jf = ::open(jp.c_str(), O_RDWR | O_CREAT | O_TRUNC, 0600);
        check(jf >= 0 && (j.empty() || ::write(jf, j.data(), j.size()) == static_cast<ssize_t>(j.size())));
        ::close(jf);
        std::string err;
        const bool disk_ok = journal::roll_back_hot(fd, img.string(), &err);
        check(disk_ok == ok);
        check(fs::exists(jp) != ok);
        std::vector<uint8_t> back(image.size() + 1);
        check(::pread(fd, back.data(), back.size(), 0) == static_cast<ssize_t>(image.size()));
        back.resize(image.size());
        check(back == mem);
        ::close(fd);
    }
    return 0;
}
