/*
 * Tests the far heap and the DOS file calls over a scratch folder. The heap tests check that each
 * block is charged to a byte budget in 16-byte paragraphs plus one paragraph of header, and that
 * freeing a pointer that is no block leaves the budget alone. The Dos fixture adds a mixed-case
 * Dos\Bin folder, a five-byte DosInst.inf and a file outside the drive. On this layout the tests
 * check lookup that ignores case, a current directory for each drive, names made in DOS form, the
 * error codes, that no path leads out of the drive folder, write protection through vector 24h,
 * and the limit on open files.
 */
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>

#include "platform/cpu.h"
#include "platform/dos/dos.h"
#include "platform/farheap.h"
#include "platform/machine.h"
#include "platform/run/program.h"
#include "tests/platform/dos_fixture.h"

namespace platform {
namespace {

namespace fs = std::filesystem;

// A pointer that is no block is told on stderr as the program's own line.
TEST(FarHeap, AStrangePointerIsToldAsTheProgramsLine) {
    // Sets the far heap budget to 1000 bytes with no blocks.
    farheap_reset(1000);
    // The program name is saved and put back, so later tests see the name they had before.
    const std::string name = program_name();
    set_program_name("heapprog");
    uint8_t not_a_block = 0;
    testing::internal::CaptureStderr();
    farfree(&not_a_block);
    const std::string err = testing::internal::GetCapturedStderr();
    set_program_name(name);
    EXPECT_TRUE(err.starts_with("heapprog: farfree: ")) << err;
    EXPECT_TRUE(err.ends_with(" is not a block of the far heap; ignored\n")) << err;
    // The pointer is ignored, so nothing is given back to the budget and nothing is taken from it.
    EXPECT_EQ(farcoreleft(), 1000u);
}

TEST(FarHeap, BudgetIsChargedInParagraphsAndGivenBack) {
    farheap_reset(1000);
    // 100 bytes round up to 112, the next multiple of 16, and the header paragraph adds 16, so 128
    // is charged and 872 is left.
    uint8_t* a = farmalloc(100);  // 112 + 16
    ASSERT_NE(a, nullptr);
    EXPECT_EQ(farcoreleft(), 1000u - 128u);
    // 900 bytes plus 16 of header is more than the 872 left.
    EXPECT_EQ(farmalloc(900), nullptr);
    // 800 is already a multiple of 16, so 816 is charged, which leaves 1000 - 128 - 816 = 56.
    uint8_t* b = farmalloc(800);  // 800 + 16
    ASSERT_NE(b, nullptr);
    EXPECT_EQ(farmalloc(33), nullptr);  // 56 left: 48 + 16 does not fit
    uint8_t* c = farmalloc(32);         // 32 + 16 does
    ASSERT_NE(c, nullptr);
    farfree(c);
    farfree(a);
    // With a and c freed, only b's 816 bytes are still charged.
    EXPECT_EQ(farcoreleft(), 1000u - 816u);
    // Freeing null is allowed and changes nothing.
    farfree(nullptr);
    farfree(b);
    EXPECT_EQ(farcoreleft(), 1000u);
    // A request for zero bytes gives no block.
    EXPECT_EQ(farmalloc(0), nullptr);
    MachineConfig cfg;
    cfg.far_heap = 100 * 1024;
    machine_start(cfg);  // a fresh machine: empty heap with its budget
    EXPECT_EQ(farheap_blocks(), 0u);
    EXPECT_EQ(farcoreleft(), 100u * 1024u);
    // 4 * 80 * 480 = 153600 bytes, more than the 102400-byte budget, so it is refused.
    EXPECT_EQ(farmalloc(4 * 80 * 480), nullptr);
    // With no size given, the reset gives a budget large enough for the 153600-byte block below.
    farheap_reset();
    uint8_t* big = farmalloc(4 * 80 * 480);  // more than 64 KiB in one block
    ASSERT_NE(big, nullptr);
    // Writing the last byte shows that the whole block, past 64 KiB, can be used.
    big[4 * 80 * 480 - 1] = 1;
    EXPECT_EQ(farheap_blocks(), 1u);
    // Empties the heap, so the large block does not carry into other tests.
    farheap_reset();
}

// Adds to the scratch folder a mixed-case Dos\Bin tree, a five-byte DosInst.inf inside C: and a
// file in the outside folder, which must stay out of reach.
class Dos : public DosFolders {
protected:
    void SetUp() override {
        DosFolders::SetUp();
        fs::create_directories(root / "c" / "Dos" / "Bin");
        put(root / "c" / "Dos" / "DosInst.inf", "hello");
        put(root / "outside" / "secret", "x");
    }
};

TEST_F(Dos, CaseInsensitiveLookupAndPerDriveCurrentDirectory) {
    // The upper-case DOS name finds the host's mixed-case Dos\DosInst.inf, and the handle given is
    // at least 5.
    int32_t h = dos_open("C:\\DOS\\DOSINST.INF", kDosRead);
    ASSERT_GE(h, 5);
    uint8_t buf[16] = {};
    EXPECT_EQ(dos_read(static_cast<uint16_t>(h), buf, 16), 5);
    EXPECT_EQ(std::string(reinterpret_cast<char*>(buf), 5), "hello");
    // At the end of the file a read returns 0 bytes, not an error.
    EXPECT_EQ(dos_read(static_cast<uint16_t>(h), buf, 16), 0);
    EXPECT_EQ(dos_filelength(static_cast<uint16_t>(h)), 5);
    EXPECT_EQ(dos_close(static_cast<uint16_t>(h)), 0);

    // A: is mapped to C:'s Dos folder, so A:'s root holds DOSINST.INF.
    ASSERT_TRUE(dos_map_drive('A', (root / "c" / "Dos").string()));
    // The relative path is taken on the current drive, C:. getcwd below reports the host's own
    // case and no leading backslash.
    EXPECT_EQ(dos_chdir("dos\\bin"), 0);
    std::string cwd;
    // Drive 0 in getcwd is the current drive, here C:, and 1 is A:.
    EXPECT_EQ(dos_getcwd(0, &cwd), 0);
    EXPECT_EQ(cwd, "Dos\\Bin");
    EXPECT_EQ(dos_getcwd(1, &cwd), 0);
    EXPECT_EQ(cwd, "");                         // A: keeps its own
    EXPECT_EQ(dos_chdir("..\\..\\..\\.."), 0);  // stops at the root
    EXPECT_EQ(dos_getcwd(0, &cwd), 0);
    EXPECT_EQ(cwd, "");
    // In setdrive and getdrive, 0 is A:, so the relative open below looks in A:'s root, which is
    // C:\Dos.
    EXPECT_EQ(dos_setdrive(0), 0);
    EXPECT_EQ(dos_getdrive(), 0);
    EXPECT_GE(dos_open("dosinst.INF", kDosRead), 5);
    // Drive 7 is H:, which is not mapped.
    EXPECT_EQ(dos_setdrive(7), -doserr::kInvalidDrive);
}

TEST_F(Dos, NewNamesInDosFormAndErrors) {
    EXPECT_EQ(dos_mkdir("C:\\NORV"), 0);
    // The second mkdir differs from the first only in case, so the folder already exists.
    EXPECT_EQ(dos_mkdir("c:\\norv"), -doserr::kAccessDenied);  // exists
    // The lower-case name is made upper case on the host: NORV\SETUP.EXE, as the existence check
    // below shows.
    const int32_t h = dos_create("c:\\norv\\Setup.Exe");
    ASSERT_GE(h, 5);
    const uint8_t data[3] = {1, 2, 3};
    EXPECT_EQ(dos_write(static_cast<uint16_t>(h), data, 3), 3);
    // Seeking to offset 1 makes the next read return the second byte written, 2.
    EXPECT_EQ(dos_seek(static_cast<uint16_t>(h), 1, kSeekSet), 1);
    uint8_t b = 0;
    EXPECT_EQ(dos_read(static_cast<uint16_t>(h), &b, 1), 1);
    EXPECT_EQ(b, 2);
    // The date packs the years since 1980 in bits 9 and up, the month in bits 5 to 8 and the day
    // in bits 0 to 4. The time packs the hour in bits 11 and up, the minute in bits 5 to 10 and
    // half the seconds in bits 0 to 4, so 5 here means 10 seconds.
    EXPECT_EQ(dos_setftime(static_cast<uint16_t>(h), (2020 - 1980) << 9 | 3 << 5 | 14, 10 << 11 | 30 << 5 | 5), 0);
    uint16_t date = 0, time = 0;
    EXPECT_EQ(dos_getftime(static_cast<uint16_t>(h), &date, &time), 0);
    EXPECT_EQ(date, (2020 - 1980) << 9 | 3 << 5 | 14);
    EXPECT_EQ(time, 10 << 11 | 30 << 5 | 5);
    dos_close(static_cast<uint16_t>(h));
    EXPECT_TRUE(fs::exists(root / "c" / "NORV" / "SETUP.EXE"));

    // A missing file gives file-not-found, but a missing folder or an unmapped drive (q:) gives
    // path-not-found, and opening a folder gives access-denied.
    EXPECT_EQ(dos_open("c:\\nothere.txt", kDosRead), -doserr::kFileNotFound);
    EXPECT_EQ(dos_open("c:\\nodir\\x.txt", kDosRead), -doserr::kPathNotFound);
    EXPECT_EQ(dos_open("q:\\x", kDosRead), -doserr::kPathNotFound);
    EXPECT_EQ(dos_open("c:\\dos", kDosRead), -doserr::kAccessDenied);
    // Handle 3 was never opened by this test, and handle 5 was closed before the test reached
    // these lines.
    EXPECT_EQ(dos_read(3, &b, 1), -doserr::kInvalidHandle);
    EXPECT_EQ(dos_read(99, &b, 1), -doserr::kInvalidHandle);
    EXPECT_EQ(dos_close(5), -doserr::kInvalidHandle);
    EXPECT_EQ(dos_delete("c:\\norv\\setup.exe"), 0);
    EXPECT_FALSE(fs::exists(root / "c" / "NORV" / "SETUP.EXE"));
    std::string err;
    // Mapping a drive to a folder that does not exist fails and names the drive in the error.
    EXPECT_FALSE(dos_map_drive('D', (root / "none").string(), &err));
    EXPECT_NE(err.find("cannot map drive D"), std::string::npos);
}

TEST_F(Dos, NoEscapeFromTheDriveFolder) {
    // A .. at the root stays at the root, so the path looks for C:\outside\secret, which is not
    // there. A host path is no DOS path at all.
    EXPECT_EQ(dos_open("c:\\..\\outside\\secret", kDosRead), -doserr::kPathNotFound);
    EXPECT_EQ(dos_open((root / "outside" / "secret").string(), kDosRead), -doserr::kPathNotFound);
    fs::create_directory_symlink(root / "outside", root / "c" / "link");
    // A symlink inside the drive that leads out of it is found but refused.
    EXPECT_EQ(dos_open("c:\\link\\secret", kDosRead), -doserr::kAccessDenied);
    // The host path is resolved with .. held at the root and the host's case, so it ends at the
    // Dos folder under c.
    EXPECT_EQ(dos_host_path("c:\\..\\..\\dos"), (root / "c" / "Dos").string());
}

// A routine at 6000:0000 is set on vector 24h. It records each offer and replies with `answer` in
// AL.
TEST_F(Dos, WriteProtectedDriveOffersEveryChangeToVector24) {
    fs::create_directories(root / "a");
    std::ofstream(root / "a" / "OLD.TXT") << "old";
    DriveOptions protect;
    protect.write_protected = true;
    ASSERT_TRUE(dos_map_drive('A', (root / "a").string(), nullptr, protect));
    std::vector<Regs> offered;
    uint8_t answer = critical::kFail;
    routine_set({0x6000, 0}, [&](Regs& r) {
        offered.push_back(r);
        r.set_al(answer);
    });
    setvect(0x24, {0x6000, 0});

    EXPECT_EQ(dos_create("A:\\NEW.TXT"), -doserr::kFailOnInt24);
    ASSERT_EQ(offered.size(), 1u);
    // AL holds the drive number, 0 for A. In AH, bit 0 marks a write, and bits 3 and 4 mark that
    // fail and retry are allowed.
    EXPECT_EQ(offered[0].al(), 0);            // drive A
    EXPECT_EQ(offered[0].ah() & 0x01, 0x01);  // a write
    EXPECT_EQ(offered[0].ah() & 0x18, 0x18);  // fail and retry allowed
    EXPECT_EQ(offered[0].di, critical::kWriteProtect);
    EXPECT_FALSE(fs::exists(root / "a" / "NEW.TXT"));
    EXPECT_EQ(dos_mkdir("A:\\DIR"), -doserr::kFailOnInt24);
    EXPECT_EQ(dos_delete("A:\\OLD.TXT"), -doserr::kFailOnInt24);
    EXPECT_TRUE(fs::exists(root / "a" / "OLD.TXT"));
    // Reading works; writing through an open handle does not.
    const int32_t h = dos_open("A:\\old.txt", kDosReadWrite);
    ASSERT_GE(h, 0);
    uint8_t buf[3];
    EXPECT_EQ(dos_read(static_cast<uint16_t>(h), buf, 3), 3);
    EXPECT_EQ(dos_write(static_cast<uint16_t>(h), buf, 3), -doserr::kFailOnInt24);
    // Retry is honoured a bounded number of times.
    offered.clear();
    answer = critical::kRetry;
    EXPECT_EQ(dos_create("A:\\NEW.TXT"), -doserr::kFailOnInt24);
    // A reply of retry is honoured kMaxRetries times; then one more offer and the call still
    // fails.
    EXPECT_EQ(offered.size(), static_cast<size_t>(critical::kMaxRetries + 1));
    // Drive C is not protected and never reaches the handler.
    offered.clear();
    const int32_t c = dos_create("C:\\NEW.TXT");
    EXPECT_GE(c, 0);
    EXPECT_TRUE(offered.empty());
}

// With no routine on vector 24h, the default handler reports the error on stderr and answers fail.
TEST_F(Dos, DefaultCriticalErrorHandlerFails) {
    fs::create_directories(root / "a");
    DriveOptions protect;
    protect.write_protected = true;
    ASSERT_TRUE(dos_map_drive('A', (root / "a").string(), nullptr, protect));
    ::testing::internal::CaptureStderr();
    EXPECT_EQ(dos_create("A:\\NEW.TXT"), -doserr::kFailOnInt24);
    const std::string said = ::testing::internal::GetCapturedStderr();
    EXPECT_NE(said.find("critical error 00h writing drive A"), std::string::npos) << said;
}

// Opens the same file until it fails. Fifteen opens succeed, and the next gives
// too-many-open-files.
TEST_F(Dos, TooManyOpenFiles) {
    int opened = 0;
    int32_t h = 0;
    while ((h = dos_open("c:\\dos\\dosinst.inf", kDosRead)) >= 0) ++opened;
    EXPECT_EQ(opened, 15);
    EXPECT_EQ(h, -doserr::kTooManyOpenFiles);
}

}  // namespace
}  // namespace platform
