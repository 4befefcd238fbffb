// distpack: default names, and the real program run in a temporary folder.
#include <gtest/gtest.h>
#include <linux/capability.h>
#include <sys/prctl.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <map>
#include <set>
#include <string>
#include <vector>

#include "codec/cmp.h"
#include "tools/distpack/distpack.h"
#include "version.h"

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
        dir = fs::temp_directory_path() / ("distpack_test_" + std::to_string(::getpid()) + "_" +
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

    // Starts distpack in dir with its stdout and stderr on out_fd, or stderr
    // on err_fd when given; stdin is in_fd when given.
    pid_t start(const std::vector<std::string>& args, const limits& lim, int out_fd, int err_fd = -1,
                int in_fd = -1) const {
        std::vector<std::string> words = {DISTPACK_BIN};
        words.insert(words.end(), args.begin(), args.end());
        std::vector<char*> argv;
        for (auto& w : words) argv.push_back(w.data());
        argv.push_back(nullptr);
        const pid_t pid = ::fork();
        if (pid != 0) return pid;
        if (::chdir(dir.c_str()) != 0 || ::dup2(out_fd, 1) < 0 || ::dup2(err_fd >= 0 ? err_fd : out_fd, 2) < 0 ||
            (in_fd >= 0 && ::dup2(in_fd, 0) < 0))
            ::_exit(126);
        ::signal(SIGPIPE, SIG_DFL);  // the test ignores it for its own writes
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

    struct streams {
        int status;  // exit status, or -1 when killed by a signal
        std::string out;
        std::string err;
    };

    // Runs distpack with input fed through a pipe as it reads (or stdin on
    // in_fd), stdout (or out_fd) and stderr apart. A run that waits for
    // input that never comes (from a terminal) is killed after 20 s.
    streams run_streams(const std::vector<std::string>& args, const std::vector<uint8_t>& input = {}, int in_fd = -1,
                        int out_fd = -1) const {
        ::signal(SIGPIPE, SIG_IGN);  // a program that stops reading must not end the test
        int in[2], out[2], err[2];
        if (::pipe2(in, O_CLOEXEC) != 0 || ::pipe2(out, O_CLOEXEC) != 0 || ::pipe2(err, O_CLOEXEC) != 0)
            return {-2, "", "pipe failed"};
        const pid_t pid = start(args, {}, out_fd >= 0 ? out_fd : out[1], err[1], in_fd >= 0 ? in_fd : in[0]);
        for (int fd : {in[0], out[1], err[1]}) ::close(fd);
        ::fcntl(in[1], F_SETFL, O_NONBLOCK);
        streams r{0, "", ""};
        size_t sent = 0;
        pollfd fds[3] = {{in[1], POLLOUT, 0}, {out[0], POLLIN, 0}, {err[0], POLLIN, 0}};
        std::string* text[3] = {nullptr, &r.out, &r.err};
        if (input.empty()) {
            ::close(in[1]);
            fds[0].fd = -1;
        }
        while (fds[0].fd >= 0 || fds[1].fd >= 0 || fds[2].fd >= 0) {
            const int ready = ::poll(fds, 3, 20000);
            if (ready == 0) ::kill(pid, SIGKILL);
            if (ready <= 0) break;
            if (fds[0].fd >= 0 && fds[0].revents != 0) {
                const ssize_t n = ::write(fds[0].fd, input.data() + sent, std::min<size_t>(input.size() - sent, 65536));
                if (n > 0) sent += static_cast<size_t>(n);
                if ((n < 0 && errno != EAGAIN) || sent == input.size()) {
                    ::close(fds[0].fd);
                    fds[0].fd = -1;
                }
            }
            for (int i = 1; i < 3; ++i) {
                if (fds[i].fd < 0 || fds[i].revents == 0) continue;
                char buf[4096];
                const ssize_t n = ::read(fds[i].fd, buf, sizeof buf);
                if (n > 0) {
                    text[i]->append(buf, static_cast<size_t>(n));
                } else {
                    ::close(fds[i].fd);
                    fds[i].fd = -1;
                }
            }
        }
        for (int i = 0; i < 3; ++i) {
            if (fds[i].fd >= 0) ::close(fds[i].fd);
        }
        int st = 0;
        ::waitpid(pid, &st, 0);
        r.status = WIFEXITED(st) ? WEXITSTATUS(st) : -1;
        return r;
    }

    void write(const std::string& name, const std::vector<uint8_t>& data) const {
        std::ofstream(path(name), std::ios::binary)
            .write(reinterpret_cast<const char*>(data.data()), static_cast<std::streamsize>(data.size()));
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

std::vector<uint8_t> bytes_of(const std::string& s) { return std::vector<uint8_t>(s.begin(), s.end()); }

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
    ASSERT_EQ(run({"compress", "--block", "1", "a.bin", "-o", "a.z"}).status, 0);
    EXPECT_EQ(read("a.z").size(), 4 * data.size());
    ASSERT_EQ(run({"expand", "a.z", "-o", "a.out"}).status, 0);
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
    ASSERT_EQ(run({"expand", "-f", "x.da~", "-o", "x.dat"}).status, 0);
    EXPECT_TRUE(read("x.dat") == sample(5000));
    EXPECT_EQ(files(), (std::set<std::string>{"x.dat", "x.da~"}));
}

// As "gzip -f *.EXE" does: every name is an input, written beside itself
// under its own compressed name; none is taken for the output of another.
TEST_F(DistpackRun, EveryFileArgumentIsAnInput) {
    const auto a = sample(7000), b = sample(9000);
    write("A.EXE", a);
    write("B.EXE", b);
    result r = run({"compress", "-f", "A.EXE", "B.EXE"});
    ASSERT_EQ(r.status, 0) << r.output;
    EXPECT_TRUE(read("A.EXE") == a);
    EXPECT_TRUE(read("B.EXE") == b);
    EXPECT_EQ(files(), (std::set<std::string>{"A.EXE", "B.EXE", "A.EX~", "B.EX~"}));
    EXPECT_EQ(r.output, "driverdisk-distpack: A.EXE -> A.EX~\ndriverdisk-distpack: B.EXE -> B.EX~\n");

    fs::create_directory(dir / "out");
    fs::rename(dir / "A.EX~", dir / "out/A.EX~");
    fs::rename(dir / "B.EX~", dir / "out/B.EX~");
    r = run({"expand", "-k", "out/A.EX~", "out/B.EX~"});
    ASSERT_EQ(r.status, 0) << r.output;
    EXPECT_TRUE(read("out/A.EX") == a);
    EXPECT_TRUE(read("out/B.EX") == b);
    EXPECT_TRUE(fs::exists(dir / "out/A.EX~") && fs::exists(dir / "out/B.EX~"));

    // One that fails is named; the others are still done, and the status says 1.
    write("C.DAT", sample(100));
    r = run({"compress", "C.DAT", "MISSING.DAT", "out/A.EX~"});
    EXPECT_EQ(r.status, 1);
    EXPECT_NE(r.output.find("driverdisk-distpack: MISSING.DAT: cannot open: "), std::string::npos) << r.output;
    EXPECT_NE(r.output.find("driverdisk-distpack: out/A.EX~: already ends in \"~\""), std::string::npos) << r.output;
    EXPECT_TRUE(fs::exists(dir / "C.DA~"));
}

// The output takes the input's permission bits and modification time, in
// both directions, beside the input or through -o.
TEST_F(DistpackRun, OutputKeepsTheInputsModeAndDate) {
    write("A.DAT", sample(5000));
    const auto when = fs::file_time_type::clock::now() - std::chrono::hours(24 * 400);
    struct row {
        std::vector<std::string> args;
        const char* in;
        const char* out;
        fs::perms mode;
    };
    const auto rw_owner = fs::perms::owner_read | fs::perms::owner_write;
    const row rows[] = {
        {{"compress", "A.DAT"}, "A.DAT", "A.DA~", rw_owner},
        {{"expand", "A.DA~"}, "A.DA~", "A.DA", rw_owner | fs::perms::group_read},
        {{"compress", "A.DAT", "-o", "B.DA~"}, "A.DAT", "B.DA~", fs::perms::owner_read | fs::perms::others_read},
        {{"expand", "-f", "A.DA~", "-o", "C"}, "A.DA~", "C", fs::perms::owner_all},
    };
    for (const row& r : rows) {
        SCOPED_TRACE(joined(r.args));
        fs::permissions(dir / r.in, r.mode);
        fs::last_write_time(dir / r.in, when);
        const result res = run(r.args);
        ASSERT_EQ(res.status, 0) << res.output;
        EXPECT_EQ(fs::status(dir / r.out).permissions(), r.mode);
        EXPECT_EQ(fs::last_write_time(dir / r.out), when);
        fs::permissions(dir / r.in, fs::perms::owner_read | fs::perms::owner_write);
    }
}

// Every message names what it is about first: "driverdisk-distpack: NAME: reason".
TEST_F(DistpackRun, MessagesNameTheFileFirst) {
    write("TEXT.TX~", bytes_of("This is plain text, not a compressed file.\r\n"));
    write("A.DAT", sample(3000));
    write("A.DA~", {1});
    struct row {
        std::vector<std::string> args;
        const char* err;
    };
    const row rows[] = {
        {{"expand", "TEXT.TX~"}, "driverdisk-distpack: TEXT.TX~: not a compressed file\n"},
        {{"compress", "A.DAT"}, "driverdisk-distpack: A.DA~: already exists (use -f to overwrite)\n"},
        {{"compress", "NONE"}, "driverdisk-distpack: NONE: cannot open: No such file or directory\n"},
        {{"expand", "A.DAT"},
         "driverdisk-distpack: A.DAT: does not end in \"~\" (give -o FILE, or -c for standard output)\n"},
    };
    for (const row& r : rows) {
        const result res = run(r.args);
        EXPECT_EQ(res.status, 1) << joined(r.args);
        EXPECT_EQ(res.output, r.err) << joined(r.args);
    }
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
        {{"expand", "PLAIN.DAT"}, "give -o FILE"},
        {{"compress", "PLAIN.DA~"}, "give -o FILE"},
        {{"compress", "--block", "0", "PLAIN.DAT", "-o", "o1"}, "block"},
        {{"compress", "--block", "2001", "PLAIN.DAT", "-o", "o2"}, "block"},
        {{"compress", "--block", "x", "PLAIN.DAT", "-o", "o3"}, "block"},
        {{"expand", "--verify", "PLAIN.DA~", "-o", "o4"}, "verify"},
        {{"pack", "PLAIN.DAT"}, "pack: unknown command"},
        {{}, "no command given"},
        {{"compress", ".", "-o", "o5"}, "regular"},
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
    ASSERT_EQ(run({"compress", "A.DAT", "-o", "A.DA~"}).status, 0);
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
        {"compress", "-f", "A.DAT", "-o", "A.DAT"},       {"compress", "A.DAT", "-o", "A.DAT"},
        {"compress", "-f", "A.DAT", "-o", "./A.DAT"},     {"compress", "-f", "A.DAT", "-o", "sub/../A.DAT"},
        {"compress", "-f", "A.DAT", "-o", path("A.DAT")}, {"compress", "-f", "A.DAT", "-o", "LINK.DAT"},
        {"compress", "-f", "LINK.DAT", "-o", "A.DAT"},    {"compress", "-f", "A.DAT", "-o", "HARD.DAT"},
        {"expand", "-f", "A.DA~", "-o", "A.DA~"},         {"expand", "-f", "A.DA~"},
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
    ASSERT_EQ(run({"compress", "BIG.DAT", "-o", "BIG.DA~"}).status, 0);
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
        {{"compress", "-f", "BIG.DAT", "-o", "OLD"}, {64 * 1024, false}, "OLD: cannot write"},
        {{"compress", "-f", "SMALL.DAT", "-o", "OLD"}, {4 * 1024, false}, "OLD: cannot write"},
        {{"expand", "-f", "BIG.DA~", "-o", "OLD"}, {300 * 1024, false}, "OLD: cannot write"},
        {{"compress", "-f", "BIG.DAT", "-o", "ro/OLD"}, {-1, true}, "ro/OLD: cannot create"},
        {{"compress", "BIG.DAT", "-o", "ro/NEW"}, {-1, true}, "ro/NEW: cannot create"},
        {{"compress", "-f", "SECRET.DAT", "-o", "OLD"}, {-1, true}, "SECRET.DAT: cannot open"},
        {{"compress", "-f", "GONE.DAT", "-o", "OLD"}, {}, "GONE.DAT: cannot open"},
        {{"expand", "-f", "BAD.DA~", "-o", "OLD"}, {}, "damaged"},
        {{"compress", "-f", "sub", "-o", "OLD"}, {}, "sub: not a regular file"},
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
            const pid_t pid = start({"compress", "-f", "IN", "-o", "OUT"}, {}, devnull);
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

// Every usage error is status 2 with a message naming what was wrong, and
// changes nothing; --help and --version print on stdout with status 0.
TEST_F(DistpackRun, OptionsAndExitStatuses) {
    write("A.DAT", sample(1000));
    const auto before = files();
    struct row {
        std::vector<std::string> args;
        int status;
        const char* text;  // on stdout for status 0, else on stderr
    };
    const row rows[] = {
        {{"--help"}, 0, "Usage: driverdisk-distpack [OPTIONS] SUBCOMMAND"},
        {{"compress", "--help"}, 0, "Usage: driverdisk-distpack compress [OPTIONS] [FILE...]"},
        {{"expand", "-h"}, 0, "Usage: driverdisk-distpack expand [OPTIONS] [FILE...]"},
        {{"compress", "--help"}, 0, "keep the input (always done"},
        {{"--version"}, 0, "driverdisk-distpack " DRIVERDISK_VERSION "\n"},
        {{"compress", "--bogus", "A.DAT"}, 2, "driverdisk-distpack: --bogus: unknown option\n"},
        {{"expand", "-x", "A.DA~"}, 2, "driverdisk-distpack: -x: unknown option\n"},
        {{"expand", "--block", "5", "A.DA~"}, 2, "driverdisk-distpack: --block: unknown option\n"},
        {{"pack", "A.DAT"}, 2, "driverdisk-distpack: pack: unknown command"},
        {{"-f", "Compress", "A.DAT"}, 2, "driverdisk-distpack: Compress: unknown command"},
        {{}, 2, "driverdisk-distpack: no command given (the commands are"},
        {{"-v"}, 2, "driverdisk-distpack: no command given (the commands are"},
        {{"compress", "A.DAT", "--block"}, 2, "--block"},
        {{"compress", "-o", "B", "A.DAT", "C"}, 2, "driverdisk-distpack: -o: one output name for 2 inputs"},
        {{"compress", "-c", "A.DAT", "B"}, 2, "driverdisk-distpack: -c: compress writes one file at a time"},
        {{"compress", "-c", "-o", "B", "A.DAT"},
         2,
         "driverdisk-distpack: --stdout and --output cannot be given together\n"},
        {{"disk", "a", "b", "c"}, 2, "driverdisk-distpack: c: unexpected argument\n"},
        {{"compress", "-v", "-q", "A.DAT"}, 2, "driverdisk-distpack: --verbose and --quiet cannot be given together\n"},
        // gzip's short options are options, numbers too; "--" ends them
        {{"compress", "-9", "A.DAT"}, 2, "driverdisk-distpack: -9: unknown option\n"},
        {{"expand", "-1"}, 2, "driverdisk-distpack: -1: unknown option\n"},
        {{"compress", "-o", "-9", "-y", "A.DAT"}, 2, "driverdisk-distpack: -y: unknown option\n"},
        {{"compress", "-k", "--", "-9"}, 1, "driverdisk-distpack: -9: cannot open"},
        {{"compress", "-d", "--verify", "A.DA~"}, 2, "--verify and --decompress cannot be given together"},
        {{"expand", "-t", "-c", "A.DA~"}, 2, "--stdout and --test cannot be given together"},
        // --version after a command, as gzip users type it
        {{"compress", "--version"}, 0, "driverdisk-distpack " DRIVERDISK_VERSION "\n"},
        {{"check", "--version"}, 0, "driverdisk-distpack " DRIVERDISK_VERSION "\n"},
        // what a command needs, in our words
        {{"disk", "SRC"}, 2, "driverdisk-distpack: disk: give the disk folder SRC and the image file OUT\n"},
        {{"list"}, 2, "driverdisk-distpack: list: give the IMAGE\n"},
        {{"check", "--"}, 2, "driverdisk-distpack: check: give the DISK"},
        {{"list", "--", "-a", "-b"}, 2, "driverdisk-distpack: -b: unexpected argument\n"},
        // values in our words, with what they must be
        {{"compress", "--block", "5", "--block", "6", "A.DAT"},
         2,
         "driverdisk-distpack: --block: given more than once\n"},
        {{"compress", "--block", "x", "A.DAT"},
         2,
         "driverdisk-distpack: --block: 'x' is no block size (a number from 1 to 2000)\n"},
        {{"disk", "--size", "800", "a", "b"},
         2,
         "driverdisk-distpack: --size: '800' is no floppy size (1440, 720, 1200 or 360 KB)\n"},
        {{"disk", "--label"}, 2, "driverdisk-distpack: --label needs a value\n"},
        {{"compress", "--verify=maybe", "A.DAT"}, 2, "driverdisk-distpack: --verify: 'maybe' is no value it takes\n"},
    };
    for (const row& r : rows) {
        const std::string name = joined(r.args);
        const streams res = run_streams(r.args);
        EXPECT_EQ(res.status, r.status) << name << ": " << res.out << res.err;
        EXPECT_NE((r.status == 0 ? res.out : res.err).find(r.text), std::string::npos)
            << name << ": " << res.out << res.err;
        EXPECT_EQ(r.status == 0 ? res.err : res.out, "") << name;
        EXPECT_EQ(files(), before) << name;
    }
}

// Each --help fits 80 columns and lists the exit statuses.
TEST_F(DistpackRun, HelpFitsEightyColumns) {
    for (const char* command : {"", "compress", "expand", "disk", "list", "check"}) {
        SCOPED_TRACE(command);
        std::vector<std::string> args = {"--help"};
        if (*command) args.insert(args.begin(), command);
        const streams res = run_streams(args);
        EXPECT_EQ(res.status, 0);
        EXPECT_NE(res.out.find("Exit status: 0 done; 1 failed"), std::string::npos) << res.out;
        EXPECT_NE(res.out.find("2 a usage\nerror."), std::string::npos) << res.out;
        size_t start = 0;
        for (size_t end; (end = res.out.find('\n', start)) != std::string::npos; start = end + 1)
            EXPECT_LE(end - start, 80u) << res.out.substr(start, end - start);
    }
}

// gzip's habits, gzip itself beside distpack: each row runs both on a
// folder of their own, laid out alike (a file A, a file "-x", a link L to
// A, a compressed file B with no original and a link LB to it, a compressed
// file CUT cut short), and both must succeed or both fail, and leave the same
// files, their compressed names mapped (".gz" is "~"). gzip -k keeps its
// input, which distpack always does. gzip's usage errors are status 1,
// ours 2.
TEST_F(DistpackRun, GzipHabitsAsGzipHasThem) {
    if (std::system("gzip --version >/dev/null 2>&1") != 0) GTEST_SKIP() << "no gzip (scripts/deps.sh)";
    const auto data = sample(20000);
    const auto lay_out = [&](const fs::path& at, bool gzip) {
        fs::remove_all(at);
        fs::create_directories(at);
        const std::string z = gzip ? ".gz" : "~";
        for (const char* name : {"A", "-x", "B"}) {
            std::ofstream(at / name, std::ios::binary)
                .write(reinterpret_cast<const char*>(data.data()), static_cast<std::streamsize>(data.size()));
        }
        const std::string pack = gzip ? "gzip -q" : std::string(DISTPACK_BIN) + " compress -q";
        ASSERT_EQ(std::system(("cd '" + at.string() + "' && " + pack + " B && cp B" + z + " CUT" + z).c_str()), 0);
        fs::remove(at / "B");
        fs::resize_file(at / ("CUT" + z), fs::file_size(at / ("CUT" + z)) / 2);
        fs::create_symlink("A", at / "L");
        fs::create_symlink("B" + z, at / ("LB" + z));
    };
    // Its files, compressed names in distpack's form, with what each is.
    const auto listing = [](const fs::path& at, bool gzip) {
        std::map<std::string, std::string> names;
        for (const auto& e : fs::directory_iterator(at)) {
            std::string name = e.path().filename().string();
            if (gzip && name.ends_with(".gz")) name = name.substr(0, name.size() - 3) + "~";
            names[name] = e.is_symlink() ? "link" : "file";
        }
        return names;
    };
    const auto run_in = [](const fs::path& at, const std::vector<std::string>& args) {
        std::string line = "cd '" + at.string() + "' &&";
        for (const std::string& a : args) line += " '" + a + "'";
        const int st = std::system((line + " >/dev/null 2>&1 </dev/null").c_str());
        return WIFEXITED(st) ? WEXITSTATUS(st) : -1;
    };
    struct Row {
        std::vector<std::string> gzip, ours;
        bool ok;
        int status;  // ours
    };
    const Row rows[] = {
        {{"-k", "--", "-x"}, {"compress", "--", "-x"}, true, 0},
        {{"-k", "-y", "A"}, {"compress", "-y", "A"}, false, 2},
        {{"-dk", "B.gz"}, {"compress", "-d", "B~"}, true, 0},
        {{"-d", "-k", "--", "B.gz"}, {"compress", "-d", "--", "B~"}, true, 0},
        {{"-t", "B.gz"}, {"compress", "-t", "B~"}, true, 0},
        {{"-t", "B.gz"}, {"expand", "-t", "B~"}, true, 0},
        {{"-t", "CUT.gz"}, {"expand", "-t", "CUT~"}, false, 1},
        {{"-t", "LB.gz"}, {"expand", "-t", "LB~"}, true, 0},
        {{"-k", "--version"}, {"compress", "--version"}, true, 0},
        {{"-k", "L"}, {"compress", "L"}, false, 1},
        {{"-dk", "LB.gz"}, {"expand", "LB~"}, false, 1},
        {{"-kf", "L"}, {"compress", "-f", "L"}, true, 0},
        {{"-c", "L"}, {"compress", "-c", "L"}, true, 0},
    };
    for (const Row& r : rows) {
        SCOPED_TRACE(joined(r.ours));
        lay_out(dir / "gzip", true);
        lay_out(dir / "ours", false);
        std::vector<std::string> gzip = {"gzip"}, ours = {DISTPACK_BIN};
        gzip.insert(gzip.end(), r.gzip.begin(), r.gzip.end());
        ours.insert(ours.end(), r.ours.begin(), r.ours.end());
        const int gzip_status = run_in(dir / "gzip", gzip);
        const int our_status = run_in(dir / "ours", ours);
        EXPECT_EQ(gzip_status == 0, r.ok) << "gzip: " << gzip_status;
        EXPECT_EQ(our_status, r.status);
        EXPECT_EQ(listing(dir / "gzip", true), listing(dir / "ours", false));
    }
}

// As gzip does for root: the output keeps the input's owner and group, in
// both directions, beside the input or through -o.
TEST_F(DistpackRun, RootKeepsTheInputsOwner) {
    if (::geteuid() != 0) GTEST_SKIP() << "only root gives a file away";
    write("A.DAT", sample(3000));
    struct Row {
        std::vector<std::string> args;
        const char* in;
        const char* out;
        uid_t owner;
        gid_t group;
    };
    const Row rows[] = {
        {{"compress", "A.DAT"}, "A.DAT", "A.DA~", 4321, 8765},
        {{"expand", "A.DA~", "-o", "B.DAT"}, "A.DA~", "B.DAT", 4322, 8766},
        {{"compress", "-f", "B.DAT", "-o", "A.DA~"}, "B.DAT", "A.DA~", 4323, 0},
    };
    for (const Row& r : rows) {
        SCOPED_TRACE(joined(r.args));
        ASSERT_EQ(::chown(path(r.in).c_str(), r.owner, r.group), 0);
        const result res = run(r.args);
        ASSERT_EQ(res.status, 0) << res.output;
        struct stat st {};
        ASSERT_EQ(::stat(path(r.out).c_str(), &st), 0);
        EXPECT_EQ(st.st_uid, r.owner);
        EXPECT_EQ(st.st_gid, r.group);
    }
}

std::vector<uint8_t> bytes(const std::string& s) { return std::vector<uint8_t>(s.begin(), s.end()); }

// "-" and -c: the data through pipes (read as it comes, never sought), the
// same bytes as through files, nothing on stderr, no file made or changed.
TEST_F(DistpackRun, StandardInputAndOutput) {
    const auto data = sample(300000);  // several pipe buffers
    write("A.DAT", data);
    ASSERT_EQ(run({"compress", "A.DAT", "-o", "A.DA~"}).status, 0);
    const auto packed = read("A.DA~");
    const auto before = files();
    const std::vector<uint8_t> none;
    struct row {
        std::vector<std::string> args;
        const std::vector<uint8_t>& in;
        const std::vector<uint8_t>& out;
    };
    const row rows[] = {
        {{"compress", "-"}, data, packed},
        {{"compress"}, data, packed},
        {{"compress", "-", "-o", "-"}, data, packed},
        {{"compress", "-c", "A.DAT"}, none, packed},
        {{"compress", "A.DAT", "-o", "-"}, none, packed},
        {{"compress", "--verify", "-"}, data, packed},
        {{"compress", "--verify", "-c", "A.DAT"}, none, packed},
        {{"compress", "-"}, none, none},
        {{"expand", "-"}, packed, data},
        {{"expand"}, packed, data},
        {{"expand", "-c", "A.DA~"}, none, data},
        {{"expand", "A.DA~", "-o", "-"}, none, data},
    };
    for (const row& r : rows) {
        const std::string name = joined(r.args);
        const streams res = run_streams(r.args, r.in);
        EXPECT_EQ(res.status, 0) << name << ": " << res.err;
        EXPECT_TRUE(bytes(res.out) == r.out) << name << ": " << res.out.size() << " bytes, want " << r.out.size();
        EXPECT_EQ(res.err, "") << name;
        EXPECT_EQ(files(), before) << name;
    }
    // From a pipe to files; the check keeps what it read from the pipe.
    EXPECT_EQ(run_streams({"compress", "--verify", "-", "-o", "B.DA~"}, data).status, 0);
    EXPECT_TRUE(read("B.DA~") == packed);
    EXPECT_EQ(run_streams({"expand", "-o", "B.DAT"}, packed).status, 0);
    EXPECT_TRUE(read("B.DAT") == data);
}

// Messages go to stderr: a name the program chose is said, -q says nothing,
// -v gives both sizes and the ratio of compressed to expanded size.
TEST_F(DistpackRun, MessagesOnStandardError) {
    const auto data = sample(300000);
    write("A.DAT", data);
    struct row {
        std::vector<std::string> args;
        const char* err;
    };
    const row rows[] = {
        {{"compress", "A.DAT"}, "driverdisk-distpack: A.DAT -> A.DA~\n"},
        {{"expand", "A.DA~"}, "driverdisk-distpack: A.DA~ -> A.DA\n"},
        {{"expand", "-q", "-f", "A.DA~"}, ""},
        {{"expand", "A.DA~", "-o", "B.DAT"}, ""},
        {{"compress", "-q", "-f", "A.DAT"}, ""},
    };
    for (const row& r : rows) {
        const streams res = run_streams(r.args);
        EXPECT_EQ(res.status, 0) << joined(r.args);
        EXPECT_EQ(res.err, r.err) << joined(r.args);
        EXPECT_EQ(res.out, "") << joined(r.args);
    }
    EXPECT_TRUE(read("A.DA") == data && read("B.DAT") == data);

    const auto packed = read("A.DA~");
    char ratio[16];
    std::snprintf(ratio, sizeof ratio, "%.1f%%", 100.0 * static_cast<double>(packed.size()) / 300000.0);
    const std::string sizes = std::to_string(packed.size());
    streams res = run_streams({"compress", "-v", "A.DAT", "-o", "C.DA~"});
    EXPECT_EQ(res.err, "driverdisk-distpack: A.DAT -> C.DA~: 300000 -> " + sizes + " bytes (" + ratio + ")\n");
    res = run_streams({"expand", "--verbose", "-"}, packed);
    EXPECT_EQ(res.err, "driverdisk-distpack: (standard input) -> (standard output): " + sizes + " -> 300000 bytes (" +
                           ratio + ")\n");
    EXPECT_TRUE(bytes(res.out) == data);
    res = run_streams({"compress", "-v", "-"});
    EXPECT_EQ(res.err, "driverdisk-distpack: (standard input) -> (standard output): 0 -> 0 bytes\n");
}

// Where a stream could lose data: a run that fails part-way on stdout ends
// with status 1 and says so; stdout that is IN is refused; an OUT that is no
// regular file (a pipe here, /dev/null for root) is never replaced.
TEST_F(DistpackRun, StreamFailuresAreReported) {
    const auto data = sample(300000);
    write("A.DAT", data);
    ASSERT_EQ(run({"compress", "A.DAT", "-o", "A.DA~"}).status, 0);
    auto cut = read("A.DA~");
    cut.resize(cut.size() / 2);
    ASSERT_EQ(::mkfifo(path("P").c_str(), 0644), 0);
    const auto before = files();

    streams res = run_streams({"expand", "-"}, cut);
    EXPECT_EQ(res.status, 1);
    EXPECT_NE(res.err.find("standard input: damaged"), std::string::npos) << res.err;
    EXPECT_NE(res.err.find("standard output has only the part before it"), std::string::npos) << res.err;
    EXPECT_LT(res.out.size(), data.size());
    EXPECT_TRUE(std::equal(res.out.begin(), res.out.end(), data.begin(),
                           [](char a, uint8_t b) { return static_cast<uint8_t>(a) == b; }));

    const int full = ::open("/dev/full", O_WRONLY | O_CLOEXEC);
    ASSERT_GE(full, 0);
    const std::vector<std::string> to_full[] = {
        {"compress", "-c", "A.DAT"}, {"compress", "--verify", "-c", "A.DAT"}, {"expand", "-c", "A.DA~"}};
    for (const auto& args : to_full) {
        res = run_streams(args, {}, -1, full);
        EXPECT_EQ(res.status, 1) << joined(args);
        EXPECT_EQ(res.err, "driverdisk-distpack: standard output: cannot write: No space left on device\n")
            << joined(args);
    }
    ::close(full);

    const int append = ::open(path("A.DAT").c_str(), O_WRONLY | O_APPEND | O_CLOEXEC);
    const int in = ::open(path("A.DAT").c_str(), O_RDONLY | O_CLOEXEC);
    ASSERT_GE(append, 0);
    ASSERT_GE(in, 0);
    res = run_streams({"compress", "-c", "A.DAT"}, {}, -1, append);
    EXPECT_EQ(res.status, 1);
    EXPECT_EQ(res.err, "driverdisk-distpack: A.DAT: the same file as standard output\n");
    res = run_streams({"compress", "-c", "-"}, {}, in, append);
    EXPECT_EQ(res.status, 1);
    EXPECT_EQ(res.err, "driverdisk-distpack: standard input: the same file as standard output\n");
    ::close(append);
    ::close(in);
    EXPECT_TRUE(read("A.DAT") == data);

    res = run_streams({"compress", "-f", "A.DAT", "-o", "P"});
    EXPECT_EQ(res.status, 1);
    EXPECT_NE(res.err.find("driverdisk-distpack: P: not a regular file"), std::string::npos) << res.err;
    EXPECT_TRUE(fs::is_fifo(dir / "P"));
    EXPECT_EQ(files(), before);
}

// Compressed data is not written to a terminal, nor read from one, without
// -f; expanded data may go to one.
TEST_F(DistpackRun, CompressedDataAndTerminals) {
    const int master = ::posix_openpt(O_RDWR | O_NOCTTY | O_CLOEXEC);
    if (master < 0 || ::grantpt(master) != 0 || ::unlockpt(master) != 0) GTEST_SKIP() << "no pseudo-terminal";
    const int tty = ::open(::ptsname(master), O_RDWR | O_NOCTTY | O_CLOEXEC);
    ASSERT_GE(tty, 0);
    write("A.DAT", {'a', 'b', 'c'});
    ASSERT_EQ(run({"compress", "A.DAT", "-o", "A.DA~"}).status, 0);
    const auto before = files();
    struct row {
        std::vector<std::string> args;
        bool tty_in, tty_out;
        int status;
        const char* err;
    };
    const row rows[] = {
        {{"compress", "-c", "A.DAT"}, false, true, 1, "compressed data not written to a terminal"},
        {{"compress", "A.DAT", "-o", "-"}, false, true, 1, "compressed data not written to a terminal"},
        {{"expand", "-"}, true, false, 1, "compressed data not read from a terminal"},
        {{"expand", "-", "-o", "B.DAT"}, true, false, 1, "compressed data not read from a terminal"},
        {{"expand"}, true, false, 2, "no FILE given, and standard input is a terminal"},
        {{"compress", "-c"}, true, false, 2, "no FILE given, and standard input is a terminal"},
        {{"compress", "-f", "-c", "A.DAT"}, false, true, 0, ""},
        {{"expand", "-c", "A.DA~"}, false, true, 0, ""},
    };
    for (const row& r : rows) {
        const streams res = run_streams(r.args, {}, r.tty_in ? tty : -1, r.tty_out ? tty : -1);
        EXPECT_EQ(res.status, r.status) << joined(r.args) << ": " << res.err;
        EXPECT_NE(res.err.find(r.err), std::string::npos) << joined(r.args) << ": " << res.err;
        EXPECT_EQ(files(), before) << joined(r.args);
    }
    ::close(tty);
    ::close(master);
}

}  // namespace
