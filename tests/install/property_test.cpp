// The installer as a whole, run for real (headless, from a key script) over
// a table of typed targets, drive mappings, installation lists and disk
// faults. Whatever happens, the user keeps their files:
//   - a file that existed before keeps its bytes, unless it is a target the
//     user agreed to overwrite; then it holds its old bytes or the whole new
//     ones;
//   - nothing is written outside the target folder the user chose, and no
//     temporary or window save file is left behind;
//   - "Installation complete" comes only when every target is its source
//     (or its expansion);
//   - every failure shows a message and brings the form back as it was.
//
// By default each context runs without a fault and with three faults picked
// in turn from the table (224 rows); PROPERTY_ROWS=N picks N instead (the
// sanitizer run takes fewer, its runs being slow) and PROPERTY_ROWS=all runs
// every fault in every context.
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <map>
#include <ostream>
#include <optional>
#include <set>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "platform/video/video.h"

namespace {

namespace fs = std::filesystem;

std::string read_file(const fs::path& p) {
    std::ifstream in(p, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), {}};
}
// Two screenshots show the same pixels.
bool same_screen(const fs::path& a, const fs::path& b) {
    platform::Image x, y;
    return platform::png_read(a.string(), &x) && platform::png_read(b.string(), &y) && x.width == y.width &&
           x.height == y.height && x.rgb == y.rgb;
}
void write_file(const fs::path& p, const std::string& text) {
    fs::create_directories(p.parent_path());
    std::ofstream(p, std::ios::binary) << text;
}

// ---- The table ----

struct Target {
    const char* name;
    const char* typed;   // what the user types in the form
    char drive;          // where it lands: 'A' the disk, 'C' drive C:
    const char* folder;  // below that drive's root ("" for the root)
    bool exists;         // the overwrite question is asked (and answered Y)
    bool old_files;      // C:\NORV holds older copies of some targets
};
const Target kTargets[] = {
    {"absolute", "C:\\NORV", 'C', "NORV", false, false},
    {"existing", "C:\\NORV", 'C', "NORV", true, true},
    {"relative", "DOC", 'A', "DOC", true, false},
    {"bare-drive", "C:", 'C', "", true, false},
    {"disk", "A:\\", 'A', "", true, false},
    {"disk-folder", "A:\\DRV", 'A', "DRV", true, false},
    {"root", "C:\\", 'C', "", true, false},
};

struct List {
    const char* name;
    const char* text;  // nullptr: the demo disk's own list
};
const List kLists[] = {
    {"demo", nullptr},
    {"plain", ";DRV\r\n;DOC,EN\r\nDRV\\BOARD.CFG DRV\\BOARD.CFG\r\nDOC\\LICENSE.TXT DOC\\EN\\LICENSE.TXT\r\n"},
    {"compressed", ";BIN\r\n;UTIL\r\nBIN\\SETUP.EX~ BIN\\SETUP.EXE\r\nUTIL\\BOARDCFG.EX~ UTIL\\BOARDCFG.EXE\r\n"},
    // Each entry is its own source for one of the targets on the disk.
    {"same-file", ";DOC\nDRV\\BOARD.CFG BOARD.CFG\nDOC\\LICENSE.TXT DOC\\LICENSE.TXT\nDRV\\BOARD.SY~ DRV\\BOARD.SYS\n"},
};

struct Fault {
    const char* call;
    const char* kind;
};
const Fault kFaults[] = {
    {"open", "vanished"},   {"open", "hardware"},   {"create", "write_protected"}, {"create", "disk_full"},
    {"read", "hardware"},   {"write", "disk_full"}, {"write", "hardware"},         {"close", "hardware"},
    {"rename", "hardware"}, {"mkdir", "disk_full"}, {"setftime", "hardware"},      {"delete", "hardware"},
};
enum class At { first, second, last };
constexpr int kPositions = 3;
constexpr int kFaultRows = static_cast<int>(std::size(kFaults)) * kPositions;

struct Context {
    int target, list;
    bool c_is_disk;
    int index;  // place in the table, to take fault rows in turn
};
std::vector<Context> all_contexts() {
    std::vector<Context> c;
    for (int t = 0; t < static_cast<int>(std::size(kTargets)); ++t)
        for (int l = 0; l < static_cast<int>(std::size(kLists)); ++l)
            for (bool same : {false, true}) c.push_back({t, l, same, static_cast<int>(c.size())});
    return c;
}
// Readable in test listings (the record has padding bytes gtest would dump).
void PrintTo(const Context& c, std::ostream* os) {
    *os << kTargets[c.target].name << "/" << kLists[c.list].name << (c.c_is_disk ? "/C:=disk" : "/C:separate");
}
std::string context_name(const ::testing::TestParamInfo<Context>& info) {
    std::string n = std::string(kTargets[info.param.target].name) + "_" + kLists[info.param.list].name +
                    (info.param.c_is_disk ? "_CisDisk" : "_Csep");
    for (char& ch : n)
        if (!std::isalnum(static_cast<unsigned char>(ch))) ch = '_';
    return n;
}

