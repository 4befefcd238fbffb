// Damaged images: a clear message, never a crash, a hang or a changed byte.
#include <gtest/gtest.h>

#include <cstring>
#include <functional>
#include <memory>
#include <string>

#include "platform/fat/fat.h"
#include "tests/platform/fat_fixture.h"

namespace platform::fat_test {
namespace {

using fat::Access;
using fat::Error;
using fat::Volume;

// A 720 KB base image as bytes, with its layout and FAT12 at hand.
struct Bytes {
    std::string b;
    // Little-endian 16-bit read. The offsets used are those of the FAT boot sector: 11 bytes per
    // sector, 13 sectors per cluster, 14 reserved sectors, 16 FAT count, 17 root entries, 19 total
    // sectors, 22 sectors per FAT.
    uint32_t u16(size_t at) const { return static_cast<uint8_t>(b[at]) | static_cast<uint8_t>(b[at + 1]) << 8; }
    void set16(size_t at, uint32_t v) {
        b[at] = static_cast<char>(v);
        b[at + 1] = static_cast<char>(v >> 8);
    }
    size_t fat_at() const { return u16(14) * 512u; }
    size_t fat_bytes() const { return u16(22) * 512u; }
    // The helpers assume 512-byte sectors and two FATs whatever the BPB says, so they keep
    // pointing at the pristine layout after a case changes those fields.
    size_t root_at() const { return fat_at() + 2 * fat_bytes(); }
    size_t data_at() const { return root_at() + u16(17) * 32u; }
    // Clusters number from 2, so cluster c starts c − 2 clusters into the data region, a cluster
    // being b[13] sectors.
    size_t cluster_at(uint32_t c) const { return data_at() + (c - 2) * 512u * static_cast<uint8_t>(b[13]); }
    uint32_t fat(uint32_t n) const {
        // FAT12 packs two 12-bit entries in three bytes, so entry n starts at byte n + n/2. Entry
        // 2 reads bytes 3–4 and keeps the low twelve bits; entry 3 reads bytes 4–5 and keeps the
        // high twelve.
        const uint32_t v = u16(fat_at() + n + n / 2);
        return n & 1 ? v >> 4 : v & 0xFFF;
    }
    void set_fat(uint32_t n, uint32_t v) {
        for (size_t copy = 0; copy < 2; ++copy) {
            // Both FAT copies are changed alike, and the nibble that belongs to the neighbouring
            // entry is kept.
            const size_t at = fat_at() + copy * fat_bytes() + n + n / 2;
            const uint32_t old = u16(at);
            set16(at, n & 1 ? (old & 0x000F) | v << 4 : (old & 0xF000) | v);
        }
    }
    // The directory entry of a name ("OLD     TXT"), found by its bytes.
    size_t entry(const char* name11) const { return b.find(std::string(name11, 11), root_at()); }
    // Start cluster from offset 26 of the entry. The search in entry() runs from the root onward
    // through the data too, so the first match anywhere after the root counts.
    uint32_t first(const char* name11) const { return u16(entry(name11) + 26); }
};

// Each case damages a fresh copy of the pristine image and writes it back. It then expects either
// a refused mount naming the image, or a mount whose named file ends in Error::damaged with a
// matching problem(). Either way a writable mount is refused, the image bytes stay as written and
// no journal appears.
TEST_F(FatImages, DamagedImagesGiveClearErrorsAndAreNeverWritten) {
    struct Case {
        const char* what;
        std::function<void(Bytes&)> damage;
        const char* mount_error;  // read-only mounting fails with this; nullptr: it mounts
        const char* path;         // then reading this file finds the damage (a problem() naming it)...
        const char* problem;      // ...and a writable mount says this
        bool readable = false;    // ...unless the file reads whole, the damage lying elsewhere
    };
    const Case cases[] = {
        {"no bytes per sector", [](Bytes& d) { d.set16(11, 0); }, "bytes per sector", nullptr, nullptr},
        {"3 sectors per cluster", [](Bytes& d) { d.b[13] = 3; }, "sectors per cluster", nullptr, nullptr},
        {"no FAT", [](Bytes& d) { d.b[16] = 0; }, "0 FATs", nullptr, nullptr},
        // A file cut short is read when every cluster in use lies inside it.
        {"larger than the image", [](Bytes& d) { d.set16(19, 1600); }, nullptr, "OLD.TXT",
         "shorter than its file system", true},
        {"cut after its last used cluster",
         [](Bytes& d) {
             // Finds the highest of clusters 2 through 714 whose FAT entry is not free. Cutting at
             // the start of the next cluster leaves every used cluster inside the image.
             uint32_t last = 2;
             for (uint32_t c = 2; c < 2 + 713; ++c)
                 if (d.fat(c) != 0) last = c;
             d.b.resize(d.cluster_at(last + 1));
         },
         nullptr, "OLD.TXT", "shorter than its file system", true},
        {"cut inside a file", [](Bytes& d) { d.b.resize(d.cluster_at(d.first("OLD     TXT") + 1)); },
         "in use lies past the end", nullptr, nullptr},
        {"FAT too small", [](Bytes& d) { d.set16(22, 1); }, "too small for", nullptr, nullptr},
        {"root past the end", [](Bytes& d) { d.set16(17, 0xFFF0); }, "do not fit", nullptr, nullptr},
        {"FAT32", [](Bytes& d) { d.set16(17, 0), d.set16(22, 0); }, "FAT32", nullptr, nullptr},
        {"cut short", [](Bytes& d) { d.b.resize(700); }, "too small for a disk image", nullptr, nullptr},
        {"partition table without DOS",
         [](Bytes& d) {
             // Blanking the 446 bytes before the partition table, while byte 510 keeps its 0x55,
             // is what the fixture's partitioned() takes for a partitioned disk. The partition
             // type and start then decide the case.
             std::fill(d.b.begin(), d.b.begin() + 446, '\0');
             set_partition(&d.b, 0, 0x83, 1, 100);
         },
         "no primary DOS partition", nullptr, nullptr},
        {"FAT32 partition",
         [](Bytes& d) {
             std::fill(d.b.begin(), d.b.begin() + 446, '\0');
             set_partition(&d.b, 0, 0x0C, 1, 100);
         },
         "FAT32", nullptr, nullptr},
        {"DOS partition past the end",
         [](Bytes& d) {
             std::fill(d.b.begin(), d.b.begin() + 446, '\0');
             // Start sector 100000 lies far beyond the 1440 sectors of a 720 KB image.
             set_partition(&d.b, 0, 0x06, 100000, 100);
         },
         "past the end", nullptr, nullptr},
        {"chain loops", [](Bytes& d) { d.set_fat(d.first("OLD     TXT") + 3, d.first("OLD     TXT") + 1); }, nullptr,
         "OLD.TXT", "loops"},
        {"chain leaves the volume", [](Bytes& d) { d.set_fat(d.first("OLD     TXT") + 2, 1000); }, nullptr, "OLD.TXT",
         "outside the volume"},
        {"chain runs into a free cluster", [](Bytes& d) { d.set_fat(d.first("OLD     TXT") + 2, 0); }, nullptr,
         "OLD.TXT", "free cluster"},
        {"entry points past the end", [](Bytes& d) { d.set16(d.entry("OLD     TXT") + 26, 1000); }, nullptr, "OLD.TXT",
         "outside the volume"},
        {"size past its chain", [](Bytes& d) { d.set16(d.entry("HELLO   TXT") + 28, 60000); }, nullptr, "HELLO.TXT",
         "more than its clusters hold"},
        {"directory without clusters", [](Bytes& d) { d.set16(d.entry("DIR        ") + 26, 0); }, nullptr,
         "DIR\\SUB\\DATA.BIN", "without clusters"},
        // Two files on one cluster: one of them holds the other's bytes,
        // so neither reads (nor may be installed from) as if whole.
        {"cross-linked files", [](Bytes& d) { d.set16(d.entry("HELLO   TXT") + 26, d.first("OLD     TXT") + 1); },
         nullptr, "HELLO.TXT", "also belongs to"},
        {"cross-linked, the other file",
         [](Bytes& d) { d.set16(d.entry("HELLO   TXT") + 26, d.first("OLD     TXT") + 1); }, nullptr, "OLD.TXT",
         "also belongs to"},
        {"directory inside itself",
         [](Bytes& d) {
             // A free entry of DIR, pointing back at DIR.
             const uint32_t dir = d.first("DIR        ");
             // Walks DIR's first cluster 32 bytes at a time to the first entry whose first byte is
             // zero.
             size_t at = d.cluster_at(dir);
             while (d.b[at] != 0) at += 32;
             // Eleven name bytes, then attribute 0x10, a directory. Its start cluster is DIR
             // itself, so DIR\LOOP\LOOP\LOOP still leads to SUB.
             std::memcpy(&d.b[at], "LOOP       \x10", 12);
             d.set16(at + 26, dir);
         },
         nullptr, "DIR\\LOOP\\LOOP\\LOOP\\SUB\\DATA.BIN", "also belongs to", true},
    };
    // make() copies a cached base image, and each case below restarts from pristine rather than
    // from the previous case's damage.
    const fs::path img = make(format("720"));  // no media byte of the oldest disks: the BPB counts
    const std::string pristine = bytes_of(img);
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        Bytes d{pristine};
        c.damage(d);
        put_bytes(img, d.b);
        std::string err;
        std::unique_ptr<Volume> v = Volume::open(img.string(), Access::read_only, &err);
        if (c.mount_error) {
            EXPECT_FALSE(v);
            EXPECT_NE(err.find(c.mount_error), std::string::npos) << err;
            EXPECT_EQ(err.find(img.string()), 0u) << err;  // says which image
            EXPECT_FALSE(Volume::open(img.string(), Access::read_write, &err));
        } else {
            ASSERT_TRUE(v) << err;
            fat::Handle h;
            Error e = v->open_file(c.path, false, &h);
            uint8_t buf[1024];
            uint32_t got = 0;
            // Reads 1 KB at a time until an error or a read of zero bytes. A failed open_file
            // leaves e set, so no read is tried.
            while (e == Error::none && (e = v->read(h, buf, sizeof buf, &got)) == Error::none && got > 0) {}
            if (c.readable) {
                EXPECT_EQ(e, Error::none);
            } else {
                EXPECT_EQ(e, Error::damaged);
                EXPECT_NE(v->problem().find(c.problem), std::string::npos) << v->problem();
            }
            EXPECT_EQ(v->open_file("EMPTY", false, &h), Error::none);  // the rest stays readable
            // The read-only volume is released before the same image is opened writable.
            v.reset();
            EXPECT_FALSE(Volume::open(img.string(), Access::read_write, &err));
            EXPECT_NE(err.find(c.problem), std::string::npos) << err;
            EXPECT_NE(err.find("read-only"), std::string::npos) << err;
        }
        // Whatever the outcome, the file must still hold exactly the damaged bytes, with no
        // journal left beside it.
        EXPECT_EQ(bytes_of(img), d.b);
        EXPECT_FALSE(fs::exists(img.string() + "-journal"));
    }
}

}  // namespace
// Images that read whole but that writing would make worse, or that
// fsck.fat refuses: readable, never writable, with the reason.
TEST_F(FatImages, ImagesThatMayBeReadButNotWritten) {
    struct Case {
        const char* what;
        std::function<void(Bytes&)> damage;
        const char* reason;
    };
    const Case cases[] = {
        {"root entry count 1", [](Bytes& d) { d.set16(17, 1); }, "does not fill whole sectors"},
        {"root entries not filling a sector", [](Bytes& d) { d.set16(17, 100); }, "does not fill whole sectors"},
        {"FAT copies differ",
         [](Bytes& d) {
             // Byte 700 of the second copy only, XORed with 0x5A so it surely differs from the
             // first copy.
             const size_t at = d.fat_at() + d.fat_bytes() + 700;  // copy 2 only
             d.b[at] = static_cast<char>(d.b[at] ^ 0x5A);
         },
         "FAT copies differ"},
        {"three FATs", [](Bytes& d) { d.b[16] = 3; }, "3 FATs"},
    };
    const fs::path img = make(format("720"));
    const std::string pristine = bytes_of(img);
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        Bytes d{pristine};
        c.damage(d);
        put_bytes(img, d.b);
        std::string err;
        // Unlike the cut floppy below, these reasons make even as_allowed refuse rather than mount
        // read-only.
        for (const Access a : {Access::read_write, Access::as_allowed}) {
            EXPECT_FALSE(Volume::open(img.string(), a, &err));
            EXPECT_NE(err.find(c.reason), std::string::npos) << err;
            EXPECT_NE(err.find("read-only"), std::string::npos) << err;
        }
        EXPECT_TRUE(Volume::open(img.string(), Access::read_only, &err)) << err;
        EXPECT_TRUE(bytes_of(img) == d.b);
        EXPECT_FALSE(fs::exists(img.string() + "-journal"));
    }
    // A floppy cut after its last used cluster: what a drive without :ro
    // gets is a write-protected disk that reads every file.
    Bytes d{pristine};
    // Same cut as in the damage test: the image ends with its last used cluster.
    uint32_t last = 2;
    for (uint32_t c = 2; c < 2 + 713; ++c)
        if (d.fat(c) != 0) last = c;
    d.b.resize(d.cluster_at(last + 1));
    put_bytes(img, d.b);
    std::string err;
    // as_allowed mounts the cut image, but as a volume that reports itself not writable.
    auto v = Volume::open(img.string(), Access::as_allowed, &err);
    ASSERT_TRUE(v) << err;
    EXPECT_FALSE(v->writable());
    fat::Handle h;
    for (const char* name : {"OLD.TXT", "HELLO.TXT", "DIR/SUB/DATA.BIN"}) {
        SCOPED_TRACE(name);
        ASSERT_EQ(v->open_file(name, false, &h), Error::none);
        // One read into a buffer ten bytes larger than the file must return exactly the file's
        // bytes.
        std::string got(base_files().at(name).size() + 10, '\0');
        uint32_t n = 0;
        EXPECT_EQ(v->read(h, reinterpret_cast<uint8_t*>(got.data()), static_cast<uint32_t>(got.size()), &n),
                  Error::none);
        got.resize(n);
        EXPECT_TRUE(got == base_files().at(name));
        v->close_file(h);
    }
    // Writing is refused as write_protected, and the image is compared afterwards to show nothing
    // changed.
    EXPECT_EQ(v->create("NEW.TXT", false, &h), Error::write_protected);
    v.reset();
    EXPECT_TRUE(bytes_of(img) == d.b);
}

}  // namespace platform::fat_test
