// distpack: default names, and the real program run in a temporary folder.
#include <gtest/gtest.h>
#include <sys/wait.h>

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <set>
#include <string>
#include <vector>

#include "codec/cmp.h"
#include "tools/distpack/distpack.h"

namespace fs = std::filesystem;

namespace {

TEST(DistpackNames, DefaultOutputNames) {
    struct row {
        const char* in;
        const char* compressed;
        const char* expanded;
    };
    const row rows[] = {
        {"SETUP.EXE", "SETUP.EX~", ""},
        {"disk/DOS/SETUP.EXE", "disk/DOS/SETUP.EX~", ""},
        {"README", "README~", ""},
        {"A.TX", "A.TX~", ""},
        {"DRV.SYS.BAK", "DRV.SYS.BA~", ""},
        {"dir.ext/README", "dir.ext/README~", ""},
        {".cfg", ".cfg~", ""},
        {"SETUP.EX~", "SETUP.EX~", "SETUP.EX"},
        {"README~", "README~~", "README"},
        {"disk/~", "disk/~~", ""},
    };
    for (const row& r : rows) {
        EXPECT_EQ(distpack::compressed_name(r.in), r.compressed) << r.in;
        EXPECT_EQ(distpack::expanded_name(r.in), r.expanded) << r.in;
    }
}

struct result {
    int status;
    std::string output;  // stdout and stderr
};

std::string quote(const std::string& s) { return "'" + s + "'"; }

class DistpackRun : public ::testing::Test {
protected:
    fs::path dir;

    void SetUp() override {
        dir = fs::temp_directory_path() /
              ("distpack_test_" + std::to_string(::getpid()) + "_" +
               ::testing::UnitTest::GetInstance()->current_test_info()->name());
        fs::remove_all(dir);
        fs::create_directories(dir);
    }
    void TearDown() override { fs::remove_all(dir); }

    std::string path(const std::string& name) const { return (dir / name).string(); }

    result run(const std::vector<std::string>& args) const {
        std::string cmd = "cd " + quote(dir.string()) + " && " + quote(DISTPACK_BIN);
        for (const auto& a : args) cmd += " " + quote(a);
        cmd += " 2>&1";
        FILE* p = ::popen(cmd.c_str(), "r");
        std::string out;
        char buf[256];
        while (size_t n = std::fread(buf, 1, sizeof buf, p)) out.append(buf, n);
        const int st = ::pclose(p);
        return {WIFEXITED(st) ? WEXITSTATUS(st) : -1, out};
    }

