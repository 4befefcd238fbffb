// distpack disk: the images judged by fsck.fat and mtools, the folder's
// refusals, and the installation list read as the installer reads it.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstdlib>
#include <ctime>
#include <filesystem>
#include <fstream>
#include <functional>
#include <future>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include "platform/fat/fat.h"
#include "tests/support/run_tool.h"
#include "tools/distpack/disk.h"
#include "tools/distpack/disk_scan.h"
#include "tools/distpack/list_reader.h"

namespace fs = std::filesystem;

namespace {

using Ran = ToolRun;
Ran run(const std::vector<std::string>& args, long file_size = -1) { return run_tool(args, file_size); }

Ran distpack(std::vector<std::string> args, long file_size = -1) {
    args.insert(args.begin(), DISTPACK_BIN);
    return run(args, file_size);
}

// distpack run from the folder cwd, so that the names it is given are
// relative, as a user types them.
Ran distpack_in(const fs::path& cwd, const std::vector<std::string>& args) {
    const fs::path before = fs::current_path();
    fs::current_path(cwd);
    const Ran r = distpack(args);
    fs::current_path(before);
    return r;
}

std::string bytes_of(const fs::path& p) {
    std::ifstream in(p, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), {});
}

void put(const fs::path& p, const std::string& data) {
    fs::create_directories(p.parent_path());
    std::ofstream(p, std::ios::binary) << data;
}

// Path relative to root ("DIR/" for a folder) to contents.
using Tree = std::map<std::string, std::string>;
Tree read_tree(const fs::path& root) {
    Tree t;
    for (const auto& e : fs::recursive_directory_iterator(root)) {
        const std::string rel = e.path().lexically_relative(root).generic_string();
        t[e.is_directory() ? rel + "/" : rel] = e.is_directory() ? "" : bytes_of(e.path());
    }
    return t;
}

// Bytes that hardly compress.
std::string noise(size_t n, uint32_t seed) {
    std::string s(n, '\0');
    for (char& c : s) {
        seed = seed * 1103515245u + 12345u;
        c = static_cast<char>(seed >> 16);
    }
    return s;
}

// Bytes that compress well.
std::string text(size_t n) {
    std::string s;
    for (int i = 0; s.size() < n; ++i) s += "driver board " + std::to_string(i % 17) + "\r\n";
    s.resize(n);
    return s;
}

void set_mtime(const fs::path& p, int year, int mon, int day, int hour, int min, int sec) {
    std::tm tm{};
    tm.tm_year = year - 1900;
    tm.tm_mon = mon - 1;
    tm.tm_mday = day;
    tm.tm_hour = hour;
    tm.tm_min = min;
    tm.tm_sec = sec;
    tm.tm_isdst = -1;
    const timespec times[2] = {{std::mktime(&tm), 0}, {std::mktime(&tm), 0}};
    ::utimensat(AT_FDCWD, p.c_str(), times, AT_SYMLINK_NOFOLLOW);
}

class DiskImage : public ::testing::Test {
protected:
    fs::path dir;

    void SetUp() override {
        dir = fs::temp_directory_path() / ("distpack_disk_" + std::to_string(::getpid()) + "_" +
                                           ::testing::UnitTest::GetInstance()->current_test_info()->name());
        fs::remove_all(dir);
        fs::create_directories(dir);
        static const bool tools = run({"fsck.fat", "--help"}).rc != 127 && run({"mcopy", "--version"}).rc == 0;
        ASSERT_TRUE(tools) << "dosfstools and mtools judge these tests (scripts/deps.sh)";
    }
    void TearDown() override { fs::remove_all(dir); }

    // Every file and folder of the image, as mcopy extracts them.
    Tree extract(const fs::path& img) {
        const fs::path out = dir / "extracted";
        fs::remove_all(out);
        fs::create_directories(out);
        const Ran r = run({"mcopy", "-s", "-n", "-m", "-i", img.string(), "::*", out.string()});
        EXPECT_EQ(r.rc, 0) << r.out;
        return read_tree(out);
    }
    void expect_clean(const fs::path& img) {
        const Ran r = run({"fsck.fat", "-n", img.string()});
        EXPECT_EQ(r.rc, 0) << r.out;
    }

    // A small disk folder: one compressed file (its original only), one
    // plain listed file, one file the list does not name.
    fs::path small_folder(const std::string& name = "src") {
        const fs::path src = dir / name;
        put(src / "DOS/DOSINST.INF",
            ";BIN\r\n"
            "BIN\\SETUP.EX~\tBIN\\SETUP.EXE\r\n"
            "DOC\\README.TXT\tREADME.TXT\r\n");
        put(src / "BIN/SETUP.EXE", text(50000));
        put(src / "DOC/README.TXT", "read me\r\n");
        put(src / "DOS/DOSINST.HLP", "help\r\n");
        return src;
    }
};

// The demo disk at both 3.5" sizes: clean, labelled, every file as in the
// folder, the compressed ones expanding to the payload's originals.
TEST_F(DiskImage, DemoDiskAtBothSizes) {
    const Tree folder = read_tree(DEMO_DISK);
    ASSERT_TRUE(folder.count("DOS/DOSINST.INF"));
    struct Row {
        const char* size;
        uint8_t media;
    };
    for (const Row& r : {Row{"1440", 0xF0}, Row{"720", 0xF9}}) {
        SCOPED_TRACE(r.size);
        const fs::path img = dir / "demo.img";
        const Ran made = distpack({"disk", DEMO_DISK, img.string(), "--size", r.size, "--label", "Drivers", "-f"});
        ASSERT_EQ(made.rc, 0) << made.out;
        EXPECT_EQ(made.out, "");
        EXPECT_EQ(fs::file_size(img), std::stoul(r.size) * 1024);
        EXPECT_EQ(static_cast<uint8_t>(bytes_of(img)[21]), r.media);
        expect_clean(img);
        const Ran label = run({"mlabel", "-s", "-i", img.string(), "::"});
        EXPECT_NE(label.out.find("Volume label is DRIVERS"), std::string::npos) << label.out;

        const Tree got = extract(img);
        EXPECT_EQ(got, folder);
        // Dates to the 2 seconds DOS keeps (mcopy -m gives them back).
        for (const auto& [name, data] : folder) {
            if (name.back() == '/') continue;
            const auto host = fs::last_write_time(fs::path(DEMO_DISK) / name);
            const auto back = fs::last_write_time(dir / "extracted" / name);
            const auto gap = std::chrono::duration_cast<std::chrono::milliseconds>(host - back).count();
            EXPECT_TRUE(gap >= 0 && gap < 2000) << name << " is " << gap << " ms off";
        }
    }
    const std::pair<const char*, const char*> packed[] = {{"BIN/SETUP.EX~", "BIN/SETUP.EXE"},
                                                          {"DRV/BOARD.SY~", "DRV/BOARD.SYS"},
                                                          {"UTIL/BOARDCFG.EX~", "UTIL/BOARDCFG.EXE"},
                                                          {"DOC/README.TX~", "DOC/README.TXT"}};
    for (const auto& [f, original] : packed) {
        const fs::path expanded = dir / "expanded";
        const Ran r = distpack({"expand", "-f", (dir / "extracted" / f).string(), "-o", expanded.string()});
        ASSERT_EQ(r.rc, 0) << f << ": " << r.out;
        EXPECT_TRUE(bytes_of(expanded) == bytes_of(fs::path(DEMO_EXPANDED) / original)) << f;
    }
}

