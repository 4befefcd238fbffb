// Floppies made by format_floppy, judged by mkfs.fat's layout of the same
// size, fsck.fat and mtools.
#include <gtest/gtest.h>

#include <cstring>
#include <string>

#include "platform/fat/fat.h"
#include "tests/platform/fat_fixture.h"

namespace platform::fat_test {
namespace {

using fat::Volume;

// Adds nothing; the fixture supplies the per-process temp dir and the check that the host tools
// are present.
class FatFormat : public FatImages {};

// Trace: 362496 gives "362 496 bytes free" and 1457664 gives "1 457 664 bytes free". A blank goes
// before each digit that has a multiple of three digits after it.
std::string free_line(size_t bytes) {
    // mdir groups the digits by threes with blanks
    std::string digits = std::to_string(bytes), grouped;
    for (size_t i = 0; i < digits.size(); ++i) {
        if (i > 0 && (digits.size() - i) % 3 == 0) grouped += ' ';
        grouped += digits[i];
    }
    return grouped + " bytes free";
}

// Every size: the boot sector's BPB as mkfs.fat writes it for that size
// (the layout DOS FORMAT uses), a clean volume, the free space mdir sees,
// and the label in the BPB and the root.
TEST_F(FatFormat, EverySizeMatchesTheStandardLayout) {
    struct Row {
        int kb;
        const char* label;
        uint8_t media;
    };
    // Media bytes: 0xF0 for 1440 KB, 0xF9 for 720 and 1200 KB, 0xFD for 360 KB. The two 360 KB
    // rows differ only in having no label or a one-letter lower-case one.
    const Row rows[] = {
        {1440, "", 0xF0}, {720, "drivers", 0xF9}, {1200, "MY DISK 1", 0xF9}, {360, "", 0xFD}, {360, "a", 0xFD},
    };
    for (const Row& r : rows) {
        SCOPED_TRACE(r.kb);
        const fs::path img = dir / "new.img", ref = dir / "ref.img";
        std::string err;
        // The serial 0x12345678 must land little-endian at offset 39. The mkfs.fat reference has
        // no label, so only its size and BPB bytes are compared.
        ASSERT_TRUE(fat::format_floppy(img.string(), {r.kb, r.label, 0x12345678}, &err)) << err;
        fs::remove(ref);
        ASSERT_EQ(run({"mkfs.fat", "-C", ref.string(), std::to_string(r.kb)}).rc, 0);
        const std::string ours = bytes_of(img), theirs = bytes_of(ref);
        ASSERT_EQ(ours.size(), theirs.size());
        EXPECT_EQ(ours.substr(11, 26), theirs.substr(11, 26)) << "BPB up to the drive number";
        EXPECT_EQ(static_cast<uint8_t>(ours[21]), r.media);
        EXPECT_EQ(ours.substr(54, 8), "FAT12   ");
        EXPECT_EQ(ours.substr(510, 2), "\x55\xAA");
        EXPECT_EQ(ours.substr(39, 4), std::string("\x78\x56\x34\x12", 4));

        const Ran fsck = run({"fsck.fat", "-n", img.string()});
        EXPECT_EQ(fsck.rc, 0) << fsck.out;
        const fat::FloppyFormat* f = fat::floppy_format(r.kb);
        ASSERT_NE(f, nullptr);
        const Ran dir_list = run({"mdir", "-i", img.string(), "::"});
        // A new volume holds no files, so mdir should count every data cluster as free.
        EXPECT_NE(dir_list.out.find(free_line(size_t{f->data_clusters()} * f->cluster_bytes())), std::string::npos)
            << dir_list.out;

        const Ran label = run({"mlabel", "-s", "-i", img.string(), "::"});
        // The expected label is the form volume_label gives, as drivers becomes DRIVERS in the
        // options test. No label means "NO NAME" in the BPB and none for mlabel, while a label is
        // padded with blanks to 11 bytes.
        const std::string want = *r.label ? *platform::volume_label(r.label) : "";
        if (want.empty()) {
            EXPECT_NE(label.out.find("has no label"), std::string::npos) << label.out;
            EXPECT_EQ(ours.substr(43, 11), "NO NAME    ");
        } else {
            EXPECT_NE(label.out.find("Volume label is " + want), std::string::npos) << label.out;
            EXPECT_EQ(ours.substr(43, 11), (want + "           ").substr(0, 11));
        }
    }
}

// The library fills what it formats: exactly data_clusters() clusters take
// files, the byte after them is refused, and the tools read every file back.
TEST_F(FatFormat, FormattedFloppyTakesFilesUpToItsSize) {
    const fs::path img = dir / "full.img";
    std::string err;
    ASSERT_TRUE(fat::format_floppy(img.string(), {360, "FULL", 1}, &err)) << err;
    const fat::FloppyFormat& f = *fat::floppy_format(360);
    auto v = Volume::open(img.string(), fat::Access::read_write, &err);
    ASSERT_NE(v, nullptr) << err;
    // A fresh volume starts with every data cluster free.
    EXPECT_EQ(v->free_clusters(), f.data_clusters());
    ASSERT_EQ(v->mkdir("SUB"), fat::Error::none);
    // The directory took one cluster; the file gets every other byte.
    const std::string data = pattern(size_t{f.data_clusters() - 1} * f.cluster_bytes(), 9);
    fat::Handle h = -1;
    ASSERT_EQ(v->create("SUB/BIG.DAT", true, &h), fat::Error::none);
    uint32_t put = 0;
    EXPECT_EQ(v->write(h, reinterpret_cast<const uint8_t*>(data.data()), static_cast<uint32_t>(data.size()), &put),
              fat::Error::none);
    EXPECT_EQ(put, data.size());
    const uint8_t more = 1;
    EXPECT_EQ(v->write(h, &more, 1, &put), fat::Error::disk_full);
    // The volume is closed before fsck.fat and mtools read the image file.
    ASSERT_EQ(v->close(&err), fat::Error::none) << err;

    const Ran fsck = run({"fsck.fat", "-n", img.string()});
    EXPECT_EQ(fsck.rc, 0) << fsck.out;
    const Tree got = mtools_tree(img);
    ASSERT_TRUE(got.count("SUB/BIG.DAT"));
    EXPECT_TRUE(got.at("SUB/BIG.DAT") == data);
}

// Dates set by name, on files and directories (whose "." and ".." follow),
// as mdir shows them.
TEST_F(FatFormat, EntryTimesSetByName) {
    const fs::path img = dir / "dates.img";
    std::string err;
    ASSERT_TRUE(fat::format_floppy(img.string(), {720, "", 0}, &err)) << err;
    auto v = Volume::open(img.string(), fat::Access::read_write, &err);
    ASSERT_NE(v, nullptr) << err;
    ASSERT_EQ(v->mkdir("DIR"), fat::Error::none);
    fat::Handle h = -1;
    ASSERT_EQ(v->create("DIR/A.TXT", true, &h), fat::Error::none);
    uint32_t put = 0;
    ASSERT_EQ(v->write(h, reinterpret_cast<const uint8_t*>("abc"), 3, &put), fat::Error::none);
    // 2001-02-03 04:05:06 and 1999-12-31 23:58:58 in DOS form
    const uint16_t file_date = (21 << 9) | (2 << 5) | 3, file_time = (4 << 11) | (5 << 5) | 3;
    const uint16_t dir_date = (19 << 9) | (12 << 5) | 31, dir_time = (23 << 11) | (58 << 5) | 29;
    // set while the file is open: closing it must not stamp it again
    EXPECT_EQ(v->set_entry_time("DIR/A.TXT", file_date, file_time), fat::Error::none);
    EXPECT_EQ(v->close_file(h), fat::Error::none);
    EXPECT_EQ(v->set_entry_time("DIR", dir_date, dir_time), fat::Error::none);
    EXPECT_EQ(v->set_entry_time("NONE", dir_date, dir_time), fat::Error::not_found);
    // The empty path names the root, which has no entry to stamp.
    EXPECT_EQ(v->set_entry_time("", dir_date, dir_time), fat::Error::access_denied);
    ASSERT_EQ(v->close(&err), fat::Error::none) << err;

    const Ran root = run({"mdir", "-i", img.string(), "::"});
    // mdir shows minutes only, so 23:58:58 appears as 23:58. The "." and ".." entries inside DIR
    // must carry its new time too.
    EXPECT_NE(root.out.find("DIR          <DIR>     1999-12-31  23:58"), std::string::npos) << root.out;
    const Ran sub = run({"mdir", "-i", img.string(), "::/DIR"});
    EXPECT_NE(sub.out.find(".            <DIR>     1999-12-31  23:58"), std::string::npos) << sub.out;
    EXPECT_NE(sub.out.find("..           <DIR>     1999-12-31  23:58"), std::string::npos) << sub.out;
    EXPECT_NE(sub.out.find("A        TXT         3 2001-02-03   4:05"), std::string::npos) << sub.out;
    const Ran fsck = run({"fsck.fat", "-n", img.string()});
    EXPECT_EQ(fsck.rc, 0) << fsck.out;
}

// volume_label upper-cases text and drops trailing blanks, taking up to eleven characters. It
// refuses empty text, a leading blank, '.', '*', a tab and non-ASCII bytes, yet format_floppy
// still takes "" as no label, as the other tests show.
TEST(FatFormatOptions, LabelsAndSizesDosRefusesAreRefused) {
    struct Row {
        const char* typed;
        const char* label;  // nullptr: refused
    };
    const Row rows[] = {
        {"drivers", "DRIVERS"}, {"MY DISK", "MY DISK"}, {"ELEVENCHARS", "ELEVENCHARS"},
        {"TRAIL  ", "TRAIL"},   {"", nullptr},          {"TWELVE CHARS", nullptr},
        {" LEAD", nullptr},     {"A.B", nullptr},       {"A*B", nullptr},
        {"TAB\t", nullptr},     {"\xC3\xA9", nullptr},
    };
    for (const Row& r : rows) {
        const std::optional<std::string> got = platform::volume_label(r.typed);
        if (r.label) {
            EXPECT_EQ(got.value_or("(refused)"), r.label) << r.typed;
        } else {
            EXPECT_FALSE(got) << r.typed;
        }
    }
    const fs::path img = fs::temp_directory_path() / ("fatformat" + std::to_string(::getpid()) + ".img");
    std::string err;
    // 800 KB is no floppy size here. Neither refusal may leave a file at img.
    EXPECT_FALSE(fat::format_floppy(img.string(), {800, "", 0}, &err));
    EXPECT_NE(err.find("800 KB"), std::string::npos) << err;
    EXPECT_FALSE(fat::format_floppy(img.string(), {1440, "A.B", 0}, &err));
    EXPECT_NE(err.find("no volume label"), std::string::npos) << err;
    EXPECT_FALSE(fs::exists(img));
}

}  // namespace
}  // namespace platform::fat_test