    void write(const std::string& name, const std::vector<uint8_t>& data) const {
        std::ofstream(path(name), std::ios::binary).write(reinterpret_cast<const char*>(data.data()),
                                                         static_cast<std::streamsize>(data.size()));
    }
    std::vector<uint8_t> read(const std::string& name) const {
        std::ifstream f(path(name), std::ios::binary);
        return std::vector<uint8_t>(std::istreambuf_iterator<char>(f), {});
    }
    std::set<std::string> files() const {
        std::set<std::string> names;
        for (const auto& e : fs::directory_iterator(dir)) names.insert(e.path().filename().string());
        return names;
    }
};

std::vector<uint8_t> sample(size_t n) {
    std::vector<uint8_t> v;
    uint32_t x = 7;
    const std::string words[] = {"driver ", "board ", "memory ", "setup ", "\r\n", "PCI "};
    while (v.size() < n) {
        x = x * 1664525u + 1013904223u;
        if (x >> 31) {
            const std::string& w = words[(x >> 8) % 6];
            v.insert(v.end(), w.begin(), w.end());
        } else {
            v.push_back(static_cast<uint8_t>(x >> 16));
        }
    }
    v.resize(n);
    return v;
}

TEST_F(DistpackRun, CompressAndExpandWithDefaultNames) {
    const auto data = sample(123457);
    write("SETUP.EXE", data);
    ASSERT_EQ(run({"compress", "SETUP.EXE", "--verify"}).status, 0);
    EXPECT_LT(read("SETUP.EX~").size(), data.size());
    ASSERT_EQ(run({"expand", "SETUP.EX~"}).status, 0);
    EXPECT_TRUE(read("SETUP.EX") == data);
    EXPECT_EQ(files(), (std::set<std::string>{"SETUP.EXE", "SETUP.EX~", "SETUP.EX"}));
}

TEST_F(DistpackRun, BlockSizeOneWritesOneFourByteRecordPerByte) {
    const auto data = sample(3001);
    write("a.bin", data);
    ASSERT_EQ(run({"compress", "--block", "1", "a.bin", "a.z"}).status, 0);
    EXPECT_EQ(read("a.z").size(), 4 * data.size());
    ASSERT_EQ(run({"expand", "a.z", "a.out"}).status, 0);
    EXPECT_TRUE(read("a.out") == data);
}

TEST_F(DistpackRun, WorkedExampleFileExpands) {
    write("ABC.TX~", {0x04, 0x00, 0x26, 0x10, 0x63, 0x00});
    ASSERT_EQ(run({"expand", "ABC.TX~"}).status, 0);
    EXPECT_EQ(read("ABC.TX"), (std::vector<uint8_t>{'a', 'b', 'c'}));
    write("abc", {'a', 'b', 'c'});
    ASSERT_EQ(run({"compress", "abc"}).status, 0);
    EXPECT_EQ(read("abc~"), read("ABC.TX~"));
}

// Fewer than 2 bytes after the last record are no record: the file ends there.
TEST_F(DistpackRun, StrayByteAfterTheLastRecordIsNotDamage) {
    const auto data = sample(20000);
    write("PLAIN.DAT", data);
    ASSERT_EQ(run({"compress", "PLAIN.DAT"}).status, 0);
    auto tail = read("PLAIN.DA~");
    tail.push_back(0x30);
    write("TAIL.DA~", tail);
    const result r = run({"expand", "TAIL.DA~"});
    ASSERT_EQ(r.status, 0) << r.output;
    EXPECT_TRUE(read("TAIL.DA") == data);
}

TEST_F(DistpackRun, ExistingOutputIsKeptWithoutForce) {
    write("x.dat", sample(5000));
    write("x.da~", {1, 2, 3});
    const result r = run({"compress", "x.dat"});
    EXPECT_NE(r.status, 0);
    EXPECT_NE(r.output.find("exists"), std::string::npos) << r.output;
    EXPECT_EQ(read("x.da~"), (std::vector<uint8_t>{1, 2, 3}));
    ASSERT_EQ(run({"compress", "-f", "x.dat"}).status, 0);
    ASSERT_EQ(run({"expand", "-f", "x.da~", "x.dat"}).status, 0);
    EXPECT_TRUE(read("x.dat") == sample(5000));
    EXPECT_EQ(files(), (std::set<std::string>{"x.dat", "x.da~"}));
}

// Failures: a one-line message naming the problem, non-zero status, and the
// folder exactly as before (no OUT, no temporary file).
TEST_F(DistpackRun, FailuresLeaveTheFolderAsItWas) {
    const auto data = sample(20000);
    write("PLAIN.DAT", data);
    ASSERT_EQ(run({"compress", "PLAIN.DAT"}).status, 0);
    auto packed = read("PLAIN.DA~");
    auto truncated = packed;
    truncated.resize(packed.size() - 3);
    write("CUT.DA~", truncated);
    auto bad = packed;
    bad[2] = 0xFF;  // first code 4095
    bad[3] = 0xF0;
    write("BAD.DA~", bad);
    const auto before = files();

    struct row {
        std::vector<std::string> args;
        const char* message;
    };
    const row rows[] = {
        {{"expand", "CUT.DA~"}, "damaged"},
        {{"expand", "BAD.DA~"}, "damaged"},
        {{"expand", "MISSING.DA~"}, "MISSING.DA~"},
        {{"compress", "MISSING.DAT"}, "MISSING.DAT"},
        {{"expand", "PLAIN.DAT"}, "give OUT"},
        {{"compress", "PLAIN.DA~"}, "give OUT"},
        {{"compress", "--block", "0", "PLAIN.DAT", "o1"}, "block"},
        {{"compress", "--block", "2001", "PLAIN.DAT", "o2"}, "block"},
        {{"compress", "--block", "x", "PLAIN.DAT", "o3"}, "block"},
        {{"expand", "--verify", "PLAIN.DA~", "o4"}, "verify"},
        {{"pack", "PLAIN.DAT"}, "subcommand"},
        {{}, "subcommand"},
        {{"compress", ".", "o5"}, "regular"},
    };
    for (const row& r : rows) {
        const result res = run(r.args);
        EXPECT_NE(res.status, 0) << r.message;
        EXPECT_NE(res.output.find(r.message), std::string::npos) << r.message << ": " << res.output;
        EXPECT_EQ(files(), before) << r.message;
    }
}

}  // namespace
