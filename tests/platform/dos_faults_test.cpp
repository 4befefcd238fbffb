// Planned faults on every kind of drive: each call fails its nth time the way
// a disk would, through vector 24h where DOS offers it, and the user's files
// come through whole.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "platform/cpu.h"
#include "platform/dos/dos.h"
#include "platform/machine.h"
#include "tests/platform/dos_drives_fixture.h"
#include "tests/platform/fat_fixture.h"

namespace platform {
namespace {

using fat_test::base_files;
using fat_test::Tree;

// Adds to the per-drive-kind fixture a catch on vector 24h before every test, so the tests below
// can read in `offered` what reached the handler and set its reply through `answer`.
class DosFaults : public DosOnEachKind {
protected:
    void SetUp() override {
        DosOnEachKind::SetUp();
        catch_int24();
    }
};

// Runs every DosFaults test once for each drive kind in kDriveKinds, naming each run with
// drive_kind_name.
INSTANTIATE_TEST_SUITE_P(Drive, DosFaults, ::testing::ValuesIn(kDriveKinds), drive_kind_name);

// Each case starts a fresh machine, maps C again, catches vector 24h again and empties `offered`,
// so only the one call planned to fail counts. A vanished file or a full disk fails without
// reaching vector 24h; a hardware fault or write protection is offered there, and the call returns
// the fail-on-24h error.
TEST_P(DosFaults, EachKindFailsItsNthCallTheWayADiskWould) {
    struct Case {
        DosCall call;
        DosFault fault;
        int32_t result;
        uint16_t code;  // offered to vector 24h; 0xFFFF: not offered
    };
    const Case cases[] = {
        {DosCall::open, DosFault::vanished, -doserr::kFileNotFound, 0xFFFF},
        {DosCall::open, DosFault::hardware, -doserr::kFailOnInt24, critical::kReadFault},
        {DosCall::read, DosFault::hardware, -doserr::kFailOnInt24, critical::kReadFault},
        {DosCall::create, DosFault::write_protected, -doserr::kFailOnInt24, critical::kWriteProtect},
        {DosCall::create, DosFault::disk_full, -doserr::kAccessDenied, 0xFFFF},
        {DosCall::write, DosFault::hardware, -doserr::kFailOnInt24, critical::kWriteFault},
        {DosCall::close, DosFault::hardware, -doserr::kFailOnInt24, critical::kWriteFault},
        {DosCall::setftime, DosFault::hardware, -doserr::kFailOnInt24, critical::kWriteFault},
        {DosCall::rename, DosFault::write_protected, -doserr::kFailOnInt24, critical::kWriteProtect},
        {DosCall::mkdir, DosFault::disk_full, -doserr::kAccessDenied, 0xFFFF},
        {DosCall::rmdir, DosFault::hardware, -doserr::kFailOnInt24, critical::kWriteFault},
        {DosCall::remove, DosFault::vanished, -doserr::kFileNotFound, 0xFFFF},
    };
    for (const Case& c : cases) {
        // The fault is traced by its number because no name function for DosFault is used here.
        SCOPED_TRACE(std::string(dos_call_name(c.call)) + " " + std::to_string(static_cast<int>(c.fault)));
        machine_start();
        map('C');
        catch_int24();
        offered.clear();
        // A count of 1 makes the very first call of this kind fail; calls of other kinds run for
        // real.
        dos_fail_call(c.call, 1, c.fault);
        const uint8_t buf[4] = {1, 2, 3, 4};
        uint8_t got[4];
        int32_t result = 0;
        // OLD.TXT is opened before the switch in every case. For the open case this is the call
        // that fails; for the read case it gives the handle to read from.
        const int32_t in = dos_open("C:\\OLD.TXT", kDosRead);
        switch (c.call) {
        case DosCall::open: result = in; break;
        case DosCall::read: result = dos_read(h(in), got, 4); break;
        case DosCall::create: result = dos_create("C:\\NEW.TXT"); break;
        case DosCall::write:
        case DosCall::close:
        case DosCall::setftime: {
            // The create is of a different kind from the call under test, so it succeeds and gives
            // the handle that the planned write, setftime or close then fails on.
            const int32_t out = dos_create("C:\\NEW.TXT");
            result = c.call == DosCall::write      ? dos_write(h(out), buf, 4)
                     : c.call == DosCall::setftime ? dos_setftime(h(out), 0x5021, 0)
                                                   : dos_close(h(out));
            if (c.call == DosCall::close) {
                // A close that fails still frees its handle, so closing it a second time finds no
                // handle.
                EXPECT_EQ(dos_close(h(out)), -doserr::kInvalidHandle);  // freed
            }
            break;
        }
        case DosCall::rename: result = dos_rename("C:\\OLD.TXT", "C:\\MOVED.TXT"); break;
        case DosCall::mkdir: result = dos_mkdir("C:\\NEWDIR"); break;
        case DosCall::rmdir: result = dos_rmdir("C:\\DIR\\SUB"); break;
        case DosCall::remove: result = dos_delete("C:\\OLD.TXT"); break;
        // count is not a call and is never in the table; the case exists only so the switch covers
        // the whole enum.
        case DosCall::count: break;
        }
        EXPECT_EQ(result, c.result);
        if (c.code == 0xFFFF) {
            EXPECT_TRUE(offered.empty());
        } else {
            ASSERT_EQ(offered.size(), 1u);
            EXPECT_EQ(offered[0].di, c.code);
        }
        // Whatever failed, including a rename or delete of OLD.TXT itself, its bytes must still
        // match the base tree.
        EXPECT_EQ(read_all("C:\\OLD.TXT"), base_files().at("OLD.TXT"));  // never harmed
        // Removes NEW.TXT if this case made one, so the tree stays as the base for the next case.
        dos_delete("C:\\NEW.TXT");
    }
}

// A planned full disk takes half of a write and nothing after it.
TEST_P(DosFaults, DiskFullWritesHalfThenNothing) {
    // The second write is the one planned to fail. A disk_full fault takes half of that write, and
    // every later write takes nothing.
    dos_fail_call(DosCall::write, 2, DosFault::disk_full);
    const int32_t f = dos_create("C:\\OUT.DAT");
    ASSERT_GE(f, 0);
    const uint8_t zeros[100] = {};
    EXPECT_EQ(dos_write(h(f), zeros, 100), 100);
    // 100 bytes asked, half taken: 50.
    EXPECT_EQ(dos_write(h(f), zeros, 100), 50);
    EXPECT_EQ(dos_write(h(f), zeros, 100), 0);
    EXPECT_EQ(dos_close(h(f)), 0);
    // All three writes are counted, including the two that came up short.
    EXPECT_EQ(dos_calls(DosCall::write), 3u);
    EXPECT_TRUE(offered.empty());
    Tree expected = base_files();
    expected["OUT.DAT"] = std::string(150, '\0');
    EXPECT_EQ(tree(), expected);
}

TEST_P(DosFaults, RetryAfterAPassingFaultDoesTheRealCall) {
    // The handler answers retry. The planned fault is spent after the one failure, so the retried
    // read reads the file.
    answer = critical::kRetry;
    dos_fail_call(DosCall::read, 1, DosFault::hardware);
    const int32_t f = dos_open("C:\\OLD.TXT", kDosRead);
    ASSERT_GE(f, 0);
    uint8_t got[5];
    EXPECT_EQ(dos_read(h(f), got, 5), 5);
    EXPECT_EQ(std::string(reinterpret_cast<char*>(got), 5), base_files().at("OLD.TXT").substr(0, 5));
    EXPECT_EQ(offered.size(), 1u);
    dos_close(h(f));
}

// Parsing checks only the form and plans nothing. Planning counts writes from the start, so with
// one write done, "write:2" fails the very next one.
TEST_P(DosFaults, ParsingAFaultOnlyLooksAndPlanningPlansIt) {
    std::string err;
    ASSERT_TRUE(dos_parse_fault("write:1:hardware", &err)) << err;
    const int32_t f = dos_create("C:\\OUT.DAT");
    ASSERT_GE(f, 0);
    const uint8_t buf[4] = {1, 2, 3, 4};
    EXPECT_EQ(dos_write(h(f), buf, 4), 4);
    EXPECT_TRUE(offered.empty());
    ASSERT_TRUE(dos_plan_fault("write:2:hardware", &err)) << err;
    EXPECT_EQ(dos_write(h(f), buf, 4), -doserr::kFailOnInt24);
    EXPECT_EQ(offered.size(), 1u);
    // A count of 0 is refused, and the error shows the form CALL:N:FAULT.
    EXPECT_FALSE(dos_plan_fault("write:0:hardware", &err));
    EXPECT_NE(err.find("CALL:N:FAULT"), std::string::npos) << err;
    // The refused plan adds nothing and the earlier plan is already spent, so this write goes
    // through.
    EXPECT_EQ(dos_write(h(f), buf, 4), 4);
    EXPECT_EQ(dos_close(h(f)), 0);
    Tree expected = base_files();
    // The failed write added nothing, so the file holds only the two writes that went through:
    // eight bytes.
    expected["OUT.DAT"] = std::string("\1\2\3\4\1\2\3\4", 8);
    EXPECT_EQ(tree(), expected);
}

// A spec is valid only with all three fields: a known call, a count of at least 1 written in
// digits, and a known fault. The error text is empty exactly when parsing succeeds.
TEST(DosFaultSpec, ParsesCallCountAndFault) {
    struct Case {
        const char* text;
        bool ok;
    };
    const Case cases[] = {{"write:3:disk_full", true}, {"open:1:vanished", true},    {"rename:2:write_protected", true},
                          {"close:9:hardware", true},  {"write:0:disk_full", false}, {"write:x:disk_full", false},
                          {"write:3", false},          {"copy:1:hardware", false},   {"read:1:melted", false}};
    for (const Case& c : cases) {
        std::string err;
        // Clears DOS state between cases, so no parsed or planned fault carries over.
        dos_reset();
        EXPECT_EQ(dos_parse_fault(c.text, &err), c.ok) << c.text;
        EXPECT_EQ(err.empty(), c.ok) << c.text;
    }
}

}  // namespace
}  // namespace platform