// Only the original in the folder: the image gets the compressed form under
// the listed name, as `distpack compress` makes it, with the original's
// date; the original itself stays off the disk.
TEST_F(DiskImage, ListedCompressedFileIsMadeFromItsOriginal) {
    const fs::path src = small_folder();
    set_mtime(src / "BIN/SETUP.EXE", 2001, 2, 3, 4, 5, 7);
    set_mtime(src / "BIN", 2003, 4, 5, 6, 7, 9);
    const fs::path img = dir / "out.img";
    const Ran made = distpack({"disk", src.string(), img.string(), "-v"});
    ASSERT_EQ(made.rc, 0) << made.out;
    EXPECT_NE(made.out.find("1 compressed here"), std::string::npos) << made.out;
    expect_clean(img);
    const Ran packed = distpack({"compress", (src / "BIN/SETUP.EXE").string(), "-o", (dir / "SETUP.EX~").string()});
    ASSERT_EQ(packed.rc, 0) << packed.out;

    Tree want = read_tree(src);
    want.erase("BIN/SETUP.EXE");
    want["BIN/SETUP.EX~"] = bytes_of(dir / "SETUP.EX~");
    EXPECT_EQ(extract(img), want);
    EXPECT_FALSE(fs::exists(src / "BIN/SETUP.EX~")) << "the folder was written";

    std::string err;
    auto v = platform::fat::Volume::open(img.string(), platform::fat::Access::read_only, &err);
    ASSERT_NE(v, nullptr) << err;
    const auto file = v->lookup("BIN/SETUP.EX~");
    EXPECT_EQ(file.entry.date, (21 << 9) | (2 << 5) | 3);
    EXPECT_EQ(file.entry.time, (4 << 11) | (5 << 5) | 3);  // 7 s kept as 6
    const auto folder = v->lookup("BIN");
    EXPECT_EQ(folder.entry.date, (23 << 9) | (4 << 5) | 5);
    EXPECT_EQ(folder.entry.time, (6 << 11) | (7 << 5) | 4);
}

// Both forms in the folder: the compressed file goes on as it is, and a
// newer original is pointed out.
TEST_F(DiskImage, PresentCompressedFileIsTakenAsItIs) {
    const fs::path src = small_folder();
    // a compressed file that is not the original's: it must expand whole
    put(dir / "other", "as it is");
    ASSERT_EQ(distpack({"compress", (dir / "other").string(), "-o", (src / "BIN/SETUP.EX~").string()}).rc, 0);
    const std::string as_it_is = bytes_of(src / "BIN/SETUP.EX~");
    set_mtime(src / "BIN/SETUP.EX~", 2001, 1, 1, 0, 0, 0);
    const fs::path img = dir / "out.img";
    Ran made = distpack({"disk", src.string(), img.string()});
    ASSERT_EQ(made.rc, 0) << made.out;
    EXPECT_NE(made.out.find("driverdisk-distpack: " + (src / "BIN/SETUP.EXE").string() + ": warning: newer than " +
                            (src / "BIN/SETUP.EX~").string() + ", which goes onto the disk as it is\n"),
              std::string::npos)
        << made.out;
    Tree got = extract(img);
    EXPECT_EQ(got["BIN/SETUP.EX~"], as_it_is);
    EXPECT_FALSE(got.count("BIN/SETUP.EXE"));
    made = distpack({"disk", src.string(), img.string(), "-f", "-q"});
    EXPECT_EQ(made.rc, 0);
    EXPECT_EQ(made.out, "");
}

