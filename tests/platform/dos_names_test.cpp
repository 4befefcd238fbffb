// The one conversion between host times and DOS dates, and DOS paths split
// and joined, as the FAT volumes, the DOS calls and the disk packer use them.
#include <gtest/gtest.h>

#include <ctime>
#include <string>
#include <vector>

#include "platform/dos_names/dos_names.h"
#include "tests/platform/dos_name_cases.h"

namespace platform {
namespace {

// Builds a host time from local clock fields. tm_isdst = -1 lets mktime decide whether summer time
// applies.
std::time_t local(int year, int month, int day, int hour, int minute, int second) {
    std::tm tm{};
    tm.tm_year = year - 1900;
    tm.tm_mon = month - 1;
    tm.tm_mday = day;
    tm.tm_hour = hour;
    tm.tm_min = minute;
    tm.tm_sec = second;
    tm.tm_isdst = -1;
    return std::mktime(&tm);
}

// A DOS stamp holds two-second steps from 1980-01-01 to 2107-12-31 23:59:58. Earlier host times
// become the first stamp, later ones the last, and odd seconds round down: 23:58:03 stores 1 in
// the seconds field, 10:30:58 stores 29.
TEST(DosStamp, HostTimesAreHeldBetween1980And2107) {
    struct Row {
        int year, month, day, hour, minute, second;
        DosStamp want;
    };
    const Row rows[] = {
        {1970, 1, 2, 0, 0, 0, kFirstDosStamp},
        {1979, 12, 31, 23, 59, 59, kFirstDosStamp},
        {1980, 1, 1, 0, 0, 0, {1 << 5 | 1, 0}},
        {1980, 1, 1, 0, 0, 1, {1 << 5 | 1, 0}},  // odd seconds round down
        {1999, 12, 31, 23, 58, 3, {19 << 9 | 12 << 5 | 31, 23 << 11 | 58 << 5 | 1}},
        {2020, 2, 29, 10, 30, 58, {40 << 9 | 2 << 5 | 29, 10 << 11 | 30 << 5 | 29}},
        {2107, 12, 31, 23, 59, 58, kLastDosStamp},
        {2107, 12, 31, 23, 59, 59, kLastDosStamp},
        {2108, 1, 1, 0, 0, 0, kLastDosStamp},
        {2200, 6, 15, 12, 0, 0, kLastDosStamp},
    };
    for (const Row& r : rows) {
        SCOPED_TRACE(std::to_string(r.year) + "-" + std::to_string(r.month) + "-" + std::to_string(r.day) + " " +
                     std::to_string(r.hour) + ":" + std::to_string(r.minute) + ":" + std::to_string(r.second));
        const DosStamp got = dos_stamp(local(r.year, r.month, r.day, r.hour, r.minute, r.second));
        EXPECT_EQ(got.date, r.want.date);
        EXPECT_EQ(got.time, r.want.time);
        // Every stamp in range names a host time that gives the stamp back.
        EXPECT_EQ(dos_stamp(host_time(got)), got);
    }
    // First: day 1 and month 1 give 1 << 5 | 1 = 0x21, with time 0. Last: 127 << 9 | 12 << 5 | 31
    // = 0xFF9F, and 23 << 11 | 59 << 5 | 29 = 0xBF7D.
    EXPECT_EQ(kFirstDosStamp, (DosStamp{0x0021, 0x0000}));
    EXPECT_EQ(kLastDosStamp, (DosStamp{0xFF9F, 0xBF7D}));
    // The last stamp turns back into 23:59:58, the last even second, not 23:59:59.
    EXPECT_EQ(host_time(kLastDosStamp), local(2107, 12, 31, 23, 59, 58));
}

// Either slash divides, and empty names are dropped. Dot and dot-dot are kept as names. The join
// always starts with a backslash, so the empty path and a lone slash both join to one backslash.
TEST(DosPath, SplitsAtEitherSlashAndJoinsFromTheRoot) {
    struct Row {
        const char* path;
        std::vector<std::string> names;
        const char* joined;
    };
    const Row rows[] = {
        {"", {}, "\\"},
        {"\\", {}, "\\"},
        {"DIR\\SUB\\FILE.TXT", {"DIR", "SUB", "FILE.TXT"}, "\\DIR\\SUB\\FILE.TXT"},
        {"/dir//sub/", {"dir", "sub"}, "\\dir\\sub"},
        {"\\A\\..\\.\\B", {"A", "..", ".", "B"}, "\\A\\..\\.\\B"},
    };
    for (const Row& r : rows) {
        SCOPED_TRACE(r.path);
        EXPECT_EQ(split_dos_path(r.path), r.names);
        EXPECT_EQ(join_dos_path(split_dos_path(r.path)), r.joined);
    }
}

// Every name made must match what was typed when case is ignored. The one exception is a name
// typed with a trailing dot, such as "NORV." made as "NORV".
TEST(DosName, NewNamesFollowTheRulesAndCompareWithoutCase) {
    for (const DosNameCase& r : kDosNameCases) {
        SCOPED_TRACE(r.typed);
        const std::optional<std::string> got = dos_name(r.typed);
        if (r.made) {
            EXPECT_EQ(got.value_or("(refused)"), r.made);
            EXPECT_TRUE(same_name(*got, r.typed) || std::string(r.typed).back() == '.');
        } else {
            EXPECT_FALSE(got);
        }
    }
    // An empty name is refused.
    EXPECT_FALSE(dos_name(""));
    EXPECT_TRUE(same_name("Setup.Exe", "SETUP.EXE"));
    EXPECT_FALSE(same_name("SETUP.EXE", "SETUP.EX"));
    EXPECT_FALSE(same_name("SETUP.EXE", "SETUP_EXE"));
}

}  // namespace
// The device names are found in any case and with or without an extension: "Aux.txt", "com4.dat"
// and "PRN." all count. Near-misses such as COM5, LPT, NULL and ACON do not.
TEST(DosName, DevicesAndLabels) {
    for (const char* name : {"CON", "nul", "Aux.txt", "PRN.", "COM1", "com4.dat", "LPT1", "LPT3.X"}) {
        SCOPED_TRACE(name);
        EXPECT_TRUE(dos_device_name(name));
    }
    for (const char* name : {"CONFIG.SYS", "COM5", "LPT", "NULL", "ACON", "COM", ""}) {
        SCOPED_TRACE(name);
        EXPECT_FALSE(dos_device_name(name));
    }
    struct Row {
        const char* typed;
        const char* label;  // nullptr: refused
    };
    // A label is made upper case, with trailing spaces dropped, and holds at most 11 characters. A
    // leading space, an empty label, some punctuation, a dot, an asterisk and bytes outside ASCII
    // are refused.
    const Row rows[] = {
        {"driver disk", "DRIVER DISK"},
        {"NORV  ", "NORV"},
        {"A-B_C!#$%@~", "A-B_C!#$%@~"},
        {"TWELVE CHARS", nullptr},
        {" LEAD", nullptr},
        {"", nullptr},
        {"A&B", nullptr},
        {"(DISK)", nullptr},
        {"X^2", nullptr},
        {"A.B", nullptr},
        {"A*B", nullptr},
        {"\xE9T\xE9", nullptr},
    };
    for (const Row& r : rows) {
        SCOPED_TRACE(r.typed);
        const std::optional<std::string> got = volume_label(r.typed);
        if (r.label)
            EXPECT_EQ(got.value_or("(refused)"), r.label);
        else
            EXPECT_FALSE(got);
    }
}

}  // namespace platform