// ---- One run of the installer ----

struct RunResult {
    int status = -1;
    std::string err;
    std::map<std::string, unsigned> calls;  // from --count-dos-calls
};

RunResult run_installer(const fs::path& dir, const fs::path& disk, const fs::path& c, const std::string& keys,
                        const std::vector<std::string>& extra) {
    write_file(dir / "keys", keys);
    // PROPERTY_INSTALL_BIN runs the table against another build of the program.
    const char* other = std::getenv("PROPERTY_INSTALL_BIN");
    std::vector<std::string> args = {other && *other ? other : INSTALL_BIN,
                                     "--disk",
                                     disk.string(),
                                     "--drive",
                                     "C=" + c.string(),
                                     "--headless",
                                     "--keys",
                                     "keys",
                                     "--count-dos-calls"};
    args.insert(args.end(), extra.begin(), extra.end());
    const pid_t pid = ::fork();
    if (pid == 0) {
        if (::chdir(dir.c_str()) != 0) _exit(126);
        std::freopen("stdout", "w", stdout);
        std::freopen("stderr", "w", stderr);
        std::vector<char*> argv;
        for (auto& a : args) argv.push_back(a.data());
        argv.push_back(nullptr);
        ::execv(argv[0], argv.data());
        _exit(127);
    }
    RunResult r;
    // A hang is a finding, not a stuck test run.
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(30);
    int status = 0;
    while (::waitpid(pid, &status, WNOHANG) == 0) {
        if (std::chrono::steady_clock::now() > deadline) {
            ::kill(pid, SIGKILL);
            ::waitpid(pid, &status, 0);
            r.err = "hung: killed after 30 s";
            return r;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(2));
    }
    r.status = WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
    r.err += read_file(dir / "stderr");
    std::istringstream words(
        r.err.substr(r.err.find("dos calls:") == std::string::npos ? r.err.size() : r.err.find("dos calls:")));
    std::string w;
    while (words >> w)
        if (const size_t eq = w.find('='); eq != std::string::npos)
            r.calls[w.substr(0, eq)] = std::stoul(w.substr(eq + 1));
    return r;
}

int g_rows = 0;  // rows run, told at the end
class RowCount : public ::testing::Environment {
    void TearDown() override { std::printf("property rows run: %d\n", g_rows); }
};
const auto* const g_row_count = ::testing::AddGlobalTestEnvironment(new RowCount);

using Snapshot = std::map<std::string, std::string>;  // host path -> bytes

Snapshot snapshot(const fs::path& dir) {
    Snapshot s;
    for (const auto& e : fs::recursive_directory_iterator(dir))
        if (e.is_regular_file()) s[e.path().string()] = read_file(e.path());
    return s;
}
std::set<std::string> folders(const fs::path& dir) {
    std::set<std::string> s;
    for (const auto& e : fs::recursive_directory_iterator(dir))
        if (e.is_directory()) s.insert(e.path().string());
    return s;
}
bool inside(const fs::path& folder, const std::string& path) {
    const std::string f = folder.lexically_normal().string();
    return path == f || path.rfind(f + (f.back() == '/' ? "" : "/"), 0) == 0;
}

class InstallProperty : public ::testing::TestWithParam<Context> {
protected:
    fs::path base;
    void SetUp() override {
        base =
            fs::temp_directory_path() / ("instprop" + std::to_string(::getpid()) + "_" + context_name({GetParam(), 0}));
        fs::remove_all(base);
    }
    void TearDown() override {
        if (!HasFailure()) fs::remove_all(base);
    }

    // The calls of each kind made before the form takes its first key.
    static const std::map<std::string, unsigned>& startup_calls() {
        static const std::map<std::string, unsigned> calls = [] {
            const fs::path dir = fs::temp_directory_path() / ("instprop" + std::to_string(::getpid()) + "_startup");
            fs::create_directories(dir / "C");
            const RunResult r = run_installer(dir, DEMO_DISK, dir / "C", "Esc\n", {});
            fs::remove_all(dir);
            return r.calls;
        }();
        return calls;
    }

