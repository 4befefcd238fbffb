// Disk images from outside: mounting, walking every directory and reading
// every file ends (no hang), stays inside the image and says what is wrong.
// An image that passes the writable check still passes it after a few
// changes: writing never breaks a sound volume. Temporary files made and
// deleted again change nothing.
//
// The input is the head of the image; the rest, up to the size the boot
// sector or the partition table gives (at most 4 MB, at least 360 KB for the
// oldest floppies), reads as zeros, so that a short input describes a whole
// disk. Seeds: make_corpus.sh.
#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

#include "platform/fat/fat.h"
#include "platform/hostfile/read_file.h"

namespace fs = std::filesystem;
using platform::fat::Access;
using platform::fat::Error;
using platform::fat::Volume;

namespace {

constexpr uint64_t kMaxImage = 4u << 20;
uint64_t g_read_budget = 0;

uint32_t le16(const uint8_t* p) { return p[0] | p[1] << 8; }
uint32_t le32(const uint8_t* p) { return le16(p) | le16(p + 2) << 16; }

uint64_t image_size(const uint8_t* data, size_t size) {
    uint64_t want = 360 * 1024;
    if (size >= 512) {
        const uint64_t total = le16(data + 19) ? le16(data + 19) : le32(data + 32);
        want = std::max(want, total * le16(data + 11));
        for (int i = 0; i < 4; ++i) {
            const uint8_t* p = data + 446 + 16 * i;
            want = std::max(want, (uint64_t{le32(p + 8)} + le32(p + 12)) * 512);
        }
    }
    return std::max<uint64_t>(size, std::min(want, kMaxImage));
}

void walk(Volume& v, const std::string& dir, int depth) {
    std::vector<platform::fat::Entry> entries;
    if (depth > 8 || v.list(dir, &entries) != Error::none) return;
    for (const auto& e : entries) {
        const std::string path = dir + "\\" + e.name;
        if (e.directory()) {
            walk(v, path, depth + 1);
            continue;
        }
        platform::fat::Handle h;
        if (v.open_file(path, false, &h) != Error::none) continue;
        uint8_t buf[4096];
        uint32_t got = 0;
        while (g_read_budget > 0 && v.read(h, buf, sizeof buf, &got) == Error::none && got > 0)
            g_read_budget -= std::min<uint64_t>(g_read_budget, got);
        v.close_file(h);
    }
}

// A few changes of every kind; their errors (a full disk, a full root) are
// ordinary outcomes here.
void change(Volume& v) {
    static const std::vector<uint8_t> data(5000, 0xA5);
    platform::fat::Handle h;
    uint32_t put = 0;
    if (v.create("FUZZ.TXT", false, &h) == Error::none) {
        v.write(h, data.data(), static_cast<uint32_t>(data.size()), &put);
        v.close_file(h);
    }
    v.mkdir("FUZZDIR");
    for (int i = 0; i < 20; ++i) {
        if (v.create("FUZZDIR\\F" + std::to_string(i), false, &h) != Error::none) break;
        v.write(h, data.data(), 600, &put);
        v.close_file(h);
    }
    v.rename("FUZZ.TXT", "FUZZDIR\\F3");
    v.remove("FUZZDIR\\F5");
    std::vector<platform::fat::Entry> entries;
    if (v.list("", &entries) == Error::none)
        for (const auto& e : entries)
            if (!e.directory() && e.name != "FUZZ.TXT") {
                if (v.open_file(e.name, true, &h) == Error::none) {
                    v.seek(h, 100);
                    v.truncate(h);
                    v.close_file(h);
                }
                v.remove(e.name);
                break;
            }
}

// Files made, written and deleted again, the last made first (as saved
// windows are), in the root and in a folder.
void temporaries(Volume& v) {
    static const std::vector<uint8_t> data(7000, 0x5A);
    const std::vector<std::string> names{"WTMP0.$$$", "FUZZDIR\\WTMP1.$$$", "WTMP2.$$$"};
    std::vector<std::string> made;
    for (const std::string& name : names) {
        platform::fat::Handle h;
        if (v.create(name, true, &h) != Error::none) continue;
        uint32_t put = 0;
        v.write(h, data.data(), static_cast<uint32_t>(data.size()), &put);
        v.close_file(h);
        made.push_back(name);
    }
    for (auto it = made.rbegin(); it != made.rend(); ++it)
        if (v.remove(*it) != Error::none) std::abort();
}

std::string image_bytes(const fs::path& img) {
    std::string s;
    if (!platform::read_whole_file(img.string(), platform::kNoLimit, &s)) std::abort();
    return s;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    static const fs::path dir = [] {
        const fs::path d = fs::temp_directory_path() / ("fat_fuzz" + std::to_string(::getpid()));
        fs::create_directories(d);
        std::atexit([] {
            std::error_code ec;
            fs::remove_all(fs::temp_directory_path() / ("fat_fuzz" + std::to_string(::getpid())), ec);
        });
        return d;
    }();
    const fs::path img = dir / "fuzz.img";
    const int fd = ::open(img.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    if (fd < 0) return 0;
    const bool ok = ::write(fd, data, size) == static_cast<ssize_t>(size) &&
                    ::ftruncate(fd, static_cast<off_t>(image_size(data, size))) == 0;
    ::close(fd);
    if (!ok) return 0;

    std::string err;
    if (auto v = Volume::open(img.string(), Access::read_only, &err)) {
        g_read_budget = 16u << 20;
        walk(*v, "", 0);
    } else if (err.empty()) {
        std::abort();  // a refusal always says why
    }
    auto w = Volume::open(img.string(), Access::read_write, &err);
    if (!w) return 0;
    change(*w);
    if (w->close(&err) != Error::none) std::abort();
    w.reset();
    // Temporary files made and deleted again leave the image byte for byte
    // as it was.
    const std::string before = image_bytes(img);
    auto t = Volume::open(img.string(), Access::read_write, &err);
    if (!t) std::abort();  // still sound
    temporaries(*t);
    if (t->close(&err) != Error::none) std::abort();
    t.reset();
    if (image_bytes(img) != before) std::abort();
    return 0;
}