// Every refusal: its status, its reason, no image and no temporary file.
TEST_F(DiskImage, FoldersThatCannotBeADiskAreRefused) {
    struct Row {
        const char* what;
        std::function<void(const fs::path& src)> change;
        std::vector<std::string> options;
        int status;
        std::string reason;
        std::string out = "out.img";  // relative to the test folder
    };
    const std::vector<Row> rows = {
        {"missing listed file",
         [](const fs::path& s) { fs::remove(s / "DOC/README.TXT"); },
         {},
         1,
         "DOS\\DOSINST.INF: names a file missing from"},
        {"compressed file without original",
         [](const fs::path& s) { fs::remove(s / "BIN/SETUP.EXE"); },
         {},
         1,
         "'BIN\\SETUP.EX~'"},
        {"long file name",
         [](const fs::path& s) { put(s / "DOC/License.text", "x"); },
         {},
         1,
         "/src/DOC/License.text': not an 8.3 name, which a DOS disk cannot hold\n"},
        {"long folder name", [](const fs::path& s) { fs::create_directories(s / "Resources"); }, {}, 1, "Resources'"},
        {"two names, one DOS name",
         [](const fs::path& s) { put(s / "DOC/readme.txt", "x"); },
         {},
         1,
         "are one name on a DOS disk"},
        {"listed name not 8.3",
         [](const fs::path& s) { put(s / "DOS/DOSINST.INF", "DOC\\README.TEXT README.TXT\r\n"); },
         {},
         1,
         "names 'DOC\\README.TEXT', which is not an 8.3 name"},
        {"listed name outside the disk",
         [](const fs::path& s) { put(s / "DOS/DOSINST.INF", "..\\SECRET.TXT SECRET.TXT\r\n"); },
         {},
         1,
         "lies outside the disk"},
        {"too big for 360 KB",
         [](const fs::path& s) { put(s / "DATA/BIG.BIN", noise(400000, 1)); },
         {"--size", "360"},
         1,
         "does not fit on a 360 KB disk: it needs "},
        {"root too full for 360 KB",
         [](const fs::path& s) {
             for (int i = 0; i < 110; ++i) put(s / ("F" + std::to_string(i)), "");
         },
         {"--size", "360"},
         1,
         "the root folder of a 360 KB disk holds 112 entries; this one needs 113"},
        {"no list",
         [](const fs::path& s) { fs::remove(s / "DOS/DOSINST.INF"); },
         {},
         1,
         "/src: has no DOS\\DOSINST.INF: not a distribution disk folder\n"},
        {"no DOS folder", [](const fs::path& s) { fs::remove_all(s / "DOS"); }, {}, 1, "has no DOS\\DOSINST.INF"},
        // a link may not carry a file from elsewhere onto the disk
        {"link to a file outside",
         [](const fs::path& s) {
             put(s.parent_path() / "secret.key", "not for the disk");
             fs::create_symlink(s.parent_path() / "secret.key", s / "DOC/KEY.TXT");
         },
         {},
         1,
         "/DOC/KEY.TXT' is a link to '"},
        {"nested deeper than DOS reaches",
         [](const fs::path& s) { put(s / "A/BB/CCC/DDDD/EEEEE/FFFFFF/GGGGGGG/HHHHHHHH/IIIIIIII/JJJJJJJJ/K.TXT", "x"); },
         {},
         1,
         "/JJJJJJJJ/K.TXT' lies deeper than the 64 characters a DOS path reaches"},
        {"OUT inside SRC", nullptr, {}, 1, "lies inside", "src/DOC/OUT.IMG"},
        {"OUT is SRC", nullptr, {"-f"}, 1, "lies inside", "src"},
        {"existing OUT",
         [](const fs::path& s) { put(s.parent_path() / "out.img", "old"); },
         {},
         1,
         "driverdisk-distpack: " + (dir / "out.img").string() + ": already exists (use -f to overwrite)\n"},
        {"OUT a folder",
         [](const fs::path& s) { fs::create_directories(s.parent_path() / "out.img"); },
         {"-f"},
         1,
         "out.img: not a regular file"},
        {"bad label", nullptr, {"--label", "A.B"}, 2, "is no volume label"},
        // a directory entry could hold these, DOS's LABEL refuses them
        {"label with &", nullptr, {"--label", "R&D"}, 2, "'R&D' is no volume label"},
        {"label with (", nullptr, {"--label", "DRV(1"}, 2, "'DRV(1' is no volume label"},
        {"label with )", nullptr, {"--label", "DRV1)"}, 2, "'DRV1)' is no volume label"},
        {"label with ^", nullptr, {"--label", "A^B"}, 2, "'A^B' is no volume label"},
        {"bad size", nullptr, {"--size", "800"}, 2, "--size"},
        {"OUT standard output", nullptr, {}, 2, "give its name as OUT", "-"},
    };
    for (const Row& r : rows) {
        SCOPED_TRACE(r.what);
        fs::remove_all(dir);
        const fs::path src = small_folder();
        if (r.change) r.change(src);
        const Tree src_before = read_tree(src);
        const bool had_out = fs::exists(dir / "out.img");
        const std::string old_out = had_out && fs::is_regular_file(dir / "out.img") ? bytes_of(dir / "out.img") : "";
        std::vector<std::string> args = {"disk", src.string(), r.out == "-" ? "-" : (dir / r.out).string()};
        args.insert(args.end(), r.options.begin(), r.options.end());
        const Ran res = distpack(args);
        EXPECT_EQ(res.rc, r.status) << res.out;
        EXPECT_NE(res.out.find(r.reason), std::string::npos) << res.out;
        EXPECT_EQ(read_tree(src), src_before);
        EXPECT_EQ(fs::exists(dir / "out.img"), had_out);
        if (had_out && fs::is_regular_file(dir / "out.img")) {
            EXPECT_EQ(bytes_of(dir / "out.img"), old_out);
        }
        for (const auto& e : fs::directory_iterator(dir))
            EXPECT_EQ(e.path().filename().string().find(".distpack-"), std::string::npos) << e.path();
    }
}

// disk ships nothing the installer would stop at: each listed compressed
// file is expanded whole first, and one that does not expand is refused with
// its name (as typed) and the reason, status 1, and no image, neither a new
// one nor, with -f, a changed old one. A file the list does not name is
// only copied; an empty compressed file is a warning, from check too.
TEST_F(DiskImage, DamagedCompressedFilesAreRefused) {
    struct Row {
        const char* what;
        std::function<void(const fs::path& src)> change;
        int status;
        std::vector<std::string> said;  // lines of stderr, "SRC" standing for the folder as typed
    };
    const auto cut = [](const char* name, size_t size) {
        return [=](const fs::path& s) { put(s / name, bytes_of(s / name).substr(0, size)); };
    };
    const Row rows[] = {
        {"cut to 500 bytes",
         cut("DRV/BOARD.SY~", 500),
         1,
         {"SRC/DRV/BOARD.SY~: does not expand: damaged file: truncated record (near byte 500)"}},
        {"cut to 100 bytes",
         cut("UTIL/BOARDCFG.EX~", 100),
         1,
         {"SRC/UTIL/BOARDCFG.EX~: does not expand: damaged file: truncated record (near byte 100)"}},
        {"two damaged, both named",
         [&](const fs::path& s) {
             cut("UTIL/BOARDCFG.EX~", 100)(s);
             put(s / "DOC/README.TX~", "plain text, not compressed\r\n");
         },
         1,
         {"SRC/DOC/README.TX~: does not expand: ",
          "SRC/UTIL/BOARDCFG.EX~: does not expand: damaged file: truncated record"}},
        {"not listed: only copied", [&](const fs::path& s) { put(s / "DOC/OLD.TX~", "plain text\r\n"); }, 0, {}},
        {"empty: a warning",
         [](const fs::path& s) { put(s / "DOC/README.TX~", ""); },
         0,
         {"SRC/DOC/README.TX~: warning: an empty compressed file, which installs as an empty file"}},
    };
    for (const bool force : {false, true}) {
        for (const Row& r : rows) {
            SCOPED_TRACE(std::string(r.what) + (force ? ", over an old image" : ""));
            fs::remove_all(dir);
            fs::create_directories(dir);
            fs::copy(DEMO_DISK, dir / "src", fs::copy_options::recursive);
            r.change(dir / "src");
            if (force) put(dir / "out.img", "the old image");
            std::vector<std::string> args = {"disk", "src", "out.img"};
            if (force) args.push_back("-f");
            const Ran made = distpack_in(dir, args);
            EXPECT_EQ(made.rc, r.status) << made.out;
            for (std::string line : r.said) {
                line.replace(0, 3, "src");
                EXPECT_NE(made.out.find("driverdisk-distpack: " + line), std::string::npos) << line << "\n" << made.out;
            }
            // a line for each, nothing more
            EXPECT_EQ(std::count(made.out.begin(), made.out.end(), '\n'), static_cast<long>(r.said.size())) << made.out;
            size_t left = 0;
            for (const auto& e : fs::directory_iterator(dir)) left += e.path().filename() != "src";
            EXPECT_EQ(left, force || r.status == 0 ? 1u : 0u) << "an image or a temporary file was left";
            if (force && r.status != 0) {
                EXPECT_TRUE(bytes_of(dir / "out.img") == "the old image");
            }
            if (r.status == 0) expect_clean(dir / "out.img");
            if (r.status == 0 && !r.said.empty()) {
                // check says it too, and passes the disk, folder and image alike
                for (const char* disk : {"src", "out.img"}) {
                    const Ran checked = distpack_in(dir, {"check", disk});
                    EXPECT_EQ(checked.rc, 0) << checked.out;
                    EXPECT_NE(checked.out.find("driverdisk-distpack: DOC\\README.TX~: warning: an empty compressed"),
                              std::string::npos)
                        << checked.out;
                }
            }
        }
    }
}

