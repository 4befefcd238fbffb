// The temporary file beside a target and replace_file built on it.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdint>
#include <vector>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <set>
#include <string>

#include "platform/hostfile/read_file.h"
#include "platform/hostfile/replace_file.h"
#include "platform/hostfile/temp_file.h"

namespace fs = std::filesystem;

namespace {

class HostFile : public ::testing::Test {
protected:
    fs::path dir;
    void SetUp() override {
        dir = fs::temp_directory_path() / ("hostfile_test_" + std::to_string(::getpid()) + "_" +
                                           ::testing::UnitTest::GetInstance()->current_test_info()->name());
        fs::remove_all(dir);
        fs::create_directories(dir);
    }
    void TearDown() override { fs::remove_all(dir); }
    std::string path(const char* name) const { return (dir / name).string(); }
    void put(const char* name, const std::string& text) const { std::ofstream(dir / name) << text; }
    std::string get(const char* name) const {
        std::ifstream in(dir / name);
        return std::string(std::istreambuf_iterator<char>(in), {});
    }
    std::set<std::string> names() const {
        std::set<std::string> n;
        for (const auto& e : fs::directory_iterator(dir)) n.insert(e.path().filename().string());
        return n;
    }
};

// A temporary file that is not committed leaves nothing behind; one that is
// replaces the target, or, without replace, leaves an existing target as it
// is with EEXIST. Files beside the target are never touched.
TEST_F(HostFile, TempFileCommitsOrLeavesNothing) {
    put("T.tmp", "mine");
    put("T.XXXXXX", "mine");
    struct row {
        const char* name;
        bool old_target;
        bool commit;
        bool replace;
        const char* target_after;  // nullptr: no target
    };
    const row rows[] = {
        {"dropped, no target", false, false, false, nullptr},
        {"dropped, target kept", true, false, true, "old"},
        {"committed, new", false, true, false, "new"},
        {"committed over the target", true, true, true, "new"},
        {"target kept without replace", true, true, false, "old"},
    };
    for (const row& r : rows) {
        SCOPED_TRACE(r.name);
        fs::remove(dir / "T");
        if (r.old_target) put("T", "old");
        bool committed = false;
        int error = 0;
        {
            platform::TempFile tmp;
            ASSERT_TRUE(tmp.create(path("T"), "tool"));
            EXPECT_EQ(fs::path(tmp.path()).filename().string().rfind("T.tool-", 0), 0u) << tmp.path();
            ASSERT_EQ(::write(tmp.fd(), "new", 3), 3);
            ASSERT_TRUE(tmp.close_fd());
            if (r.commit) {
                committed = tmp.commit(r.replace);
                error = errno;
            }
        }
        EXPECT_EQ(committed, r.commit && (r.replace || !r.old_target));
        if (r.commit && !r.replace && r.old_target) {
            EXPECT_EQ(error, EEXIST);
        }
        std::set<std::string> want = {"T.tmp", "T.XXXXXX"};
        if (r.target_after) want.insert("T");
        EXPECT_EQ(names(), want);
        if (r.target_after) {
            EXPECT_EQ(get("T"), r.target_after);
        }
        EXPECT_EQ(get("T.tmp"), "mine");
        EXPECT_EQ(get("T.XXXXXX"), "mine");
    }
}

// A new file gets the usual rights; of_old_file keeps those of the file it
// replaces. A folder that cannot be written keeps the old file and says why.
TEST_F(HostFile, ReplaceFileRights) {
    const mode_t mask = ::umask(022);
    put("OLD", "old");
    fs::permissions(dir / "OLD", fs::perms::owner_read | fs::perms::owner_write);
    platform::ReplaceResult r =
        platform::replace_file(path("OLD"), "kept rights", platform::FileRights::of_old_file, true);
    EXPECT_EQ(r.error, 0);
    EXPECT_EQ(get("OLD"), "kept rights");
    EXPECT_EQ(fs::status(dir / "OLD").permissions(), fs::perms::owner_read | fs::perms::owner_write);
    r = platform::replace_file(path("NEW"), "usual", platform::FileRights::usual, false);
    EXPECT_EQ(r.error, 0);
    EXPECT_EQ(fs::status(dir / "NEW").permissions(),
              fs::perms::owner_read | fs::perms::owner_write | fs::perms::group_read | fs::perms::others_read);
    r = platform::replace_file(path("none/X"), "x", platform::FileRights::usual, false);
    EXPECT_EQ(r.error, ENOENT);
    EXPECT_FALSE(r.created);
    EXPECT_EQ(names(), (std::set<std::string>{"OLD", "NEW"}));
    ::umask(mask);
}

// A whole file as bytes or text, a limit that holds (EFBIG past it, exactly
// at it is fine), and the reason when it cannot be read.
TEST_F(HostFile, ReadWholeFile) {
    std::string big(200000, 'x');
    big[199999] = '\0';  // bytes, not a C string
    put("BIG", big);
    std::string text;
    ASSERT_TRUE(platform::read_whole_file(path("BIG"), platform::kNoLimit, &text));
    EXPECT_EQ(text, big);
    std::vector<uint8_t> bytes;
    ASSERT_TRUE(platform::read_whole_file(path("BIG"), big.size(), &bytes));
    EXPECT_EQ(bytes.size(), big.size());
    EXPECT_FALSE(platform::read_whole_file(path("BIG"), big.size() - 1, &bytes));
    EXPECT_EQ(errno, EFBIG);
    EXPECT_FALSE(platform::read_whole_file(path("NONE"), platform::kNoLimit, &text));
    EXPECT_EQ(errno, ENOENT);
    EXPECT_FALSE(platform::read_whole_file(dir.string(), platform::kNoLimit, &text));
    EXPECT_EQ(errno, EISDIR);
    put("EMPTY", "");
    text = "old";
    ASSERT_TRUE(platform::read_whole_file(path("EMPTY"), 0, &text));
    EXPECT_EQ(text, "");
}

}  // namespace
