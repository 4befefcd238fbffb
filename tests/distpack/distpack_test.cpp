// distpack: default names, and the real program run in a temporary folder.
#include <gtest/gtest.h>
#include <linux/capability.h>
#include <sys/prctl.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <fcntl.h>
#include <signal.h>
#include <unistd.h>

#include <cstdio>
#include <cstring>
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
    int status;          // exit status, or -1 when killed by a signal
    std::string output;  // stdout and stderr
};

// How the program is started: a file size limit stands in for a full disk,
// and without file rights the permission bits count even for root.
struct limits {
    long file_size = -1;  // RLIMIT_FSIZE in bytes; -1: none
    bool no_file_rights = false;
};

std::string joined(const std::vector<std::string>& args) {
    std::string s;
    for (const auto& a : args) s += (s.empty() ? "" : " ") + a;
    return s;
}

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
    void TearDown() override {
        // tests take rights away; give them back so the folder can go
        for (const auto& e : fs::recursive_directory_iterator(dir)) {
            if (!e.is_symlink()) fs::permissions(e.path(), fs::perms::owner_all, fs::perm_options::add);
        }
        fs::remove_all(dir);
    }

    std::string path(const std::string& name) const { return (dir / name).string(); }

    // Starts distpack in dir with its stdout and stderr on out_fd.
    pid_t start(const std::vector<std::string>& args, const limits& lim, int out_fd) const {
        std::vector<std::string> words = {DISTPACK_BIN};
        words.insert(words.end(), args.begin(), args.end());
        std::vector<char*> argv;
        for (auto& w : words) argv.push_back(w.data());
        argv.push_back(nullptr);
        const pid_t pid = ::fork();
        if (pid != 0) return pid;
        if (::chdir(dir.c_str()) != 0 || ::dup2(out_fd, 1) < 0 || ::dup2(out_fd, 2) < 0) ::_exit(126);
        if (lim.file_size >= 0) {
            const rlimit rl{static_cast<rlim_t>(lim.file_size), static_cast<rlim_t>(lim.file_size)};
            if (::setrlimit(RLIMIT_FSIZE, &rl) != 0) ::_exit(126);
        }
        if (lim.no_file_rights && ::geteuid() == 0 &&
            (::prctl(PR_CAPBSET_DROP, CAP_DAC_OVERRIDE, 0, 0, 0) != 0 ||
             ::prctl(PR_CAPBSET_DROP, CAP_DAC_READ_SEARCH, 0, 0, 0) != 0)) {
            ::_exit(126);
        }
        ::execv(argv[0], argv.data());
        ::_exit(127);
    }

    result run(const std::vector<std::string>& args, const limits& lim = {}) const {
        int fds[2];
        if (::pipe2(fds, O_CLOEXEC) != 0) return {-2, "pipe failed"};
        const pid_t pid = start(args, lim, fds[1]);
        ::close(fds[1]);
        std::string out;
        char buf[256];
        for (ssize_t n; (n = ::read(fds[0], buf, sizeof buf)) > 0;) out.append(buf, static_cast<size_t>(n));
        ::close(fds[0]);
        int st = 0;
        ::waitpid(pid, &st, 0);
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
    // Everything in dir, subfolders included, as paths relative to dir.
    std::set<std::string> files() const {
        std::set<std::string> names;
        for (const auto& e : fs::recursive_directory_iterator(dir)) {
            names.insert(e.path().lexically_relative(dir).string());
        }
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

// The input is never the output: the same file under another spelling,
// through a symbolic or a hard link, is refused even with -f.
TEST_F(DistpackRun, InputAndOutputNamingOneFileIsRefused) {
    const auto data = sample(30000);
    write("A.DAT", data);
    ASSERT_EQ(run({"compress", "A.DAT", "A.DA~"}).status, 0);
    const auto packed = read("A.DA~");
    // laid out anew for every row, so that one fault shows in one row only
    auto lay_out = [&] {
        for (const auto& e : fs::directory_iterator(dir)) fs::remove_all(e.path());
        write("A.DAT", data);
        write("A.DA~", packed);
        fs::create_directory(dir / "sub");
        fs::create_symlink("A.DAT", dir / "LINK.DAT");
        fs::create_hard_link(dir / "A.DAT", dir / "HARD.DAT");
        fs::create_symlink("A.DA~", dir / "A.DA");  // the default output of expanding A.DA~
    };
    lay_out();
    const auto before = files();
    const std::vector<std::string> rows[] = {
        {"compress", "-f", "A.DAT", "A.DAT"},
        {"compress", "A.DAT", "A.DAT"},
        {"compress", "-f", "A.DAT", "./A.DAT"},
        {"compress", "-f", "A.DAT", "sub/../A.DAT"},
        {"compress", "-f", "A.DAT", path("A.DAT")},
        {"compress", "-f", "A.DAT", "LINK.DAT"},
        {"compress", "-f", "LINK.DAT", "A.DAT"},
        {"compress", "-f", "A.DAT", "HARD.DAT"},
        {"expand", "-f", "A.DA~", "A.DA~"},
        {"expand", "-f", "A.DA~"},
    };
    for (const auto& args : rows) {
        const std::string name = joined(args);
        lay_out();
        const result r = run(args);
        EXPECT_EQ(r.status, 1) << name;
        EXPECT_NE(r.output.find("same file"), std::string::npos) << name << ": " << r.output;
        EXPECT_EQ(files(), before) << name;
        EXPECT_TRUE(read("A.DAT") == data) << name;
        EXPECT_TRUE(read("A.DA~") == packed) << name;
        EXPECT_TRUE(fs::is_symlink(dir / "LINK.DAT") && fs::is_symlink(dir / "A.DA")) << name;
    }
}

// A run that fails keeps an existing OUT whole, leaves no partial file and
// says why with status 1: full disk (a file size limit, small enough to be
// hit both while writing and at the final flush), a read-only folder, an
// unreadable or missing input, a damaged input.
TEST_F(DistpackRun, FailedRunsKeepTheOldOutputWhole) {
    const auto big = sample(2000000);
    write("BIG.DAT", big);
    ASSERT_EQ(run({"compress", "BIG.DAT", "BIG.DA~"}).status, 0);
    auto damaged = read("BIG.DA~");
    damaged[2] = 0xFF;  // first code 4095
    damaged[3] = 0xF0;
    write("BAD.DA~", damaged);
    write("SMALL.DAT", sample(60000));
    write("SECRET.DAT", sample(1000));
    fs::permissions(dir / "SECRET.DAT", fs::perms::none);
    fs::create_directory(dir / "ro");
    const std::vector<uint8_t> old = {'o', 'l', 'd'};
    write("OLD", old);
    write("ro/OLD", old);
    fs::permissions(dir / "ro", fs::perms::owner_read | fs::perms::owner_exec | fs::perms::group_read |
                                    fs::perms::group_exec | fs::perms::others_read | fs::perms::others_exec);
    fs::create_directory(dir / "sub");
    const auto before = files();

    struct row {
        std::vector<std::string> args;
        limits lim;
        const char* message;
    };
    const row rows[] = {
        {{"compress", "-f", "BIG.DAT", "OLD"}, {64 * 1024, false}, "cannot write 'OLD'"},
        {{"compress", "-f", "SMALL.DAT", "OLD"}, {4 * 1024, false}, "cannot write 'OLD'"},
        {{"expand", "-f", "BIG.DA~", "OLD"}, {300 * 1024, false}, "cannot write 'OLD'"},
        {{"compress", "-f", "BIG.DAT", "ro/OLD"}, {-1, true}, "cannot create 'ro/OLD'"},
        {{"compress", "BIG.DAT", "ro/NEW"}, {-1, true}, "cannot create 'ro/NEW'"},
        {{"compress", "-f", "SECRET.DAT", "OLD"}, {-1, true}, "cannot open 'SECRET.DAT'"},
        {{"compress", "-f", "GONE.DAT", "OLD"}, {}, "cannot open 'GONE.DAT'"},
        {{"expand", "-f", "BAD.DA~", "OLD"}, {}, "damaged"},
        {{"compress", "-f", "sub", "OLD"}, {}, "cannot open 'sub'"},
    };
    for (const row& r : rows) {
        const std::string name = joined(r.args);
        const result res = run(r.args, r.lim);
        EXPECT_EQ(res.status, 1) << name;
        EXPECT_NE(res.output.find(r.message), std::string::npos) << name << ": " << res.output;
        EXPECT_EQ(files(), before) << name;
        EXPECT_EQ(read("OLD"), old) << name;
        EXPECT_EQ(read("ro/OLD"), old) << name;
        for (const auto& f : files()) {
            if (!before.count(f)) fs::remove(dir / f);  // so the next row starts clean
        }
    }
    EXPECT_TRUE(read("BIG.DAT") == big);
}

// Noise: stored blocks, the slowest input per byte, so a run lasts.
std::vector<uint8_t> noise(size_t n) {
    std::vector<uint8_t> v(n);
    uint32_t x = 11;
    for (auto& b : v) b = static_cast<uint8_t>((x = x * 1664525u + 1013904223u) >> 24);
    return v;
}

// SIGINT, SIGTERM and SIGHUP during a run remove the temporary file and still
// end the program by that signal; an old OUT stays as it was. To hit the run
// while its temporary file exists, the program is stopped as soon as the file
// shows, checked, then given the signal and continued. A run that ends before
// it is caught is repeated on a larger input.
TEST_F(DistpackRun, SignalsRemoveTheTemporaryFile) {
    const int devnull = ::open("/dev/null", O_WRONLY | O_CLOEXEC);
    ASSERT_GE(devnull, 0);
    auto temp_exists = [&] {
        for (const auto& f : files()) {
            if (f.rfind("OUT.distpack-", 0) == 0) return true;
        }
        return false;
    };
    // Returns the wait status of a run signalled mid-way, or -1.
    auto signal_mid_run = [&](int sig) {
        for (size_t size = size_t{8} << 20; size <= size_t{128} << 20; size *= 4) {
            write("IN", noise(size));
            const pid_t pid = start({"compress", "-f", "IN", "OUT"}, {}, devnull);
            int st = 0;
            bool ended = false;
            while (!temp_exists() && !(ended = ::waitpid(pid, &st, WNOHANG) == pid)) ::usleep(200);
            if (ended) continue;
            ::kill(pid, SIGSTOP);
            ::waitpid(pid, &st, WUNTRACED);
            if (!WIFSTOPPED(st)) continue;
            // -f renames at the end: while the temporary file exists OUT is untouched
            if (temp_exists()) ::kill(pid, sig);
            ::kill(pid, SIGCONT);
            ::waitpid(pid, &st, 0);
            if (WIFSIGNALED(st)) return st;
        }
        return -1;
    };

    struct row {
        int sig;
        bool old_out;
    };
    const row rows[] = {{SIGTERM, true}, {SIGINT, false}, {SIGHUP, true}};
    for (const row& r : rows) {
        SCOPED_TRACE(::strsignal(r.sig));
        for (const auto& e : fs::directory_iterator(dir)) fs::remove(e.path());
        if (r.old_out) write("OUT", {'o', 'l', 'd'});
        const int st = signal_mid_run(r.sig);
        ASSERT_NE(st, -1) << "no run could be caught before it ended";
        EXPECT_EQ(WTERMSIG(st), r.sig);
        const std::set<std::string> left = files();
        EXPECT_EQ(left, (r.old_out ? std::set<std::string>{"IN", "OUT"} : std::set<std::string>{"IN"}));
        if (r.old_out) {
            EXPECT_EQ(read("OUT"), (std::vector<uint8_t>{'o', 'l', 'd'}));
        }
    }
    ::close(devnull);
}

}  // namespace