// Names from a hostile image are shown, never obeyed: an ESC in an entry's
// name reaches the terminal as \x1B.
TEST_F(DiskImage, ListShowsControlBytesOfNamesEscaped) {
    const fs::path img = dir / "out.img";
    const Ran made = distpack({"disk", small_folder().string(), img.string()});
    ASSERT_EQ(made.rc, 0) << made.out;
    std::string bytes = bytes_of(img);
    const size_t at = bytes.find("README  TXT");
    ASSERT_NE(at, std::string::npos);
    bytes[at + 1] = '\x1B';
    std::ofstream(img, std::ios::binary | std::ios::trunc) << bytes;
    const Ran res = distpack({"list", img.string()});
    EXPECT_NE(res.out.find("DOC\\R\\x1BADME.TXT\n"), std::string::npos) << res.out;
    EXPECT_EQ(res.out.find('\x1B'), std::string::npos) << "a raw ESC reached the terminal";
}

// A link to a file inside the folder goes on as that file's bytes.
TEST_F(DiskImage, LinksInsideTheFolderAreFollowed) {
    const fs::path src = small_folder();
    fs::create_symlink("README.TXT", src / "DOC/COPY.TXT");
    const Ran r = distpack({"disk", src.string(), (dir / "out.img").string()});
    ASSERT_EQ(r.rc, 0) << r.out;
    expect_clean(dir / "out.img");
    const Tree t = extract(dir / "out.img");
    ASSERT_TRUE(t.count("DOC/COPY.TXT"));
    EXPECT_EQ(t.at("DOC/COPY.TXT"), "read me\r\n");
}

// "By how much": the shortfall in bytes, counted in clusters as FAT does.
TEST_F(DiskImage, TooBigSaysByHowMuch) {
    const fs::path src = dir / "src";
    put(src / "DOS/DOSINST.INF", "# none\r\n");
    // 360 KB: 354 clusters of 1024 bytes; DOS and its list take 2.
    put(src / "BIG.BIN", noise(352 * 1024 + 1, 2));
    const Ran res = distpack({"disk", src.string(), (dir / "out.img").string(), "--size", "360"});
    EXPECT_EQ(res.rc, 1);
    EXPECT_NE(res.out.find("it needs 363520 bytes, 1024 more than the 362496 it holds"), std::string::npos) << res.out;
    fs::resize_file(src / "BIG.BIN", 352 * 1024);
    const Ran fits = distpack({"disk", src.string(), (dir / "out.img").string(), "--size", "360", "-v"});
    EXPECT_EQ(fits.rc, 0) << fits.out;
    EXPECT_NE(fits.out.find(", 0 bytes free"), std::string::npos) << fits.out;
    expect_clean(dir / "out.img");
}

// A run that fails while it writes (here: a file size limit, as on a full
// disk) keeps the old OUT whole and leaves nothing beside it; -f replaces.
TEST_F(DiskImage, OutputAppearsWholeOrNotAtAll) {
    const fs::path src = small_folder();
    const fs::path img = dir / "out.img";
    put(img, "old");
    const Ran failed = distpack({"disk", src.string(), img.string(), "-f"}, 100000);
    EXPECT_EQ(failed.rc, 1);
    // OUT named as given, not the temporary file the image was made in
    EXPECT_EQ(failed.out, "driverdisk-distpack: " + img.string() + ": File too large\n");
    EXPECT_EQ(bytes_of(img), "old");
    EXPECT_EQ(std::distance(fs::directory_iterator(dir), fs::directory_iterator()), 2) << "a file was left";
    const Ran made = distpack({"disk", src.string(), img.string(), "-f"});
    EXPECT_EQ(made.rc, 0) << made.out;
    expect_clean(img);
}

// A folder the installer takes whole: small_folder with its compressed
// file made and the fonts in DOS\BIN.
fs::path ready_folder(const fs::path& src) {
    put(src / "DOS/BIN/8X16.FNT", std::string(4096, 'a'));
    put(src / "DOS/BIN/16X18.FNT", std::string(9216, 'b'));
    put(src / "DOS/BIN/8X8.FNT", std::string(2048, 'c'));
    const Ran packed = distpack({"compress", "-q", (src / "BIN/SETUP.EXE").string()});
    EXPECT_EQ(packed.rc, 0) << packed.out;
    fs::remove(src / "BIN/SETUP.EXE");
    return src;
}

