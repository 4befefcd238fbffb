// The rollback journal read back as the next opener reads it: a torn tail,
// a bad record, a torn header, a journal of another image (its size, its
// file, its boot sector, its sectors) or some other file named like one.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <functional>
#include <string>
#include <vector>

#include "platform/fat/fat.h"
#include "platform/fat/journal.h"
#include "tests/platform/fat_fixture.h"

namespace platform::fat_test {
namespace {

namespace journal = fat::journal;
constexpr size_t kUnit = journal::kUnit;

std::vector<uint8_t> as_bytes(const std::string& s) { return {s.begin(), s.end()}; }
uint32_t crc_of(const std::string& s) {
    return journal::crc32(0, reinterpret_cast<const uint8_t*>(s.data()), s.size());
}

TEST_F(FatImages, HotJournalsRollBackOnlyTheImageTheyWereMadeFor) {
    // Units 1, 2 and 4 were changed from OLD to NEW bytes; unit 2 was
    // written twice (MID, then NEW); unit 0 is the boot sector.
    const std::string old_image = pattern(6 * kUnit, 1);
    std::string new_image = old_image, mid_image = old_image;
    const auto unit = [](const std::string& s, size_t u) { return s.substr(u * kUnit, kUnit); };
    for (size_t u : {1, 2, 4}) new_image.replace(u * kUnit, kUnit, pattern(kUnit, 10 + static_cast<unsigned>(u)));
    mid_image.replace(2 * kUnit, kUnit, pattern(kUnit, 99));

    const fs::path img = dir / "j.img", jpath = dir / "j.img-journal";
    put_bytes(img, new_image);
    journal::Header me;
    {
        const int fd = ::open(img.c_str(), O_RDONLY);
        ASSERT_GE(fd, 0);
        std::string err;
        ASSERT_TRUE(journal::identify(fd, 0, &me, &err)) << err;
        ::close(fd);
    }
    struct Made {
        journal::Header h;
        uint32_t record_salt;
    };
    const auto journal_of = [&](Made m) {
        m.h.salt = 7;
        std::vector<uint8_t> j = journal::header_bytes(m.h);
        for (size_t u : {1, 2, 4}) {
            const std::string first = unit(u == 2 ? mid_image : new_image, u);
            journal::append_record(&j, m.record_salt, u * kUnit,
                                   reinterpret_cast<const uint8_t*>(old_image.data()) + u * kUnit, crc_of(first));
        }
        journal::append_note(&j, m.record_salt, 2 * kUnit, crc_of(unit(new_image, 2)));
        return j;
    };
    const std::vector<uint8_t> whole = journal_of({me, 7});
    const size_t rec = journal::kRecordBytes, head = journal::kHeaderBytes;
    // The image as rolled back up to record `records`.
    const auto restored = [&](int records) {
        std::string s = new_image;
        const size_t units[] = {1, 2, 4};
        for (int i = 0; i < records; ++i) s.replace(units[i] * kUnit, kUnit, unit(old_image, units[i]));
        return s;
    };
    const auto with = [&](std::function<void(journal::Header&)> change) {
        Made m{me, 7};
        change(m.h);
        return journal_of(m);
    };
    std::string neither_image = new_image;
    neither_image.replace(4 * kUnit, kUnit, pattern(kUnit, 55));
    std::string mid_now = new_image;
    mid_now.replace(2 * kUnit, kUnit, unit(mid_image, 2));
    // A journal torn in its last record was never synced: nothing under that record reached the image.
    std::string torn_now = mid_now;
    torn_now.replace(4 * kUnit, kUnit, unit(old_image, 4));

    struct Case {
        const char* what;
        std::function<std::vector<uint8_t>()> journal;
        std::string image_before;
        bool opens;         // the rollback succeeds and the journal is removed
        std::string image;  // the image afterwards
        const char* says = "left alone";
        bool on_disk_only = false;  // the file's identity is not known in memory
    };
    const std::string zeros(whole.size(), '\0');
    const Case cases[] = {
        {"whole", [&] { return whole; }, new_image, true, old_image},
        {"a unit still holding the bytes written first", [&] { return whole; }, mid_now, true, old_image},
        {"torn inside the last record", [&] { return std::vector<uint8_t>(whole.begin(), whole.end() - 100); },
         torn_now, true, old_image},
        {"torn inside the note", [&] { return std::vector<uint8_t>(whole.begin(), whole.end() - 5); }, mid_now, true,
         old_image},
        {"a record's CRC wrong",
         [&] {
             auto j = whole;
             j[head + rec + 40] ^= 1;  // old bytes of the second record
             return j;
         },
         new_image, true, restored(1)},
        {"records of another journal (salt)",
         [&] {
             return journal_of({me, 8});
         },
         new_image, true, new_image},
        {"header torn", [&] { return std::vector<uint8_t>(whole.begin(), whole.begin() + 5); }, new_image, true,
         new_image},
        {"zeros", [&] { return as_bytes(zeros); }, new_image, true, new_image},
        {"zeros, then something", [&] { return as_bytes(zeros + "x"); }, new_image, false, new_image, "not a journal"},
        {"empty", [&] { return std::vector<uint8_t>(); }, new_image, true, new_image},
        {"another image's size", [&] { return with([](journal::Header& h) { h.image_size += kUnit; }); }, new_image,
         false, new_image},
        {"another file", [&] { return with([](journal::Header& h) { h.inode += 1; }); }, new_image, false, new_image,
         "another file", true},
        {"another boot sector", [&] { return with([](journal::Header& h) { h.anchor_crc ^= 1; }); }, new_image, false,
         new_image, "boot sector"},
        {"a sector holding neither old nor new bytes", [&] { return whole; }, neither_image, false, neither_image,
         "neither"},
        {"an earlier version's journal", [&] { return as_bytes(std::string("DDJRNL1\n") + std::string(600, 'x')); },
         new_image, false, new_image, "earlier version"},
        {"not a journal", [&] { return as_bytes("the user's notes, not ours\n"); }, new_image, false, new_image,
         "not a journal"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        put_bytes(img, c.image_before);  // in place: the file keeps its identity
        const std::vector<uint8_t> j = c.journal();
        put_bytes(jpath, std::string(j.begin(), j.end()));
        if (!c.on_disk_only) {
            // In memory, as the fuzzer checks it.
            std::vector<uint8_t> mem(c.image_before.begin(), c.image_before.end());
            EXPECT_EQ(journal::roll_back_bytes(j.data(), j.size(), &mem), c.opens);
            EXPECT_TRUE(std::string(mem.begin(), mem.end()) == c.image);
        }
        // On disk, as the next opener does it.
        const int fd = ::open(img.c_str(), O_RDWR);
        ASSERT_GE(fd, 0);
        std::string err;
        journal::Outcome out;
        EXPECT_EQ(journal::roll_back_file(fd, img.string(), "J", journal::Mode::hot, &out, &err), c.opens) << err;
        ::close(fd);
        EXPECT_TRUE(bytes_of(img) == c.image);
        EXPECT_EQ(fs::exists(jpath), !c.opens);
        if (!c.opens) {
            EXPECT_TRUE(bytes_of(jpath) == std::string(j.begin(), j.end()));
            EXPECT_EQ(err.rfind("J ", 0), 0u) << err;
            EXPECT_NE(err.find(c.says), std::string::npos) << err;
        }
    }
}

// The journal of a run stopped on one floppy image meets another of the
// same size moved or copied to its name: neither is changed, and the
// image is not opened until the user moves the journal away.
TEST_F(FatImages, AJournalNeverRollsBackAnotherImageOfTheSameSize) {
    const fs::path img = make(format("1440"), "t.img"), other = make(format("1440"), "other.img");
    const fs::path jpath = img.string() + "-journal", kept = dir / "kept-journal";
    {
        std::string open_err;
        auto v = fat::Volume::open(other.string(), fat::Access::read_write, &open_err);
        ASSERT_TRUE(v) << open_err;
        fat::Handle h = -1;
        ASSERT_EQ(v->create("OTHER.BIN", false, &h), fat::Error::none);
        const std::string data = pattern(300000, 3);
        uint32_t put = 0;
        ASSERT_EQ(v->write(h, reinterpret_cast<const uint8_t*>(data.data()), static_cast<uint32_t>(data.size()), &put),
                  fat::Error::none);
        std::string err;
        ASSERT_EQ(v->close(&err), fat::Error::none) << err;
    }
    const std::string other_bytes = bytes_of(other);
    // A run that stopped with its changes in the image: its hot journal.
    {
        std::string open_err;
        auto v = fat::Volume::open(img.string(), fat::Access::read_write, &open_err);
        ASSERT_TRUE(v) << open_err;
        v->keep_in_memory(0);
        fat::Handle h = -1;
        ASSERT_EQ(v->create("MINE.BIN", false, &h), fat::Error::none);
        const std::string data = pattern(40000, 4);
        uint32_t put = 0;
        ASSERT_EQ(v->write(h, reinterpret_cast<const uint8_t*>(data.data()), static_cast<uint32_t>(data.size()), &put),
                  fat::Error::none);
        ASSERT_TRUE(fs::exists(jpath));
        fs::copy_file(jpath, kept);
        v->close_file(h);
    }  // dropped: the journal rolled back and removed; put it back as a crash would leave it
    fs::copy_file(kept, jpath);
    const std::string journal_bytes = bytes_of(jpath);
    const auto replace_by = [&](const char* how) {
        const std::string h = how;
        if (h == "mv") {
            const fs::path copy = dir / "copy.img";
            fs::copy_file(other, copy, fs::copy_options::overwrite_existing);
            fs::rename(copy, img);
        } else if (h == "rm+cp") {
            fs::remove(img);
            fs::copy_file(other, img);
        } else {
            put_bytes(img, other_bytes);  // cp over it: the same file, other bytes
        }
    };
    for (const char* how : {"mv", "rm+cp", "cp over"}) {
        SCOPED_TRACE(how);
        replace_by(how);
        put_bytes(jpath, journal_bytes);
        std::string err;
        for (const fat::Access a : {fat::Access::read_only, fat::Access::as_allowed}) {
            EXPECT_FALSE(fat::Volume::open(img.string(), a, &err));
            EXPECT_EQ(err.rfind(jpath.string() + " ", 0), 0u) << err;
            EXPECT_NE(err.find("left alone"), std::string::npos) << err;
        }
        EXPECT_TRUE(bytes_of(img) == other_bytes);
        EXPECT_TRUE(bytes_of(jpath) == journal_bytes);
    }
}

TEST_F(FatImages, AForeignOrHugeJournalIsNeitherReadWholeNorRemoved) {
    const fs::path img = make(format("720"));
    const std::string before = bytes_of(img);
    const std::string jpath = img.string() + "-journal";
    std::string err;
    put_bytes(jpath, "the user's notes\n");
    for (const fat::Access a : {fat::Access::read_only, fat::Access::read_write}) {
        EXPECT_FALSE(fat::Volume::open(img.string(), a, &err));
        EXPECT_NE(err.find("not a journal"), std::string::npos) << err;
    }
    EXPECT_EQ(bytes_of(jpath), "the user's notes\n");
    // A link at the journal's name, even one that leads nowhere, is no journal of ours.
    fs::remove(jpath);
    fs::create_symlink(dir / "nowhere", jpath);
    EXPECT_FALSE(fat::Volume::open(img.string(), fat::Access::read_write, &err));
    EXPECT_NE(err.find("a link"), std::string::npos) << err;
    EXPECT_TRUE(fs::is_symlink(jpath));
    // 200 GB of holes: refused by its size alone, at once.
    fs::remove(jpath);
    put_bytes(jpath, "");
    fs::resize_file(jpath, uint64_t{200} << 30);
    EXPECT_FALSE(fat::Volume::open(img.string(), fat::Access::read_only, &err));
    EXPECT_NE(err.find("larger than any journal"), std::string::npos) << err;
    EXPECT_EQ(fs::file_size(jpath), uint64_t{200} << 30);
    EXPECT_TRUE(bytes_of(img) == before);
}

}  // namespace
}  // namespace platform::fat_test