    // Runs one row in a fresh folder and checks every property; returns the
    // DOS calls the run made.
    std::map<std::string, unsigned> check_row(const std::string& row, const std::vector<std::string>& fault) {
        SCOPED_TRACE(row);
        ++g_rows;
        const Context& ctx = GetParam();
        const Target& t = kTargets[ctx.target];
        // The run's own files (keys, screenshots, output) in dir, the user's
        // world (the disk, drive C: and a folder beside them) in world.
        const fs::path dir = base / row;
        const fs::path world = dir / "world";
        const fs::path disk = world / "disk";
        const fs::path c = ctx.c_is_disk ? disk : world / "C";
        fs::create_directories(world);
        fs::copy(DEMO_DISK, disk, fs::copy_options::recursive);
        fs::create_directories(c);
        write_file(world / "outside" / "KEEP.TXT", "not the installer's");
        if (kLists[ctx.list].text) write_file(disk / "DOS" / "DOSINST.INF", kLists[ctx.list].text);
        const fs::path target = (t.drive == 'A' ? disk : c) / t.folder;
        if (t.old_files) {
            write_file(c / "NORV" / "DRV" / "BOARD.CFG", "an older BOARD.CFG");
            write_file(c / "NORV" / "BIN" / "SETUP.EXE", "an older SETUP.EXE");
            write_file(c / "NORV" / "MINE.TXT", "the user's own notes");
        }

        // What each target must hold: its source, or the source expanded.
        std::map<std::string, std::string> expected;
        {
            std::istringstream list(read_file(disk / "DOS" / "DOSINST.INF"));
            std::string line;
            while (std::getline(list, line)) {
                std::istringstream words(line);
                std::string src, dst;
                if (line.empty() || line[0] == '#' || line[0] == ';' || !(words >> src >> dst)) continue;
                for (std::string* s : {&src, &dst})
                    for (char& ch : *s)
                        if (ch == '\\') ch = '/';
                fs::path from = disk / src;
                if (src.back() == '~') {
                    const fs::path ex = fs::path(DEMO_EXPANDED) / src;
                    const std::string stem = ex.filename().string();
                    for (const auto& e : fs::directory_iterator(ex.parent_path()))
                        if (e.path().filename().string().substr(0, stem.size() - 1) == stem.substr(0, stem.size() - 1))
                            from = e.path();
                }
                expected[(target / dst).lexically_normal().string()] = read_file(from);
                EXPECT_TRUE(fs::exists(from)) << from;
            }
        }

        const Snapshot before = snapshot(world);
        const std::set<std::string> folders_before = folders(world);
        std::string keys = "Home Ctrl+End \"" + std::string(t.typed) + "\" Home shot:form F2";
        if (t.exists) keys += " Y";
        keys += " shot:end N shot:back Esc\n";
        const RunResult r = run_installer(dir, disk, c, keys, fault);
        EXPECT_EQ(r.status, 0) << r.err;
        const Snapshot after = snapshot(world);

        for (const auto& [path, bytes] : before) {
            const auto now = after.find(path);
            const bool agreed = t.exists && expected.count(path);
            if (now == after.end()) {
                ADD_FAILURE() << "removed: " << path;
            } else if (now->second != bytes && !(agreed && now->second == expected[path])) {
                ADD_FAILURE() << "changed: " << path << (agreed ? " (neither old nor new bytes)" : "");
            }
        }
        for (const auto& [path, bytes] : after) {
            if (before.count(path)) continue;
            if (!inside(target, path)) {
                ADD_FAILURE() << "written outside the target " << target << ": " << path;
            } else if (!expected.count(path)) {
                ADD_FAILURE() << "left behind: " << path;
            } else if (bytes != expected[path]) {
                ADD_FAILURE() << "incomplete: " << path;
            }
        }
        for (const std::string& f : folders(world))
            if (!folders_before.count(f) && !inside(target, f)) ADD_FAILURE() << "folder made outside: " << f;

        const bool back_in_form = fs::exists(dir / "back.png");
        if (!back_in_form && r.status == 0) {
            for (const auto& [path, bytes] : expected) {
                const auto now = after.find(path);
                if (now == after.end() || now->second != bytes)
                    ADD_FAILURE() << "complete was shown, but " << path << " is not its source";
            }
        } else if (back_in_form) {
            EXPECT_FALSE(same_screen(dir / "end.png", dir / "form.png")) << "a failure without a message";
            EXPECT_TRUE(same_screen(dir / "back.png", dir / "form.png")) << "the form did not come back as it was";
        }
        if (!HasFailure()) fs::remove_all(dir);
        return r.calls;
    }
};

TEST_P(InstallProperty, NothingOfTheUsersIsLost) {
    const auto calls = check_row("nofault", {});
    const auto& start = startup_calls();
    const char* asked = std::getenv("PROPERTY_ROWS");
    const bool all = asked && std::string(asked) == "all";
    const int picked = asked && !all ? std::clamp(std::atoi(asked), 0, kFaultRows) : 3;
    // A few rows of the fault table per context, taken in turn so that every
    // row runs in several contexts.
    std::vector<int> rows;
    for (int k = 0; k < (all ? kFaultRows : picked); ++k)
        rows.push_back(all ? k : (GetParam().index * 3 + k * 13) % kFaultRows);
    for (int row : rows) {
        const Fault& f = kFaults[row / kPositions];
        const auto at = static_cast<At>(row % kPositions);
        const unsigned first = start.count(f.call) ? start.at(f.call) : 0;
        const unsigned last = calls.count(f.call) ? calls.at(f.call) : 0;
        if (last <= first) continue;  // this run makes no such call
        const unsigned nth = at == At::first ? first + 1 : at == At::second ? first + 2 : last;
        if (nth > last) continue;
        const std::string spec = std::string(f.call) + ":" + std::to_string(nth) + ":" + f.kind;
        check_row(spec, {"--fail-dos", spec});
    }
}

INSTANTIATE_TEST_SUITE_P(Table, InstallProperty, ::testing::ValuesIn(all_contexts()), context_name);

}  // namespace