// check: the table and the status, for the disk folder and for its image,
// each row of faults with the reason it gives. A row is made anew each time.
TEST_F(DiskImage, CheckSaysWhetherTheInstallerWouldInstallItAll) {
    struct Row {
        const char* what;
        std::function<void(const fs::path&)> change;
        int status;
        std::vector<std::string> said;  // parts of the output
    };
    const Row rows[] = {
        {"all there",
         nullptr,
         0,
         {"BIN\\SETUP.EX~", " 50000  BIN\\SETUP.EXE", "DOC\\README.TXT        9         9  README.TXT     ok\n",
          "The installation needs 50009 bytes in 2 files.", "the installer would install every file."}},
        {"listed file missing",
         [](const fs::path& s) { fs::remove(s / "DOC/README.TXT"); },
         1,
         {"DOC\\README.TXT: missing", "would not install it all"}},
        {"compressed file damaged",
         [](const fs::path& s) { put(s / "BIN/SETUP.EX~", bytes_of(s / "BIN/SETUP.EX~").substr(0, 40)); },
         1,
         {"BIN\\SETUP.EX~: does not expand: damaged file"}},
        {"plain text as a compressed file",
         [](const fs::path& s) { put(s / "BIN/SETUP.EX~", "not compressed\r\n"); },
         1,
         {"BIN\\SETUP.EX~: does not expand"}},
        {"target no DOS name",
         [](const fs::path& s) {
             put(s / "DOS/DOSINST.INF", "BIN\\SETUP.EX~ BIN\\SETUP.EXE\r\nDOC\\README.TXT READ+ME.TXT\r\n");
         },
         1,
         {"DOC\\README.TXT: the target is no DOS name"}},
        {"list refused",
         [](const fs::path& s) { put(s / "DOS/DOSINST.INF", "DOC\\README.TXT NUL\r\n"); },
         1,
         {"DOS\\DOSINST.INF: the list names 'NUL', which is a DOS device"}},
        {"no list", [](const fs::path& s) { fs::remove(s / "DOS/DOSINST.INF"); }, 1, {"DOS\\DOSINST.INF missing"}},
        {"font missing",
         [](const fs::path& s) { fs::remove(s / "DOS/BIN/16X18.FNT"); },
         1,
         {"DOS\\BIN\\16X18.FNT: missing"}},
        {"font too short",
         [](const fs::path& s) { put(s / "DOS/BIN/8X16.FNT", std::string(4095, 'a')); },
         1,
         {"DOS\\BIN\\8X16.FNT: too short: the installer needs 4096 bytes"}},
        {"no help: installs all the same",
         [](const fs::path& s) { fs::remove(s / "DOS/DOSINST.HLP"); },
         0,
         {"missing (the installer shows no help)", "the installer would install every file."}},
        {"names in lower case, found as DOS finds them",
         [](const fs::path& s) { fs::rename(s / "DOC/README.TXT", s / "DOC/readme.txt"); },
         0,
         {"the installer would install every file."}},
    };
    for (const Row& r : rows) {
        SCOPED_TRACE(r.what);
        fs::remove_all(dir);
        const fs::path src = ready_folder(small_folder());
        if (r.change) r.change(src);
        const fs::path img = dir / "out.img";
        // an image holds what the folder holds; a folder the image cannot be
        // made of (a refused list) is checked as a folder only
        const bool imaged = distpack({"disk", src.string(), img.string()}).rc == 0;
        for (const fs::path& disk : {src, img}) {
            if (disk == img && !imaged) continue;
            SCOPED_TRACE(disk.filename().string());
            const Ran res = distpack({"check", disk.string()});
            EXPECT_EQ(res.rc, r.status) << res.out;
            for (const std::string& part : r.said)
                EXPECT_NE(res.out.find(part), std::string::npos) << part << "\n" << res.out;
        }
    }
    const Ran gone = distpack({"check", (dir / "none.img").string()});
    EXPECT_EQ(gone.rc, 1);
    EXPECT_NE(gone.out.find("driverdisk-distpack: " + (dir / "none.img").string() + ": No such file or directory"),
              std::string::npos)
        << gone.out;
}

// An image of the demo disk with a folder DRV\SUB whose entry leads back to
// DRV: a folder inside itself, as a hostile or broken image has it.
fs::path image_with_loop(const fs::path& dir) {
    const fs::path src = dir / "loop";
    fs::copy(DEMO_DISK, src, fs::copy_options::recursive);
    fs::create_directories(src / "DRV/SUB");
    const fs::path img = dir / "loop.img";
    const Ran made = distpack({"disk", src.string(), img.string()});
    EXPECT_EQ(made.rc, 0) << made.out;
    std::string bytes = bytes_of(img);
    const size_t drv = bytes.find(std::string("DRV        \x10", 12));
    const size_t sub = bytes.find(std::string("SUB        \x10", 12));
    EXPECT_NE(drv, std::string::npos);
    EXPECT_NE(sub, std::string::npos);
    bytes.replace(sub + 26, 2, bytes.substr(drv + 26, 2));
    std::ofstream(img, std::ios::binary | std::ios::trunc) << bytes;
    return img;
}

// A folder met again on its own path, and folders deeper than a DOS path
// reaches, are damage to list and check: said once, status 1, and the walk
// ends (list printed megabytes of DRV\SUB\SUB\... before).
TEST_F(DiskImage, LoopsAndDeepFoldersAreDamage) {
    const fs::path loop = image_with_loop(dir);
    const fs::path deep = dir / "deep.img";
    const Ran made = distpack({"disk", DEMO_DISK, deep.string()});
    ASSERT_EQ(made.rc, 0) << made.out;
    std::vector<std::string> mmd = {"mmd", "-i", deep.string()};
    std::string folder = "::";
    for (int i = 0; i < 33; ++i) mmd.push_back(folder += "/A");  // "\A\A..." of 66 characters
    ASSERT_EQ(run(mmd).rc, 0);
    struct Row {
        const fs::path& image;
        std::string said;
    };
    const Row rows[] = {
        {loop, "damaged: the folder DRV\\SUB is DRV again, a loop"},
        {deep, "damaged: the folder A\\A\\A"},
    };
    for (const Row& r : rows) {
        SCOPED_TRACE(r.image.filename().string());
        const Ran listed = distpack({"list", r.image.string()});
        EXPECT_EQ(listed.rc, 1);
        EXPECT_LT(listed.out.size(), 4000u) << "the walk went round";
        EXPECT_NE(listed.out.find("driverdisk-distpack: " + r.image.string() + ": " + r.said), std::string::npos)
            << listed.out;
        EXPECT_NE(listed.out.find("  DRV\\BOARD.SY~\n"), std::string::npos) << "the rest is listed";
        // read-only: the installer would map it so, with no check of the whole volume
        fs::permissions(r.image, fs::perms::owner_write | fs::perms::group_write | fs::perms::others_write,
                        fs::perm_options::remove);
        const Ran checked = distpack({"check", r.image.string()});
        EXPECT_EQ(checked.rc, 1);
        EXPECT_NE(checked.out.find("\n  " + r.said), std::string::npos) << checked.out;
    }
}

