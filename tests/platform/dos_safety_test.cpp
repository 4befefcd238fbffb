// What the DOS file layer does when names, host files or the disk misbehave:
// the user's files must come through whole.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <ctime>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "platform/cpu.h"
#include "platform/dos/dos.h"
#include "platform/machine.h"
#include "tests/platform/dos_fixture.h"
#include "tests/platform/dos_name_cases.h"

namespace platform {
namespace {

namespace fs = std::filesystem;

// names_in lists a host folder's names in sorted order, so they can be compared with an expected
// list. h narrows a returned handle to the 16 bits the calls take.
class DosSafety : public DosFolders {
protected:
    std::vector<std::string> names_in(const fs::path& dir) {
        std::vector<std::string> n;
        for (const auto& e : fs::directory_iterator(dir)) n.push_back(e.path().filename().string());
        std::sort(n.begin(), n.end());
        return n;
    }
    static uint16_t h(int32_t handle) { return static_cast<uint16_t>(handle); }
};

// Each name in the shared table is tried as a file and then as a folder. A refused name gives
// path-not-found and leaves C: empty. A name that is taken leaves only the DOS form on the host,
// and the name as typed must find it again.
TEST_F(DosSafety, NewNamesFollowTheDosRules) {
    for (const DosNameCase& c : kDosNameCases) {
        SCOPED_TRACE(c.typed);
        for (bool folder : {false, true}) {
            const std::string path = std::string("C:\\") + c.typed;
            const int32_t r = folder ? dos_mkdir(path) : dos_create(path);
            if (!c.made) {
                EXPECT_EQ(r, -doserr::kPathNotFound);
                EXPECT_TRUE(names_in(root / "c").empty());
                continue;
            }
            ASSERT_GE(r, 0);
            if (!folder) dos_close(h(r));
            EXPECT_EQ(names_in(root / "c"), std::vector<std::string>{c.made});
            // The name as typed finds what was made.
            EXPECT_EQ(folder ? dos_chdir(path) : dos_delete(path), 0);
            if (folder) {
                // Moves back to the root before the host removes the folder, so the folder it
                // removes is not the current directory.
                dos_chdir("\\");
                fs::remove(root / "c" / c.made);
            }
        }
    }
    // Host names outside the rules are still found as written.
    put(root / "c" / "readme.long", "x");
    const int32_t f = dos_open("C:\\README.LONG", kDosRead);
    EXPECT_GE(f, 0);
    dos_close(h(f));
}

TEST_F(DosSafety, EmptyPathIsNoDirectoryButADriveAloneNamesItsCurrentOne) {
    fs::create_directories(root / "c" / "SUB");
    ASSERT_EQ(dos_chdir("C:\\SUB"), 0);
    // An empty path names no directory, but "C:" alone names C:'s current directory, so it stays
    // in SUB.
    EXPECT_EQ(dos_chdir(""), -doserr::kPathNotFound);
    EXPECT_EQ(dos_chdir("C:"), 0);
    EXPECT_EQ(dos_current_path(2), "C:\\SUB");
}

TEST_F(DosSafety, OnlyRegularFilesOpenAndNothingBlocks) {
    // A named pipe is not a regular file, so no open of it goes through; opening a FIFO for
    // reading with no writer would block.
    ASSERT_EQ(::mkfifo((root / "c" / "PIPE").c_str(), 0644), 0);
    EXPECT_EQ(dos_open("C:\\PIPE", kDosRead), -doserr::kFileNotFound);
    EXPECT_EQ(dos_open("C:\\PIPE", kDosWrite), -doserr::kFileNotFound);
    EXPECT_EQ(dos_create("C:\\PIPE"), -doserr::kAccessDenied);
    EXPECT_EQ(dos_chdir("C:\\PIPE"), -doserr::kPathNotFound);
    // A link inside the drive to a device is a link out of it.
    fs::create_symlink("/dev/zero", root / "c" / "ZERO");
    EXPECT_LT(dos_open("C:\\ZERO", kDosRead), 0);
}

// The link points outside the drive to a file that does not exist yet. Both create calls are
// refused, and nothing appears in the outside folder.
TEST_F(DosSafety, DanglingLinkCannotCarryACreateOutOfTheDrive) {
    fs::create_symlink(root / "outside" / "made", root / "c" / "TARGET.TXT");
    EXPECT_EQ(dos_create("C:\\TARGET.TXT"), -doserr::kAccessDenied);
    EXPECT_EQ(dos_create_new("C:\\TARGET.TXT"), -doserr::kAccessDenied);
    EXPECT_TRUE(names_in(root / "outside").empty());
}

// The same host file is matched through the A: mapping and through a symlink reached by a path
// with dot-dot. A file with the same bytes, or a name that does not exist, gives 0.
TEST_F(DosSafety, SameFileIsFoundThroughAnyDriveOrLink) {
    fs::create_directories(root / "c" / "DIR");
    put(root / "c" / "DIR" / "FILE.TXT", "data");
    put(root / "c" / "OTHER.TXT", "data");
    fs::create_symlink(root / "c" / "DIR" / "FILE.TXT", root / "c" / "ALIAS.TXT");
    ASSERT_TRUE(dos_map_drive('A', (root / "c" / "DIR").string()));
    const int32_t f = dos_open("A:\\file.txt", kDosRead);
    ASSERT_GE(f, 0);
    EXPECT_EQ(dos_same_file(h(f), "C:\\DIR\\FILE.TXT"), 1);
    EXPECT_EQ(dos_same_file(h(f), "c:\\dir\\..\\alias.txt"), 1);
    EXPECT_EQ(dos_same_file(h(f), "C:\\OTHER.TXT"), 0);
    EXPECT_EQ(dos_same_file(h(f), "C:\\NEW.TXT"), 0);
    dos_close(h(f));
}

TEST_F(DosSafety, RenameReplacesAFileInOneStepAndStaysOnItsDrive) {
    put(root / "c" / "OLD.TXT", "old");
    put(root / "c" / "NEW.$$$", "new");
    // The rename replaces the existing OLD.TXT, leaving one file that holds the new bytes.
    EXPECT_EQ(dos_rename("C:\\NEW.$$$", "C:\\OLD.TXT"), 0);
    EXPECT_EQ(get(root / "c" / "OLD.TXT"), "new");
    EXPECT_EQ(names_in(root / "c"), std::vector<std::string>{"OLD.TXT"});

    fs::create_directories(root / "c" / "DIR");
    fs::create_directories(root / "a");
    ASSERT_TRUE(dos_map_drive('A', (root / "a").string()));
    // In order: the target is a folder, the new name breaks the DOS rules, the target is on
    // another drive, the source is missing. None of these failed renames touches OLD.TXT.
    EXPECT_EQ(dos_rename("C:\\OLD.TXT", "C:\\DIR"), -doserr::kAccessDenied);
    EXPECT_EQ(dos_rename("C:\\OLD.TXT", "C:\\TOOLONGNAME.TXT"), -doserr::kPathNotFound);
    EXPECT_EQ(dos_rename("C:\\OLD.TXT", "A:\\OLD.TXT"), -doserr::kNotSameDevice);
    EXPECT_EQ(dos_rename("C:\\NONE.TXT", "C:\\X.TXT"), -doserr::kFileNotFound);
    EXPECT_EQ(get(root / "c" / "OLD.TXT"), "new");
    // create_new refuses a name that already exists.
    EXPECT_EQ(dos_create_new("C:\\OLD.TXT"), -doserr::kFileExists);
}

// A file that takes another's place keeps that file's permissions (a
// private file stays private) and, when root replaces a user's file, its
// owner and group.
TEST_F(DosSafety, AReplacedFileKeepsItsModeAndOwner) {
    const fs::path old = root / "c" / "OLD.TXT";
    put(old, "old");
    ASSERT_EQ(::chmod(old.c_str(), 0640), 0);
    // The owner and group are changed, and checked, only when running as root, since only root may
    // chown a file to another user.
    const bool as_root = ::geteuid() == 0;
    if (as_root) {
        ASSERT_EQ(::chown(old.c_str(), 4321, 4322), 0);
    }
    // Writes a temporary file and then renames it over OLD.TXT, as an installer would.
    const int32_t temp = dos_create_new("C:\\INST0000.$$$");
    ASSERT_GE(temp, 0);
    EXPECT_EQ(dos_write(h(temp), reinterpret_cast<const uint8_t*>("new bytes"), 9), 9);
    EXPECT_EQ(dos_close(h(temp)), 0);
    ASSERT_EQ(dos_rename("C:\\INST0000.$$$", "C:\\OLD.TXT"), 0);
    EXPECT_EQ(get(old), "new bytes");
    struct stat st {};
    ASSERT_EQ(::stat(old.c_str(), &st), 0);
    // Only the permission bits are compared; the file-type bits are masked off.
    EXPECT_EQ(st.st_mode & 07777, 0640u);
    if (as_root) {
        EXPECT_EQ(st.st_uid, 4321u);
        EXPECT_EQ(st.st_gid, 4322u);
    }
}

TEST_F(DosSafety, RmdirRefusesTheCurrentDirectoryAndFullFolders) {
    fs::create_directories(root / "c" / "A" / "B");
    // A folder that still holds B is refused.
    EXPECT_EQ(dos_rmdir("C:\\A"), -doserr::kAccessDenied);  // not empty
    ASSERT_EQ(dos_chdir("C:\\A\\B"), 0);
    // The current directory of C: cannot be removed until the test moves out of it.
    EXPECT_EQ(dos_rmdir("C:\\A\\B"), -doserr::kCurrentDirectory);
    ASSERT_EQ(dos_chdir("C:\\"), 0);
    EXPECT_EQ(dos_rmdir("C:\\A\\B"), 0);
    EXPECT_FALSE(fs::exists(root / "c" / "A" / "B"));
}

// A host file's time outside what a directory entry can hold reads as the
// nearest moment it can: the year field has 7 bits.
TEST_F(DosSafety, HostTimesOutsideTheDosRangeAreHeldAtItsEnds) {
    // Seconds are stored halved and rounded down: 5 becomes 2 and 59 becomes 29. Years before 1980
    // become 1980-01-01, and any time after 2107 becomes the last stamp.
    struct Case {
        int year, month, day, hour, minute, second;
        uint16_t date, time;
    };
    const Case cases[] = {
        {1979, 12, 31, 23, 59, 59, 1 << 5 | 1, 0},
        {1980, 1, 1, 0, 0, 0, 1 << 5 | 1, 0},
        {2020, 3, 14, 10, 30, 5, 40 << 9 | 3 << 5 | 14, 10 << 11 | 30 << 5 | 2},
        {2107, 12, 31, 23, 59, 59, 127 << 9 | 12 << 5 | 31, 23 << 11 | 59 << 5 | 29},
        {2108, 1, 1, 0, 0, 0, 127 << 9 | 12 << 5 | 31, 23 << 11 | 59 << 5 | 29},
        {2108, 6, 15, 12, 0, 0, 127 << 9 | 12 << 5 | 31, 23 << 11 | 59 << 5 | 29},
        {2200, 1, 1, 0, 0, 0, 127 << 9 | 12 << 5 | 31, 23 << 11 | 59 << 5 | 29},
    };
    put(root / "c" / "STAMP.TXT", "x");
    for (const Case& c : cases) {
        SCOPED_TRACE(std::to_string(c.year) + "-" + std::to_string(c.month) + "-" + std::to_string(c.day));
        std::tm tm{};
        tm.tm_year = c.year - 1900;
        tm.tm_mon = c.month - 1;
        tm.tm_mday = c.day;
        tm.tm_hour = c.hour;
        tm.tm_min = c.minute;
        tm.tm_sec = c.second;
        tm.tm_isdst = -1;
        // UTIME_OMIT leaves the access time alone; only the modification time is set.
        const struct timespec times[2] = {{0, UTIME_OMIT}, {std::mktime(&tm), 0}};
        ASSERT_EQ(::utimensat(AT_FDCWD, (root / "c" / "STAMP.TXT").c_str(), times, 0), 0);
        // The file is opened again in each case, so the stamp is read from the new modification
        // time.
        const int32_t f = dos_open("C:\\STAMP.TXT", kDosRead);
        ASSERT_GE(f, 0);
        uint16_t date = 0, time = 0;
        EXPECT_EQ(dos_getftime(h(f), &date, &time), 0);
        EXPECT_EQ(date, c.date);
        EXPECT_EQ(time, c.time);
        dos_close(h(f));
    }
}

// A real full disk: the host refuses bytes past a file size limit.
TEST_F(DosSafety, HostDiskFullIsAShortCount) {
    // The file-size limit and the ignored SIGXFSZ apply only in the child, so this test's process
    // keeps its normal limits. The child reports by its exit code, and _exit skips the test
    // framework's exit handlers in the child.
    const pid_t pid = ::fork();
    ASSERT_GE(pid, 0);
    if (pid == 0) {
        ::signal(SIGXFSZ, SIG_IGN);
        const rlimit limit{1000, 1000};
        ::setrlimit(RLIMIT_FSIZE, &limit);
        const int32_t f = dos_create("C:\\BIG.DAT");
        static uint8_t buf[3000];
        const int32_t first = f < 0 ? -1 : dos_write(h(f), buf, 3000);
        const int32_t second = f < 0 ? -1 : dos_write(h(f), buf, 10);
        // Of the 3000 bytes, only the 1000 allowed under the limit are written. The next write
        // takes nothing and gives 0, not an error.
        _exit(first == 1000 && second == 0 ? 0 : 1);
    }
    int status = 0;
    ASSERT_EQ(::waitpid(pid, &status, 0), pid);
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
    // The host file holds exactly the 1000 bytes that were written.
    EXPECT_EQ(fs::file_size(root / "c" / "BIG.DAT"), 1000u);
}

}  // namespace
}  // namespace platform
