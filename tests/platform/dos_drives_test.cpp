// The DOS calls on every kind of drive: a FAT disk image gives the same results as a
// folder holding the same files (the same scenarios run on both), and the
// host's FAT tools judge the image afterwards.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <filesystem>
#include <string>
#include <vector>

#include "platform/cpu.h"
#include "platform/dos/dos.h"
#include "platform/fat/fat.h"
#include "platform/machine.h"
#include "tests/platform/dos_drives_fixture.h"
#include "tests/platform/fat_fixture.h"
#include "tests/platform/dos_name_cases.h"

namespace platform {
namespace {

using fat_test::base_files;
using fat_test::format;
using fat_test::Tree;
namespace fs = std::filesystem;

// Each TEST_P of DosOnEachKind runs once for each drive kind, named folder or image.
INSTANTIATE_TEST_SUITE_P(Drive, DosOnEachKind, ::testing::ValuesIn(kDriveKinds), drive_kind_name);

TEST_P(DosOnEachKind, FilesDirectoriesAndNames) {
    const std::string data = base_files().at("DIR/SUB/DATA.BIN");
    EXPECT_EQ(read_all("C:\\dir\\sub\\data.bin"), data);
    int32_t f = dos_open("c:\\DIR\\SUB\\DATA.BIN", kDosRead);
    // Handles 0 to 4 are the standard ones, so the first file opened gets 5 or more.
    ASSERT_GE(f, 5);
    EXPECT_EQ(dos_filelength(h(f)), 7000);
    EXPECT_EQ(dos_seek(h(f), 0, kSeekEnd), 7000);
    // From 7000 at the end, 10 back gives 6990, which the read below checks.
    EXPECT_EQ(dos_seek(h(f), -10, kSeekCur), 6990);
    // A seek before the start is refused with -1 and leaves the position at 6990.
    EXPECT_EQ(dos_seek(h(f), -1, kSeekSet), -1);
    uint8_t b = 0;
    EXPECT_EQ(dos_read(h(f), &b, 1), 1);
    EXPECT_EQ(b, static_cast<uint8_t>(data[6990]));
    EXPECT_EQ(dos_close(h(f)), 0);

    EXPECT_EQ(dos_chdir("dir\\sub"), 0);
    std::string cwd;
    EXPECT_EQ(dos_getcwd(0, &cwd), 0);
    // Drive 0 is the current drive; the path comes back upper-cased, without the drive or a
    // leading backslash.
    EXPECT_EQ(cwd, "DIR\\SUB");
    EXPECT_EQ(read_all("data.bin"), data);
    EXPECT_EQ(dos_rmdir("C:\\DIR\\SUB"), -doserr::kCurrentDirectory);
    // Going up past the root stops at the root.
    EXPECT_EQ(dos_chdir("..\\..\\.."), 0);
    EXPECT_EQ(dos_current_path(), "C:\\");
    EXPECT_EQ(dos_chdir("HELLO.TXT"), -doserr::kPathNotFound);
    EXPECT_EQ(dos_chdir(""), -doserr::kPathNotFound);

    EXPECT_EQ(dos_mkdir("C:\\NORV"), 0);
    // A name that differs only in case is the same name, so the folder already exists.
    EXPECT_EQ(dos_mkdir("c:\\norv"), -doserr::kAccessDenied);
    EXPECT_EQ(dos_mkdir("C:\\NODIR\\X"), -doserr::kPathNotFound);
    // A mixed-case name is stored upper-case, as the expected tree below shows.
    f = dos_create("c:\\norv\\Setup.Exe");
    ASSERT_GE(f, 5);
    const uint8_t bytes[3] = {1, 2, 3};
    EXPECT_EQ(dos_write(h(f), bytes, 3), 3);
    // The handle from create reads as well as writes.
    EXPECT_EQ(dos_seek(h(f), 1, kSeekSet), 1);
    EXPECT_EQ(dos_read(h(f), &b, 1), 1);
    EXPECT_EQ(b, 2);
    EXPECT_EQ(dos_setftime(h(f), 0x5021, 0x6000), 0);
    uint16_t date = 0, time = 0;
    EXPECT_EQ(dos_getftime(h(f), &date, &time), 0);
    EXPECT_EQ(date, 0x5021);
    EXPECT_EQ(time, 0x6000);
    EXPECT_EQ(dos_close(h(f)), 0);
    // create_new refuses a name that exists, whatever its case in the earlier call.
    EXPECT_EQ(dos_create_new("C:\\NORV\\SETUP.EXE"), -doserr::kFileExists);

    EXPECT_EQ(dos_open("c:\\nothere.txt", kDosRead), -doserr::kFileNotFound);
    EXPECT_EQ(dos_open("c:\\nodir\\x.txt", kDosRead), -doserr::kPathNotFound);
    // A directory, or the root, is never opened, created or deleted as a file.
    EXPECT_EQ(dos_open("c:\\dir", kDosRead), -doserr::kAccessDenied);
    EXPECT_EQ(dos_open("c:\\", kDosRead), -doserr::kAccessDenied);
    EXPECT_EQ(dos_create("c:\\dir"), -doserr::kAccessDenied);
    EXPECT_EQ(dos_delete("c:\\dir"), -doserr::kAccessDenied);
    EXPECT_EQ(dos_delete("c:\\hello.txt"), 0);
    EXPECT_EQ(dos_open("c:\\hello.txt", kDosRead), -doserr::kFileNotFound);
    EXPECT_EQ(dos_rmdir("C:\\DIR"), -doserr::kAccessDenied);  // not empty
    EXPECT_EQ(dos_rmdir("C:\\OLD.TXT"), -doserr::kPathNotFound);
    EXPECT_EQ(dos_mkdir("C:\\GONE"), 0);
    EXPECT_EQ(dos_rmdir("C:\\GONE"), 0);

    // New names follow the DOS rules and are never shortened.
    ASSERT_EQ(dos_mkdir("C:\\NAMES"), 0);
    Tree expected = base_files();
    // Each name case is either refused with path not found or made under the stored name in
    // c.made; the file holds the typed name, so the tree check below ties each stored name to its
    // typed one.
    for (const DosNameCase& c : kDosNameCases) {
        SCOPED_TRACE(c.typed);
        const int32_t made = dos_create(std::string("C:\\NAMES\\") + c.typed);
        if (!c.made) {
            EXPECT_EQ(made, -doserr::kPathNotFound);
            continue;
        }
        ASSERT_GE(made, 0);
        EXPECT_EQ(write_text(made, c.typed), static_cast<int32_t>(std::string(c.typed).size()));
        dos_close(h(made));
        expected[std::string("NAMES/") + c.made] = c.typed;
    }
    int opened = 0;
    while ((f = dos_open("c:\\old.txt", kDosRead)) >= 0) ++opened;
    EXPECT_EQ(opened, 15);
    EXPECT_EQ(f, -doserr::kTooManyOpenFiles);
    for (int handle = 5; handle < 20; ++handle) dos_close(static_cast<uint16_t>(handle));

    expected.erase("HELLO.TXT");
    expected["NORV/"] = "";
    expected["NORV/SETUP.EXE"] = std::string("\1\2\3", 3);
    expected["NAMES/"] = "";
    // On an image, tree() syncs and requires a clean fsck before the files are compared.
    EXPECT_EQ(tree(), expected);
}

// What DOS itself refuses, for every caller and drive: a device on the
// way (DOS would reach the device) and a path longer than the 64
// characters DOS keeps after the drive.
TEST_P(DosOnEachKind, DevicesAndOverlongPathsAreRefusedForEveryCaller) {
    // Six folders of 9 characters each ("\AAAAAAA1"), then a file: 64 characters after the drive, and 65.
    std::string folder = "C:";
    for (char c = '1'; c <= '6'; ++c) {
        folder += "\\AAAAAAA" + std::string(1, c);
        ASSERT_EQ(dos_mkdir(folder), 0) << folder;
    }
    // One character more than at_limit: 65 after the drive.
    const std::string at_limit = folder + "\\BBBBBB.TX", past_limit = folder + "\\BBBBBB.TXT";
    ASSERT_EQ(at_limit.size(), 2u + 64);
    struct Case {
        std::string path;
        int32_t error;
    };
    // A device name as the last part, with or without an extension, is access denied; as a
    // directory on the way, path not found.
    const Case cases[] = {
        {"C:\\CON", -doserr::kAccessDenied},
        {"C:\\nul.txt", -doserr::kAccessDenied},
        {"C:\\LPT1\\FILE.TXT", -doserr::kPathNotFound},
        {"C:\\DIR\\COM1.DIR\\X", -doserr::kPathNotFound},
        {past_limit, -doserr::kPathNotFound},
    };
    // Create, open and mkdir each give the same error for each path.
    for (const Case& c : cases) {
        SCOPED_TRACE(c.path);
        EXPECT_EQ(dos_create(c.path), c.error);
        EXPECT_EQ(dos_open(c.path, kDosRead), c.error);
        EXPECT_EQ(dos_mkdir(c.path), c.error);
    }
    // A path of exactly 64 characters after the drive is accepted.
    const int32_t f = dos_create(at_limit);
    ASSERT_GE(f, 5);
    EXPECT_EQ(dos_close(h(f)), 0);
    EXPECT_EQ(read_all(at_limit), "");
}

TEST_P(DosOnEachKind, ACopyReplacesItsTargetInOneStep) {
    // The copy engine's way: a complete temporary file takes the target's place.
    const int32_t temp = dos_create("C:\\DIR\\SUB\\DATA.$$$");
    ASSERT_GE(temp, 0);
    // Each piece is "piece N" plus CR LF: 9 bytes.
    for (int i = 0; i < 5; ++i) EXPECT_EQ(write_text(temp, "piece " + std::to_string(i) + "\r\n"), 9);
    EXPECT_EQ(dos_setftime(h(temp), 0x5021, 0x6000), 0);
    EXPECT_EQ(dos_close(h(temp)), 0);
    // Renaming onto an existing file replaces it, and the date and time set on the temporary file
    // come with it.
    EXPECT_EQ(dos_rename("C:\\DIR\\SUB\\DATA.$$$", "c:\\dir\\sub\\data.bin"), 0);
    EXPECT_EQ(read_all("C:\\DIR\\SUB\\DATA.BIN"), "piece 0\r\npiece 1\r\npiece 2\r\npiece 3\r\npiece 4\r\n");
    const int32_t f = dos_open("C:\\DIR\\SUB\\DATA.BIN", kDosRead);
    uint16_t date = 0, time = 0;
    EXPECT_EQ(dos_getftime(h(f), &date, &time), 0);
    EXPECT_EQ(date, 0x5021);
    EXPECT_EQ(time, 0x6000);
    // A file is never its own copy target, however it is named.
    EXPECT_EQ(dos_same_file(h(f), "c:\\dir\\..\\dir\\sub\\data.bin"), 1);
    // A different file, and one that does not exist, both give 0.
    EXPECT_EQ(dos_same_file(h(f), "C:\\OLD.TXT"), 0);
    EXPECT_EQ(dos_same_file(h(f), "C:\\NEW.TXT"), 0);
    dos_close(h(f));

    // A second drive for the cross-drive rename.
    map('A');
    // A file cannot take a directory's name, and a directory is not renamed.
    EXPECT_EQ(dos_rename("C:\\OLD.TXT", "C:\\DIR"), -doserr::kAccessDenied);
    EXPECT_EQ(dos_rename("C:\\DIR", "C:\\DIR2"), -doserr::kAccessDenied);
    // A base name longer than eight characters is refused, not shortened.
    EXPECT_EQ(dos_rename("C:\\OLD.TXT", "C:\\TOOLONGNAME.TXT"), -doserr::kPathNotFound);
    EXPECT_EQ(dos_rename("C:\\OLD.TXT", "A:\\OLD.TXT"), -doserr::kNotSameDevice);
    EXPECT_EQ(dos_rename("C:\\NONE.TXT", "C:\\X.TXT"), -doserr::kFileNotFound);
    // A move to another folder on the same drive is allowed.
    EXPECT_EQ(dos_rename("C:\\OLD.TXT", "C:\\DIR\\MOVED.TXT"), 0);

    Tree expected = base_files();
    expected["DIR/SUB/DATA.BIN"] = "piece 0\r\npiece 1\r\npiece 2\r\npiece 3\r\npiece 4\r\n";
    expected["DIR/MOVED.TXT"] = expected["OLD.TXT"];
    expected.erase("OLD.TXT");
    EXPECT_EQ(tree(), expected);
    // Drive A was only a rename target that was refused, so it holds the base files.
    EXPECT_EQ(tree('A'), base_files());
}

TEST_P(DosOnEachKind, WriteProtectedDriveOffersEveryChangeToVector24) {
    DriveOptions protect;
    protect.write_protected = true;
    map('A', protect);
    catch_int24();
    // The critical-error handler answers fail, so the create ends with that error after one offer.
    EXPECT_EQ(dos_create("A:\\NEW.TXT"), -doserr::kFailOnInt24);
    ASSERT_EQ(offered.size(), 1u);
    EXPECT_EQ(offered[0].al(), 0);            // drive A
    EXPECT_EQ(offered[0].ah() & 0x19, 0x19);  // a write; fail and retry allowed
    EXPECT_EQ(offered[0].di, critical::kWriteProtect);
    // Each change is offered to vector 24h once and fails the same way.
    EXPECT_EQ(dos_mkdir("A:\\NEWDIR"), -doserr::kFailOnInt24);
    EXPECT_EQ(dos_delete("A:\\OLD.TXT"), -doserr::kFailOnInt24);
    EXPECT_EQ(dos_rename("A:\\OLD.TXT", "A:\\NEW.TXT"), -doserr::kFailOnInt24);
    EXPECT_EQ(dos_rmdir("A:\\DIR\\SUB"), -doserr::kFailOnInt24);
    // Reading works; changing through an open handle does not.
    const int32_t f = dos_open("A:\\old.txt", kDosReadWrite);
    ASSERT_GE(f, 0);
    uint8_t buf[3];
    EXPECT_EQ(dos_read(h(f), buf, 3), 3);
    EXPECT_EQ(dos_write(h(f), buf, 3), -doserr::kFailOnInt24);
    EXPECT_EQ(dos_setftime(h(f), 0x5021, 0), -doserr::kFailOnInt24);
    EXPECT_EQ(dos_close(h(f)), 0);
    for (const Regs& r : offered) EXPECT_EQ(r.di, critical::kWriteProtect);
    // Seven offers: create, mkdir, delete, rename, rmdir, write and setftime; the open and the
    // read made none.
    EXPECT_EQ(offered.size(), 7u);
    // Retry is honoured a bounded number of times.
    offered.clear();
    // With retry as the answer, the first offer is followed by kMaxRetries more, then the call
    // fails.
    answer = critical::kRetry;
    EXPECT_EQ(dos_create("A:\\NEW.TXT"), -doserr::kFailOnInt24);
    EXPECT_EQ(offered.size(), static_cast<size_t>(critical::kMaxRetries + 1));
    // After the reset the drive holds its base files and no journal file is left beside the
    // backing.
    dos_reset();
    EXPECT_EQ(tree('A'), base_files());
    EXPECT_FALSE(fs::exists(backing('A').string() + "-journal"));
}

// A file marked to keep (read-only; on an image also hidden or system) is
// never truncated, replaced or deleted, and a read-only one is not opened
// for writing; the copy engine's temporary file cannot take its place.
TEST_P(DosOnEachKind, FilesMarkedToKeepAreNeverReplacedOrDeleted) {
    struct Mark {
        const char* mattrib;  // the attribute as mtools sets it on an image
        int32_t attribute;
    };
    std::vector<Mark> marks{{"+r", kDosAttrReadOnly}};
    // A folder drive marks a file only through host permissions, so hidden and system are tried on
    // images alone.
    if (image()) marks.insert(marks.end(), {{"+h", kDosAttrHidden}, {"+s", kDosAttrSystem}});
    for (const Mark& mark : marks) {
        SCOPED_TRACE(mark.mattrib);
        // Each mark starts from a fresh backing; the second reset comes before the host tool
        // changes the backing, and the map after it reads the mark.
        dos_reset();
        fs::remove_all(backing('C'));
        map('C');
        dos_reset();
        if (image()) {
            const fat_test::Ran r = fat_test::run({"mattrib", "-i", backing('C').string(), mark.mattrib, "::OLD.TXT"});
            ASSERT_EQ(r.rc, 0) << r.out;
        } else {
            // Removing the owner's write permission is how a folder drive shows read-only.
            fs::permissions(backing('C') / "OLD.TXT", fs::perms::owner_read | fs::perms::group_read);
        }
        map('C');
        // The attribute read back is exactly the mark, with nothing else set.
        EXPECT_EQ(dos_get_attributes("C:\\OLD.TXT"), mark.attribute);

        const int32_t temp = dos_create_new("C:\\INST0000.$$$");
        ASSERT_GE(temp, 0);
        EXPECT_EQ(write_text(temp, "new bytes"), 9);
        EXPECT_EQ(dos_close(h(temp)), 0);
        // The temporary file cannot take the kept file's place.
        EXPECT_EQ(dos_rename("C:\\INST0000.$$$", "C:\\OLD.TXT"), -doserr::kAccessDenied);
        EXPECT_EQ(dos_create("C:\\old.txt"), -doserr::kAccessDenied);
        EXPECT_EQ(dos_delete("C:\\OLD.TXT"), -doserr::kAccessDenied);
        const int32_t for_writing = dos_open("C:\\OLD.TXT", kDosReadWrite);
        // Only read-only blocks opening for writing; a hidden or system file opens read-write.
        if (mark.attribute == kDosAttrReadOnly) {
            EXPECT_EQ(for_writing, -doserr::kAccessDenied);
        } else {
            EXPECT_GE(for_writing, 0);
            if (for_writing >= 0) dos_close(h(for_writing));
        }
        // It can still be read, and the temporary file goes as usual.
        EXPECT_EQ(read_all("C:\\OLD.TXT"), base_files().at("OLD.TXT"));
        EXPECT_EQ(dos_delete("C:\\INST0000.$$$"), 0);
        if (image()) {
            std::string err;
            EXPECT_TRUE(dos_sync(&err)) << err;
            EXPECT_EQ(fsck(backing('C')), "");
            // mtype reads the file straight from the image, showing its bytes are unchanged.
            const fat_test::Ran r = fat_test::run({"mtype", "-i", backing('C').string(), "::OLD.TXT"});
            EXPECT_EQ(r.out, base_files().at("OLD.TXT"));
        } else {
            EXPECT_EQ(tree(), base_files());
        }
    }
}

// What only an image drive has.
class DosImage : public fat_test::FatImages {
protected:
    void SetUp() override {
        FatImages::SetUp();
        machine_start();
    }
    void TearDown() override {
        dos_reset();
        FatImages::TearDown();
    }
};

TEST_F(DosImage, MapsOnlyWhatItCanMountAndSaysWhy) {
    std::string err;
    // A path that does not exist is neither folder nor image.
    EXPECT_FALSE(dos_map_drive('D', (dir / "none.img").string(), &err));
    EXPECT_NE(err.find("cannot map drive D: no folder or disk image"), std::string::npos) << err;
    // 4096 bytes of 'x' hold no FAT file system.
    fat_test::put_bytes(dir / "text.img", std::string(4096, 'x'));
    EXPECT_FALSE(dos_map_drive('D', (dir / "text.img").string(), &err));
    EXPECT_NE(err.find("no FAT file system"), std::string::npos) << err;

    // Two files on one cluster: neither is read as if whole, nor written.
    const fs::path img = make(format("1440"));
    {
        auto v = fat::Volume::open(img.string(), fat::Access::read_only, &err);
        ASSERT_TRUE(v);
        const uint32_t old_cluster = v->lookup("OLD.TXT").entry.cluster;
        std::string bytes = fat_test::bytes_of(img);
        // The directory entry starts with the 11-byte padded name; bytes 26 and 27 hold the low
        // word of its first cluster, so HELLO.TXT is made to start on OLD.TXT's cluster.
        const size_t entry = bytes.find("HELLO   TXT");
        bytes[entry + 26] = static_cast<char>(old_cluster);
        bytes[entry + 27] = static_cast<char>(old_cluster >> 8);
        fat_test::put_bytes(img, bytes);
    }
    // A cross-linked image is refused for writing; the error names the clash and says to map it
    // read-only.
    EXPECT_FALSE(dos_map_drive('D', img.string(), &err));
    EXPECT_NE(err.find("also belongs to"), std::string::npos) << err;
    EXPECT_NE(err.find("read-only"), std::string::npos) << err;
    DriveOptions protect;
    protect.write_protected = true;
    // Mapped read-only, the image is accepted.
    ASSERT_TRUE(dos_map_drive('D', img.string(), &err, protect)) << err;
    // HELLO.TXT would read as OLD.TXT's bytes: a read fault instead.
    EXPECT_EQ(read_all("D:\\HELLO.TXT"), "(error -" + std::to_string(doserr::kFailOnInt24) + ")");
    // Files the clash does not touch read normally.
    EXPECT_EQ(read_all("D:\\DIR\\SUB\\DATA.BIN"), base_files().at("DIR/SUB/DATA.BIN"));

    // A file whose chain runs out: a read fault, and the damage told once.
    std::vector<Regs> offered;
    // The critical-error handler records each offer and answers fail.
    routine_set({0x6000, 0}, [&](Regs& r) {
        offered.push_back(r);
        r.set_al(critical::kFail);
    });
    setvect(0x24, {0x6000, 0});
    const fs::path img2 = make(format("720"), "short.img");
    {
        std::string bytes = fat_test::bytes_of(img2);
        // Bytes 28 to 31 of the entry hold the size little-endian, so setting byte 29 to 10h makes
        // it 1000h, 4096 bytes.
        const size_t entry = bytes.find("EMPTY      ");
        bytes[entry + 29] = 0x10;  // 4 KB in no cluster at all
        fat_test::put_bytes(img2, bytes);
    }
    ASSERT_TRUE(dos_map_drive('E', img2.string(), &err, protect)) << err;
    ::testing::internal::CaptureStderr();
    // Both opens raise a read fault, but the stderr message below appears once.
    EXPECT_EQ(dos_open("E:\\EMPTY", kDosRead), -doserr::kFailOnInt24);
    EXPECT_EQ(dos_open("E:\\EMPTY", kDosRead), -doserr::kFailOnInt24);
    const std::string said = ::testing::internal::GetCapturedStderr();
    EXPECT_NE(said.find("drive E: " + fs::canonical(img2).string() + " is damaged: \\EMPTY"), std::string::npos)
        << said;
    // No second "is damaged" after the first: the damage is told once per file.
    EXPECT_EQ(said.find("is damaged", said.find("is damaged") + 1), std::string::npos) << said;
    ASSERT_EQ(offered.size(), 2u);
    EXPECT_EQ(offered[0].di, critical::kReadFault);
    EXPECT_EQ(offered[0].al(), 4);                      // drive E
    EXPECT_EQ(read_all("E:\\HELLO.TXT"), "hello\r\n");  // the rest reads

    // An image nobody may write is a write-protected disk.
    const fs::path img3 = make(format("360"), "locked.img");
    // No write permission for anyone on the image file.
    fs::permissions(img3, fs::perms::owner_read | fs::perms::group_read | fs::perms::others_read);
    ASSERT_TRUE(dos_map_drive('F', img3.string(), &err)) << err;
    offered.clear();
    // The change is offered to vector 24h as a write-protect error, as for a protected drive.
    EXPECT_EQ(dos_mkdir("F:\\NEW"), -doserr::kFailOnInt24);
    ASSERT_EQ(offered.size(), 1u);
    EXPECT_EQ(offered[0].di, critical::kWriteProtect);
}

// The DOS calls on an image and a volume called directly (as the disk
// packer calls it) refuse alike: one set of rules answers both.
TEST_F(DosImage, TheDosCallsAndTheVolumeRefuseAlike) {
    // One base image with OLD.TXT read-only serves every case.
    const fs::path base = make(format("1440"), "rules.img");
    ASSERT_EQ(fat_test::run({"mattrib", "-i", base.string(), "+r", "::OLD.TXT"}).rc, 0);
    enum class Call { open_read, open_write, create, create_new, remove, mkdir, rename };
    // An existing file, a read-only file, a directory, the root, a missing file, a name with two
    // dots and a path through a missing folder.
    const char* const paths[] = {"HELLO.TXT", "OLD.TXT", "DIR", "\\", "NEW.TXT", "A.B.C", "NODIR\\X.TXT"};
    struct Case {
        Call call;
        std::string path, to;
    };
    std::vector<Case> cases;
    for (const Call call :
         {Call::open_read, Call::open_write, Call::create, Call::create_new, Call::remove, Call::mkdir})
        for (const char* p : paths) cases.push_back({call, p, ""});
    for (const char* to : paths) cases.push_back({Call::rename, "HELLO.TXT", to});
    for (const char* from : {"NEW.TXT", "\\", "NODIR\\X.TXT"}) cases.push_back({Call::rename, from, "X.TXT"});

    // Maps a DOS result to the volume's error; a success is none, and any error code not listed is
    // io.
    const auto as_volume_error = [](int32_t r) {
        if (r >= 0) return fat::Error::none;
        switch (-r) {
        case doserr::kFileNotFound: return fat::Error::not_found;
        case doserr::kPathNotFound: return fat::Error::path_not_found;
        case doserr::kFileExists: return fat::Error::exists;
        case doserr::kAccessDenied: return fat::Error::access_denied;
        }
        return fat::Error::io;
    };
    const fs::path by_dos = dir / "by_dos.img", by_volume = dir / "by_volume.img";
    for (const Case& c : cases) {
        SCOPED_TRACE(std::to_string(static_cast<int>(c.call)) + " " + c.path + " " + c.to);
        // Both images start from the base again for each case.
        fs::copy_file(base, by_dos, fs::copy_options::overwrite_existing);
        fs::copy_file(base, by_volume, fs::copy_options::overwrite_existing);
        std::string err;
        ASSERT_TRUE(dos_map_drive('C', by_dos.string(), &err)) << err;
        const std::string p = "C:\\" + c.path, to = "C:\\" + c.to;
        int32_t d = 0;
        switch (c.call) {
        case Call::open_read: d = dos_open(p, kDosRead); break;
        case Call::open_write: d = dos_open(p, kDosReadWrite); break;
        case Call::create: d = dos_create(p); break;
        case Call::create_new: d = dos_create_new(p); break;
        case Call::remove: d = dos_delete(p); break;
        case Call::mkdir: d = dos_mkdir(p); break;
        case Call::rename: d = dos_rename(p, to); break;
        }
        // The reset comes before the images are compared, so the DOS side's changes are in by_dos.
        dos_reset();

        auto v = fat::Volume::open(by_volume.string(), fat::Access::read_write, &err);
        ASSERT_TRUE(v) << err;
        fat::Handle fh = -1;
        fat::Error e = fat::Error::none;
        switch (c.call) {
        case Call::open_read: e = v->open_file(c.path, false, &fh); break;
        case Call::open_write: e = v->open_file(c.path, true, &fh); break;
        case Call::create: e = v->create(c.path, false, &fh); break;
        case Call::create_new: e = v->create(c.path, true, &fh); break;
        case Call::remove: e = v->remove(c.path); break;
        case Call::mkdir: e = v->mkdir(c.path); break;
        case Call::rename: e = v->rename(c.path, c.to); break;
        }
        // Both paths must give the same error, or both succeed.
        EXPECT_EQ(e, as_volume_error(d)) << "DOS gave " << d;
        ASSERT_EQ(v->close(&err), fat::Error::none) << err;
        v.reset();
        // A refused call changes nothing; one allowed leaves the same files.
        if (d < 0) {
            EXPECT_EQ(fat_test::bytes_of(by_dos), fat_test::bytes_of(base));
            EXPECT_EQ(fat_test::bytes_of(by_volume), fat_test::bytes_of(base));
        } else {
            // An allowed call may lay the bytes out differently, so the file trees are compared
            // instead.
            EXPECT_EQ(mtools_tree(by_dos), mtools_tree(by_volume));
        }
    }
}

TEST_F(DosImage, OneImageAtTwoLettersIsOneDiskAndHostPathsNameTheImage) {
    const fs::path img = make(format("1440"));
    const std::string pristine = fat_test::bytes_of(img);
    std::string err;
    ASSERT_TRUE(dos_map_drive('C', img.string(), &err)) << err;
    // A differently spelled path to the same image; the same-file checks below treat both letters
    // as one disk.
    ASSERT_TRUE(dos_map_drive('D', (dir / "." / "disk.img").string(), &err)) << err;
    const int32_t f = dos_open("C:\\DIR\\SUB\\DATA.BIN", kDosRead);
    ASSERT_GE(f, 0);
    EXPECT_EQ(dos_same_file(h(f), "D:\\dir\\sub\\data.bin"), 1);
    EXPECT_EQ(dos_same_file(h(f), "D:\\OLD.TXT"), 0);
    dos_close(h(f));
    const std::string canon = fs::canonical(img).string();
    // A host path is the canonical image path, a colon and the upper-cased DOS path.
    EXPECT_EQ(dos_host_path("c:\\dir\\sub\\data.bin"), canon + ":\\DIR\\SUB\\DATA.BIN");
    EXPECT_EQ(dos_host_path("C:\\"), canon + ":\\");
    // A new name in a folder that exists still has a host path; a missing folder gives an empty
    // string.
    EXPECT_EQ(dos_host_path("C:\\DIR\\new.txt"), canon + ":\\DIR\\NEW.TXT");
    EXPECT_EQ(dos_host_path("C:\\NODIR\\X"), "");
    // Letters that remain keep the image open and writable.
    fs::create_directories(dir / "folder");
    // Remapping C to a folder leaves D with the image, and D can still write to it.
    ASSERT_TRUE(dos_map_drive('C', (dir / "folder").string(), &err)) << err;
    const int32_t out = dos_create("D:\\NEW.TXT");
    ASSERT_GE(out, 0);
    EXPECT_EQ(write_text(out, "new"), 3);
    dos_close(h(out));
    // Nothing reaches the image file before a sync.
    EXPECT_EQ(fat_test::bytes_of(img), pristine);
    EXPECT_FALSE(fs::exists(img.string() + "-journal"));
    ASSERT_TRUE(dos_sync(&err)) << err;
    // The sync writes the change and leaves no journal file behind.
    EXPECT_NE(fat_test::bytes_of(img), pristine);
    EXPECT_FALSE(fs::exists(img.string() + "-journal"));
    EXPECT_EQ(fsck(img), "");
    EXPECT_EQ(mtools_tree(img).at("NEW.TXT"), "new");
}

TEST_F(DosImage, AFullImageIsAShortCountAndAFullRootRefusesNewNames) {
    const fs::path img = make(format("360"));
    std::string err;
    // Measured while no drive holds the image (a writer keeps readers out).
    auto free_bytes = [&] {
        auto v = fat::Volume::open(img.string(), fat::Access::read_only, &err);
        return v ? v->free_bytes() : 0;
    };
    // The free space is measured before any drive holds the image.
    const uint64_t room = free_bytes();
    ASSERT_GT(room, 0u) << err;
    ASSERT_TRUE(dos_map_drive('A', img.string(), &err)) << err;
    const int32_t f = dos_create("A:\\BIG.BIN");
    ASSERT_GE(f, 0);
    static uint8_t chunk[60000];
    uint64_t written = 0;
    int32_t put;
    while ((put = dos_write(h(f), chunk, sizeof chunk)) == static_cast<int32_t>(sizeof chunk)) written += put;
    ASSERT_GE(put, 0);
    written += static_cast<uint64_t>(put);
    EXPECT_EQ(written, room);
    // A write to a full disk returns 0, not an error.
    EXPECT_EQ(dos_write(h(f), chunk, 10), 0);
    EXPECT_EQ(dos_close(h(f)), 0);
    // A new folder needs a cluster, and none is left.
    EXPECT_EQ(dos_mkdir("A:\\NEWDIR"), -doserr::kAccessDenied);
    // The root has 112 entries; a full one refuses a new name.
    int made = 0;
    int32_t r = 0;
    // Makes files in the root until one is refused; 200 is a bound well above the 112 entries.
    while (made < 200 && (r = dos_create("A:\\F" + std::to_string(made))) >= 0) {
        dos_close(h(r));
        ++made;
    }
    EXPECT_EQ(r, -doserr::kAccessDenied);
    EXPECT_EQ(made, 112 - 10);  // the label, five names (one long, four entries), DIR, BIG.BIN
    dos_reset();                // syncs
    EXPECT_EQ(fsck(img), "");
    // The whole free space went into BIG.BIN, and after the sync the image has none left.
    EXPECT_EQ(mtools_tree(img).at("BIG.BIN").size(), room);
    EXPECT_EQ(free_bytes(), 0u);
}

}  // namespace
}  // namespace platform