// check says what the installer does: each disk goes through both, the
// installer unattended into a folder, and both install it all or neither.
// Names that differ only in case are looked up alike: each finds the same
// one of the two.
TEST_F(DiskImage, CheckAgreesWithTheInstaller) {
    struct Row {
        const char* what;
        std::function<fs::path(const fs::path& src)> make;  // the disk, from a copy of the demo folder
        bool installs;
    };
    const auto folder = [](const fs::path& src) { return src; };
    const auto image = [](const fs::path& src) {
        const fs::path img = src.parent_path() / "disk.img";
        const Ran made = distpack({"disk", src.string(), img.string()});
        EXPECT_EQ(made.rc, 0) << made.out;
        return img;
    };
    const std::string good = bytes_of(fs::path(DEMO_DISK) / "DOC/README.TX~");
    const std::string cut = good.substr(0, good.size() / 2);
    const Row rows[] = {
        {"the demo folder", folder, true},
        {"the demo image", image, true},
        {"a folder inside itself", [](const fs::path& src) { return image_with_loop(src.parent_path()); }, false},
        {"a link out of the folder",
         [](const fs::path& src) {
             put(src.parent_path() / "elsewhere.txt", "not on the disk");
             fs::remove(src / "DOC/LICENSE.TXT");
             fs::create_symlink(src.parent_path() / "elsewhere.txt", src / "DOC/LICENSE.TXT");
             return src;
         },
         false},
        {"a link to nothing",
         [](const fs::path& src) {
             fs::remove(src / "DOC/LICENSE.TXT");
             fs::create_symlink("GONE.TXT", src / "DOC/LICENSE.TXT");
             return src;
         },
         false},
        {"a link inside the folder",
         [](const fs::path& src) {
             fs::rename(src / "DOC/LICENSE.TXT", src / "DRV/LICENSE.TXT");
             fs::create_symlink("../DRV/LICENSE.TXT", src / "DOC/LICENSE.TXT");
             return src;
         },
         true},
        {"a damaged compressed file",
         [&](const fs::path& src) {
             put(src / "DOC/README.TX~", cut);
             return src;
         },
         false},
        {"two names in two cases, the damaged one first in byte order",
         [&](const fs::path& src) {
             put(src / "DOC/README.TX~", cut);
             put(src / "DOC/readme.tx~", good);
             return src;
         },
         false},
        {"two names in two cases, the good one first in byte order",
         [&](const fs::path& src) {
             put(src / "DOC/ReadMe.tx~", cut);
             return src;
         },
         true},
    };
    for (const Row& r : rows) {
        SCOPED_TRACE(r.what);
        fs::remove_all(dir);
        fs::create_directories(dir / "C");
        fs::copy(DEMO_DISK, dir / "src", fs::copy_options::recursive);
        const fs::path disk = r.make(dir / "src");
        const Ran installed = run({INSTALL_BIN, "--headless", "--disk", disk.string(), "--drive",
                                   "C=" + (dir / "C").string(), "--target", "C:\\DRIVERS", "--no-setup"});
        const Ran checked = distpack({"check", disk.string()});
        EXPECT_EQ(installed.rc == 0, r.installs) << installed.out;
        EXPECT_EQ(checked.rc == 0, r.installs) << checked.out;
        EXPECT_TRUE(checked.rc == 0 || checked.rc == 1) << checked.out;
    }
}

// list: every file and folder of an image with its DOS date and size.
TEST_F(DiskImage, ListPrintsTheFilesOfAnImage) {
    const fs::path src = small_folder();
    set_mtime(src / "BIN/SETUP.EXE", 2001, 2, 3, 4, 5, 7);
    set_mtime(src / "DOC/README.TXT", 1999, 12, 31, 23, 59, 58);
    const fs::path img = dir / "out.img";
    const Ran made = distpack({"disk", src.string(), img.string(), "--label", "DRIVERS"});
    ASSERT_EQ(made.rc, 0) << made.out;
    const Ran res = distpack({"list", img.string()});
    ASSERT_EQ(res.rc, 0) << res.out;
    EXPECT_NE(res.out.find("2001-02-03 04:05:06 "), std::string::npos) << res.out;
    EXPECT_NE(res.out.find("1999-12-31 23:59:58          9  DOC\\README.TXT\n"), std::string::npos) << res.out;
    EXPECT_NE(res.out.find("     <DIR>  DOS\n"), std::string::npos) << res.out;
    EXPECT_NE(res.out.find("  DOS\\DOSINST.INF\n"), std::string::npos) << res.out;
    EXPECT_NE(res.out.find("  BIN\\SETUP.EX~\n"), std::string::npos) << res.out;
    EXPECT_EQ(res.out.find("DRIVERS"), std::string::npos) << "the label is no file: " << res.out;
    EXPECT_EQ(res.out.find("SETUP.EXE"), std::string::npos) << res.out;

    const Ran folder = distpack({"list", src.string()});
    EXPECT_EQ(folder.rc, 1);
    EXPECT_NE(folder.out.find("a folder, not an image"), std::string::npos) << folder.out;
    // The image named once, as the user typed it.
    put(dir / "text.img", "no image");
    for (const char* command : {"list", "check"}) {
        const Ran text = distpack_in(dir, {command, "text.img"});
        EXPECT_EQ(text.rc, 1);
        EXPECT_EQ(text.out.rfind("driverdisk-distpack: text.img: too small for a disk image\n", 0), 0u) << text.out;
    }
}

// A run stopped with its changes half in an image leaves its journal; then
// another image is moved to that name. list and check never roll the
// journal back into it: both files stay as they are, and each says so in
// one line that names the journal, status 2.
TEST_F(DiskImage, AJournalMeetingAnotherImageKeepsItClosed) {
    const fs::path img = dir / "t.img", other = dir / "other.img", kept = dir / "kept";
    ASSERT_EQ(distpack({"disk", small_folder().string(), img.string()}).rc, 0);
    ASSERT_EQ(distpack({"disk", DEMO_DISK, other.string()}).rc, 0);
    {
        std::string why;
        auto v = platform::fat::Volume::open(img.string(), platform::fat::Access::read_write, &why);
        ASSERT_TRUE(v) << why;
        v->keep_in_memory(0);
        platform::fat::Handle h = -1;
        ASSERT_EQ(v->create("MINE.BIN", false, &h), platform::fat::Error::none);
        const std::string data(40000, 'm');
        uint32_t put_bytes = 0;
        ASSERT_EQ(v->write(h, reinterpret_cast<const uint8_t*>(data.data()), 40000, &put_bytes),
                  platform::fat::Error::none);
        fs::copy_file(img.string() + "-journal", kept);
    }  // dropped; the journal comes back below as a stopped run leaves it
    fs::copy_file(kept, img.string() + "-journal");
    fs::rename(other, img);
    const std::string image_bytes = bytes_of(img), journal_bytes = bytes_of(kept);
    for (const char* command : {"list", "check"}) {
        SCOPED_TRACE(command);
        const Ran r = distpack_in(dir, {command, "t.img"});
        EXPECT_EQ(r.rc, 2) << r.out;
        EXPECT_EQ(r.out.rfind("driverdisk-distpack: t.img-journal ", 0), 0u) << r.out;
        EXPECT_NE(r.out.find("left alone"), std::string::npos) << r.out;
        EXPECT_TRUE(bytes_of(img) == image_bytes);
        EXPECT_TRUE(bytes_of(img.string() + "-journal") == journal_bytes);
    }
}

