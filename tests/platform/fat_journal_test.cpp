// The rollback journal read back as the next opener reads it: a torn tail,
// a bad record, a torn header, a journal of another image or some other
// file named like one.
#include <fcntl.h>
#include <gtest/gtest.h>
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

TEST_F(FatImages, HotJournalsAreRolledBackAsFarAsTheyAreWhole) {
    // Units 1, 2 and 4 were changed from OLD to NEW bytes.
    const std::string old_image = pattern(6 * kUnit, 1);
    std::string new_image = old_image;
    for (size_t u : {1, 2, 4}) new_image.replace(u * kUnit, kUnit, pattern(kUnit, 10 + static_cast<unsigned>(u)));
    const auto journal_of = [&](uint64_t size, uint32_t salt, uint32_t record_salt) {
        std::vector<uint8_t> j = journal::header_bytes({size, salt});
        for (size_t u : {1, 2, 4})
            journal::append_record(&j, record_salt, u * kUnit,
                                   reinterpret_cast<const uint8_t*>(old_image.data()) + u * kUnit);
        return j;
    };
    const std::vector<uint8_t> whole = journal_of(old_image.size(), 7, 7);
    const size_t rec = journal::kRecordBytes, head = journal::kHeaderBytes;
    // The image as rolled back up to unit `upto` (the records before it).
    const auto restored = [&](int records) {
        std::string s = new_image;
        const size_t units[] = {1, 2, 4};
        for (int i = 0; i < records; ++i) s.replace(units[i] * kUnit, kUnit, old_image.substr(units[i] * kUnit, kUnit));
        return s;
    };
    struct Case {
        const char* what;
        std::function<std::vector<uint8_t>()> journal;
        bool opens;         // the rollback succeeds and the journal is removed
        std::string image;  // the image afterwards
    };
    const Case cases[] = {
        {"whole", [&] { return whole; }, true, old_image},
        {"torn inside the last record", [&] { return std::vector<uint8_t>(whole.begin(), whole.end() - 100); }, true,
         restored(2)},
        {"a record's CRC wrong",
         [&] {
             auto j = whole;
             j[head + rec + 40] ^= 1;  // old bytes of the second record
             return j;
         },
         true, restored(1)},
        {"records of another journal (salt)", [&] { return journal_of(old_image.size(), 7, 8); }, true, new_image},
        {"header torn", [&] { return std::vector<uint8_t>(whole.begin(), whole.begin() + 5); }, true, new_image},
        {"header zeros", [&] { return std::vector<uint8_t>(700, 0); }, true, new_image},
        {"empty", [&] { return std::vector<uint8_t>(); }, true, new_image},
        {"another image's size", [&] { return journal_of(old_image.size() + kUnit, 7, 7); }, false, new_image},
        {"not a journal", [&] { return as_bytes("the user's notes, not ours\n"); }, false, new_image},
    };
    const fs::path img = dir / "j.img", jpath = dir / "j.img-journal";
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        put_bytes(img, new_image);
        const std::vector<uint8_t> j = c.journal();
        put_bytes(jpath, std::string(j.begin(), j.end()));
        // In memory, as the fuzzer checks it.
        std::vector<uint8_t> mem(new_image.begin(), new_image.end());
        EXPECT_EQ(journal::roll_back_bytes(j.data(), j.size(), &mem), c.opens);
        EXPECT_TRUE(std::string(mem.begin(), mem.end()) == c.image);
        // On disk, as the next opener does it.
        const int fd = ::open(img.c_str(), O_RDWR);
        ASSERT_GE(fd, 0);
        std::string err;
        EXPECT_EQ(journal::roll_back_hot(fd, img.string(), &err), c.opens) << err;
        ::close(fd);
        EXPECT_TRUE(bytes_of(img) == c.image);
        EXPECT_EQ(fs::exists(jpath), !c.opens);
        if (!c.opens) {
            EXPECT_TRUE(bytes_of(jpath) == std::string(j.begin(), j.end()));
            EXPECT_NE(err.find("left alone"), std::string::npos) << err;
        }
    }
}

TEST_F(FatImages, AnImageWithAForeignJournalIsNotOpened) {
    const fs::path img = make(format("720"));
    const std::string before = bytes_of(img);
    put_bytes(img.string() + "-journal", "the user's notes\n");
    std::string err;
    for (const fat::Access a : {fat::Access::read_only, fat::Access::read_write}) {
        EXPECT_FALSE(fat::Volume::open(img.string(), a, &err));
        EXPECT_NE(err.find("not a journal"), std::string::npos) << err;
    }
    EXPECT_TRUE(bytes_of(img) == before);
    EXPECT_EQ(bytes_of(img.string() + "-journal"), "the user's notes\n");
}

}  // namespace
}  // namespace platform::fat_test