// Sets an environment variable for the programs a test runs, and puts the
// old value back after.
class EnvSet {
public:
    EnvSet(const char* name, const std::string& value) : name_(name) {
        if (const char* old = std::getenv(name)) old_ = old;
        ::setenv(name, value.c_str(), 1);
    }
    ~EnvSet() {
        if (old_)
            ::setenv(name_, old_->c_str(), 1);
        else
            ::unsetenv(name_);
    }
    EnvSet(const EnvSet&) = delete;
    EnvSet& operator=(const EnvSet&) = delete;

private:
    const char* name_;
    std::optional<std::string> old_;
};

// Under SOURCE_DATE_EPOCH two builds give the same image: copies of one
// folder with other dates (newer than it), made in other time zones and at
// other moments, come out byte for byte alike; no date is later than it,
// an older one is kept (in UTC); the serial number follows it.
TEST_F(DiskImage, SourceDateEpochMakesTheSameImageEachTime) {
    const std::string epoch = "1700000000";  // 2023-11-14 22:13:20 UTC
    const EnvSet source_date("SOURCE_DATE_EPOCH", epoch);
    const struct {
        const char* name;
        const char* tz;
        int year;
    } builds[] = {{"a", "UTC0", 2030}, {"b", "EST5EDT", 2031}};
    std::vector<std::string> images;
    for (const auto& b : builds) {
        SCOPED_TRACE(b.name);
        const fs::path src = dir / b.name;
        fs::copy(DEMO_DISK, src, fs::copy_options::recursive);
        int minute = 0;
        for (const auto& e : fs::recursive_directory_iterator(src))
            set_mtime(e.path(), b.year, 1, 2, 3, ++minute % 60, 0);
        // an hour before the epoch, the same moment in both
        const timespec old[2] = {{1700000000 - 3600, 0}, {1700000000 - 3600, 0}};
        ::utimensat(AT_FDCWD, (src / "DOC/LICENSE.TXT").c_str(), old, 0);
        const EnvSet tz("TZ", b.tz);
        const fs::path img = dir / (std::string(b.name) + ".img");
        const Ran made = distpack({"disk", src.string(), img.string(), "--label", "DRIVERS"});
        ASSERT_EQ(made.rc, 0) << made.out;
        expect_clean(img);
        images.push_back(bytes_of(img));
        const Ran listed = distpack({"list", img.string()});
        ASSERT_EQ(listed.rc, 0) << listed.out;
        EXPECT_NE(listed.out.find("2023-11-14 22:13:20      <DIR>  DOS\n"), std::string::npos) << listed.out;
        EXPECT_NE(listed.out.find("2023-11-14 22:13:20 "), std::string::npos) << listed.out;
        EXPECT_NE(listed.out.find("2023-11-14 21:13:20 "), std::string::npos) << "older date not kept: " << listed.out;
        EXPECT_EQ(listed.out.find("2030-"), std::string::npos) << listed.out;
        EXPECT_EQ(listed.out.find("2031-"), std::string::npos) << listed.out;
        // a moment later by the clock
        ::usleep(20000);
    }
    ASSERT_EQ(images.size(), 2u);
    EXPECT_TRUE(images[0] == images[1]) << "two builds from the same sources differ";

    const auto serial = [](const std::string& img) { return img.substr(39, 4); };
    const EnvSet later("SOURCE_DATE_EPOCH", "1700003600");
    const Ran made = distpack({"disk", (dir / "a").string(), (dir / "later.img").string(), "--label", "DRIVERS"});
    ASSERT_EQ(made.rc, 0) << made.out;
    EXPECT_NE(serial(bytes_of(dir / "later.img")), serial(images[0])) << "the serial number ignores the date";
}

// A SOURCE_DATE_EPOCH that is no count of seconds is refused, not ignored.
TEST_F(DiskImage, MalformedSourceDateEpochIsRefused) {
    const fs::path src = small_folder();
    for (const char* bad : {"yesterday", "-5", "17e8", "1700000000 ", "99999999999999999999"}) {
        SCOPED_TRACE(bad);
        const EnvSet source_date("SOURCE_DATE_EPOCH", bad);
        const fs::path img = dir / "out.img";
        const Ran r = distpack({"disk", src.string(), img.string()});
        EXPECT_EQ(r.rc, 1) << r.out;
        EXPECT_NE(r.out.find("driverdisk-distpack: SOURCE_DATE_EPOCH: '" + std::string(bad) + "' is not a number"),
                  std::string::npos)
            << r.out;
        EXPECT_FALSE(fs::exists(img));
    }
}

// A listed file that another program swaps between the scan and the copy
// (for a FIFO, another file, a folder) is refused without waiting for a
// writer: the read says the name no longer stands for the file that was
// found. Each read runs on its own thread; one still blocked after 10 s is
// a hang, freed by opening the FIFO's other end.
TEST_F(DiskImage, FileSwappedAfterTheScanIsRefused) {
    const fs::path file = dir / "BOARD.CFG";
    const auto swap_for_fifo = [&] {
        fs::remove(file);
        ASSERT_EQ(::mkfifo(file.c_str(), 0644), 0);
    };
    // Runs read on a thread: false when it was still waiting after 10 s.
    const auto ends_by_itself = [&](const std::function<void()>& read) {
        auto done = std::async(std::launch::async, read);
        if (done.wait_for(std::chrono::seconds(10)) == std::future_status::ready) return true;
        const int writer = ::open(file.c_str(), O_WRONLY | O_NONBLOCK | O_CLOEXEC);
        if (writer >= 0) ::close(writer);
        done.wait();
        return false;
    };
    struct Row {
        const char* what;
        std::function<void()> change;
        int error;  // errno of the refused read; 0: read
        std::string bytes;
    };
    const Row rows[] = {
        {"unchanged", nullptr, 0, "scanned bytes"},
        {"rewritten in place", [&] { std::ofstream(file, std::ios::binary) << "new bytes"; }, 0, "new bytes"},
        {"swapped for a FIFO", swap_for_fifo, ESTALE, ""},
        // renamed over it: the old file's inode is still taken when the new
        // one is made (a file made after a removal may get it again)
        {"swapped for another file",
         [&] {
             put(dir / "OTHER.CFG", "other bytes");
             fs::rename(dir / "OTHER.CFG", file);
         },
         ESTALE, ""},
        {"swapped for a folder",
         [&] {
             fs::remove(file);
             fs::create_directory(file);
         },
         ESTALE, ""},
        {"removed", [&] { fs::remove(file); }, ENOENT, ""},
    };
    for (const Row& r : rows) {
        SCOPED_TRACE(r.what);
        fs::remove_all(file);
        put(file, "scanned bytes");
        struct stat st {};
        ASSERT_EQ(::stat(file.c_str(), &st), 0);
        const distpack::ScannedFile scanned{file.string(), st.st_dev, st.st_ino};
        if (r.change) r.change();
        bool read = false;
        int error = 0;
        std::vector<uint8_t> data;
        EXPECT_TRUE(ends_by_itself([&] {
            read = distpack::read_scanned(scanned, 1000, &data);
            error = read ? 0 : errno;
        }));
        EXPECT_EQ(read, r.error == 0);
        EXPECT_EQ(error, r.error);
        EXPECT_EQ(std::string(data.begin(), data.end()), r.bytes);
    }

    // The whole disk: a listed file swapped for a FIFO once the folder is
    // scanned ends the run with 1 and its reason, and no image: neither a
    // new one nor, with force, a changed old one.
    for (const bool force : {false, true}) {
        SCOPED_TRACE(force ? "over an existing image" : "new image");
        fs::remove_all(dir / "src");
        const fs::path src = small_folder();
        const fs::path out = dir / "out.img";
        fs::remove(out);
        if (force) put(out, "the old image");
        distpack::DiskOptions opt;
        opt.force = force;
        opt.scanned = [&] {
            fs::remove(src / "DOC/README.TXT");
            ASSERT_EQ(::mkfifo((src / "DOC/README.TXT").c_str(), 0644), 0);
        };
        int status = -1;
        std::string error;
        const auto make = [&] { status = distpack::make_disk(src.string(), out.string(), opt, &error); };
        auto done = std::async(std::launch::async, make);
        if (done.wait_for(std::chrono::seconds(10)) != std::future_status::ready) {
            const int writer = ::open((src / "DOC/README.TXT").c_str(), O_WRONLY | O_NONBLOCK | O_CLOEXEC);
            if (writer >= 0) ::close(writer);
            done.wait();
            ADD_FAILURE() << "make_disk waited for a writer of the FIFO";
        }
        EXPECT_EQ(status, 1);
        EXPECT_NE(error.find("/DOC/README.TXT: changed while the disk was made"), std::string::npos) << error;
        EXPECT_EQ(fs::exists(out), force);
        if (force) {
            EXPECT_TRUE(bytes_of(out) == "the old image");  // not the new image's 1.4 MB in a message
        }
        for (const auto& e : fs::directory_iterator(dir))
            EXPECT_EQ(e.path().filename().string().find(".distpack-"), std::string::npos) << e.path();
    }
}

// The sources of file lines, by the installer's reading rules.
TEST(DiskList, SourcesAsTheInstallerReadsThem) {
    struct Row {
        std::string text;
        std::vector<std::string> sources;
        std::string error;  // a part of the message when refused
    };
    std::string many;
    for (int i = 0; i < 201; ++i) many += "F" + std::to_string(i) + " G\r\n";
    const Row rows[] = {
        {"# comment\r\n;BIN,SUB\r\nBIN\\A.EX~\tA.EXE   trailing words\r\n \tINDENTED X\r\n\x81HIGH X\r\nB.TXT B.TXT",
         {"BIN\\A.EX~", "B.TXT"},
         ""},
        // one name: the next line's first name is its target, the rest of that line skipped
        {"ONE\r\nTWO THREE\r\nFOUR FIVE\r\n", {"ONE", "FOUR"}, ""},
        {"A B\nC D\rE F\r\nLAST\r\n  \r\n", {"A", "C", "E"}, ""},
        {"; DOS\r\n;DOS, BIN X\r\nA B\r\n", {"A"}, ""},
        {std::string(5119, '#'), {}, ""},
        {std::string(5120, '#'), {}, "less than 5120 bytes"},
        {many, {}, "at most 200 file lines"},
        {"OK OK\r\nSUB\\..\\..\\X.TXT X.TXT\r\n", {}, "lies outside the disk"},
        {"C:X.TXT X.TXT\r\n", {}, "lies outside the disk"},
        {"X.TXT ..\\X.TXT\r\n", {}, "outside the installation folder"},
        // directory lines: the installer skips a name that leaves its folder or is too long
        {";..\\UP\r\nA B\r\n", {}, "the folder '..\\UP', which lies outside the installation folder"},
        {";DOS,..\r\nA B\r\n", {}, "the folder '..', which lies outside"},
        {";" + std::string(80, 'D') + "\r\nA B\r\n", {}, "longer than the installer takes"},
        {";DOS," + std::string(60, 'D') + "\r\nA B\r\n", {}, "longer than the 64 characters DOS takes"},
        {";DOS,AUX\r\nA B\r\n", {}, "the folder 'AUX', which is a DOS device (AUX)"},
        {std::string(77, 'L') + " T\r\n", {}, "longer than the installer takes"},
        // DOS's 64 characters of a path, its leading "\" counted
        {"DOC\\" + std::string(60, 'L') + " T\r\n", {}, "longer than the 64 characters DOS takes"},
        {"T DOC\\" + std::string(60, 'L') + "\r\n", {}, "longer than the 64 characters DOS takes"},
        // devices, in any case, with or without an extension, in any folder
        {"CON X\r\n", {}, "which is a DOS device (CON)"},
        {"nul.txt X\r\n", {}, "which is a DOS device (nul.txt)"},
        {"X AUX\r\n", {}, "which is a DOS device (AUX)"},
        {"X BIN\\Prn.EXE\r\n", {}, "which is a DOS device (Prn.EXE)"},
        {"COM1\\A.EXE A.EXE\r\n", {}, "which is a DOS device (COM1)"},
        {"X COM4.\r\n", {}, "which is a DOS device (COM4.)"},
        {"LPT1.SY~ X\r\n", {}, "which is a DOS device (LPT1.SY~)"},
        {"X LPT3\r\n", {}, "which is a DOS device (LPT3)"},
        // near misses are plain names
        {"CONFIG.SYS COM5\r\nLPT4 CONS\r\nNULL.TXT AUX1\r\n", {"CONFIG.SYS", "LPT4", "NULL.TXT"}, ""},
    };
    for (const Row& r : rows) {
        SCOPED_TRACE(r.text.substr(0, 40));
        std::vector<std::string> got;
        std::string err;
        const bool ok = distpack::list_sources(r.text, &got, &err);
        EXPECT_EQ(ok, r.error.empty()) << err;
        if (ok) {
            EXPECT_EQ(got, r.sources);
        } else {
            EXPECT_NE(err.find(r.error), std::string::npos) << err;
        }
    }
    std::vector<std::string> got;
    std::string err;
    ASSERT_TRUE(distpack::list_sources("DOC\\" + std::string(59, 'L') + " T\r\n", &got, &err)) << err;
    many.resize(many.rfind("F200"));
    ASSERT_TRUE(distpack::list_sources(many, &got, &err)) << err;
    EXPECT_EQ(got.size(), 200u);
}

}  // namespace
