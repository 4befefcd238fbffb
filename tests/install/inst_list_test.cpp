#include <gtest/gtest.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <string>

#include "install/inst_list.h"
#include "install/install.h"
#include "platform/dos/dos.h"
#include "tests/support/program_reset.h"

namespace {

namespace fs = std::filesystem;

// The distribution disk is drive A:, the target C:\T (current directory).
class InstListTest : public ::testing::Test {
protected:
    void SetUp() override {
        root = fs::temp_directory_path() / ("instlist" + std::to_string(::getpid()));
        fs::remove_all(root);
        fs::create_directories(root / "disk" / "DOS");
        fs::create_directories(root / "c" / "T");
        platform::dos_reset();
        ASSERT_TRUE(platform::dos_map_drive('A', (root / "disk").string()));
        ASSERT_TRUE(platform::dos_map_drive('C', (root / "c").string()));
        platform::dos_setdrive(2);
        ASSERT_GE(platform::dos_chdir("\\T"), 0);
        program_reset();
    }
    void TearDown() override {
        platform::dos_reset();
        fs::remove_all(root);
    }

    void list(const std::string& text) { write(root / "disk" / "DOS" / "DOSINST.INF", text); }
    static void write(const fs::path& p, const std::string& text) {
        fs::create_directories(p.parent_path());
        std::ofstream(p, std::ios::binary) << text;
    }
    std::string cwd() {
        std::string s;
        platform::dos_getcwd(0, &s);
        return s;
    }
    std::vector<std::pair<std::string, std::string>> entries() {
        std::vector<std::pair<std::string, std::string>> e;
        for (int i = 0; i < copy_files; ++i) e.emplace_back(source_fname[i], target_fname[i]);
        return e;
    }
    using Entries = std::vector<std::pair<std::string, std::string>>;
    fs::path target() { return root / "c" / "T"; }

    fs::path root;
};

TEST_F(InstListTest, DirectoryLinesCreateFromTheTargetEachTime) {
    list(
        ";BIN\r\n"
        "BIN\\A.EXE A.EXE\r\n"
        ";DOS,BIN\r\n"
        "; DRV\r\n"
        ";UTIL, X\r\n"
        ";,DRV\r\n");
    EXPECT_EQ(f_total_files("A:\\"), 1);
    EXPECT_TRUE(fs::is_directory(target() / "BIN"));
    EXPECT_TRUE(fs::is_directory(target() / "DOS" / "BIN"));
    EXPECT_TRUE(fs::is_directory(target() / "UTIL"));
    EXPECT_FALSE(fs::exists(target() / "X"));
    EXPECT_TRUE(fs::is_directory(target() / "DRV"));  // only from the line without a blank
    EXPECT_FALSE(fs::exists(target() / "UTIL" / "X"));
    EXPECT_EQ(cwd(), "T");
}

TEST_F(InstListTest, FileLinesKeepOrderAndCountSizesOfSourcesThatOpen) {
    write(root / "disk" / "SETUP.EX~", std::string(300, 'x'));
    write(root / "disk" / "SUB" / "README.TXT", std::string(20, 'y'));
    list(
        "# comment line\r\n"
        "SETUP.EX~\tBIN\\SETUP.EXE   trailing comment\r\n"
        "\r\n"
        " indented line is ignored\r\n"
        "\x81high byte line ignored\r\n"
        "MISSING.DAT  MISSING.DAT\r\n"
        "sub\\readme.txt README.TXT");  // last line without a line end
    EXPECT_EQ(f_total_files("A:\\"), 3);
    EXPECT_EQ(
        entries(),
        (Entries{{"SETUP.EX~", "BIN\\SETUP.EXE"}, {"MISSING.DAT", "MISSING.DAT"}, {"sub\\readme.txt", "README.TXT"}}));
    EXPECT_EQ(copy_length, 320);
    EXPECT_EQ(copyed_len, 0);
}

TEST_F(InstListTest, LineEndRulesAsTheScannerSeesThem) {
    // One name only: the next line's first name becomes the target and the
    // rest of that line is skipped.
    list("ONE\r\nTWO THREE\r\nFOUR FIVE\r\nSIX SEVEN\r\n");
    EXPECT_EQ(f_total_files("A:\\"), 3);
    EXPECT_EQ(entries(), (Entries{{"ONE", "TWO"}, {"FOUR", "FIVE"}, {"SIX", "SEVEN"}}));

    list("LAST\r\n   \r\n");  // a source with no target at the end is not counted
    EXPECT_EQ(f_total_files("A:\\"), 0);
}

TEST_F(InstListTest, BareLfAndLoneCrEndLinesLikeCrLf) {
    // Every line end, with each kind of line before it: a file line, a
    // directory line, a comment, an empty line and a one-name line.
    const Entries expected{{"A", "B"}, {"C", "D"}, {"E", "F"}, {"G", "H"}, {"I", "J"}};
    for (const char* end : {"\r\n", "\n", "\r"}) {
        SCOPED_TRACE(end == std::string("\n") ? "LF" : end == std::string("\r") ? "CR" : "CR LF");
        std::string text;
        for (const char* line : {"A B", ";SUB", "C D", "# note", "", "E F", "G", "H rest", "I J"})
            text += std::string(line) + end;
        list(text);
        EXPECT_EQ(f_total_files("A:\\"), 5);
        EXPECT_EQ(entries(), expected);
        EXPECT_TRUE(fs::is_directory(root / "c" / "T" / "SUB"));
    }
    // Mixed in one list, and a CR LF split by nothing else.
    list("A B\nC D\r\nE F\rG H");
    EXPECT_EQ(f_total_files("A:\\"), 4);
}

TEST_F(InstListTest, MissingListAndEmptyList) {
    EXPECT_EQ(f_total_files("A:\\"), LIST_MISSING);
    list("");
    EXPECT_EQ(f_total_files("A:\\"), 0);
    list("# only\r\n;BIN\r\n");
    EXPECT_EQ(f_total_files("A:\\"), 0);
}

TEST_F(InstListTest, ListsTooBigAreRefusedNotCutShort) {
    list(std::string(5120, '#'));
    EXPECT_EQ(f_total_files("A:\\"), LIST_TOO_BIG);
    list(std::string(5119, '#'));
    EXPECT_EQ(f_total_files("A:\\"), 0);

    std::string text;
    for (int i = 0; i < 201; ++i) text += "F" + std::to_string(i) + " G\r\n";
    ASSERT_LT(text.size(), 5120u);
    list(text);
    EXPECT_EQ(f_total_files("A:\\"), LIST_TOO_BIG);
    text.resize(text.rfind("F200"));
    list(text);
    EXPECT_EQ(f_total_files("A:\\"), 200);
}

TEST_F(InstListTest, NamesReachingOutsideAreSkippedAndReported) {
    write(root / "secret.txt", "outside the disk");
    list(
        ";..\r\n"
        ";DOS,..,..,ESC\r\n"
        ";C:\\OUT\r\n"
        "..\\secret.txt A.TXT\r\n"
        "GOOD.TXT ..\\..\\OUT.TXT\r\n"
        "GOOD.TXT C:\\OUT.TXT\r\n"
        "GOOD.TXT \\OUT.TXT\r\n"
        "GOOD.TXT SUB\\..\\..\\OUT.TXT\r\n"
        "GOOD.TXT DIR\\OK.TXT\r\n"
        "GOOD.TXT ...\\OUT.TXT\r\n");
    EXPECT_EQ(f_total_files("A:\\"), 1);
    EXPECT_EQ(entries(), (Entries{{"GOOD.TXT", "DIR\\OK.TXT"}}));
    EXPECT_EQ(list_skipped, 9);
    EXPECT_STREQ(list_skipped_name[0], "..");
    EXPECT_STREQ(list_skipped_name[3], "..\\secret.txt");
    EXPECT_STREQ(list_skipped_name[4], "..\\..\\OUT.TXT");
    EXPECT_TRUE(fs::is_directory(target() / "DOS"));  // the part before the refused name
    EXPECT_FALSE(fs::exists(root / "c" / "ESC"));
    EXPECT_FALSE(fs::exists(root / "c" / "OUT"));
    EXPECT_FALSE(fs::exists(target() / "ESC"));
    EXPECT_EQ(cwd(), "T");
}

TEST_F(InstListTest, OverlongNamesAreSkipped) {
    std::string dir(80, 'D'), name(76, 'N');
    list(";" + dir + "\r\n" + name + " SHORT\r\nSHORT " + name + "\r\nOK OK\r\n");
    // "A:\" + 76 bytes fits the reader's 79 but not the 64 DOS takes after
    // the drive; "C:\T\" + 76 fits neither.
    EXPECT_EQ(f_total_files("A:\\"), 1);
    EXPECT_EQ(entries(), (Entries{{"OK", "OK"}}));
    EXPECT_EQ(list_skipped, 3);
    EXPECT_EQ(std::distance(fs::directory_iterator(target()), fs::directory_iterator()), 0);
}

// What DOS cannot reach is skipped before anything is copied: a device
// (CON, NUL, AUX, PRN, COM1-COM4, LPT1-LPT3, any case, any extension) in any
// folder of a name, and a path of more than 64 characters after its drive.
// The target folder is C:\T: "\T\" and 61 characters make the longest
// target; a source from A:\ may have 63. Near misses are taken.
TEST_F(InstListTest, WhatDosCannotReachIsSkipped) {
    // 53 characters in six folders of 8.3 names
    const std::string six = "AAAAAAAA\\BBBBBBBB\\CCCCCCCC\\DDDDDDDD\\EEEEEEEE\\FFFFFFFF";
    const std::string six_made = ";AAAAAAAA,BBBBBBBB,CCCCCCCC,DDDDDDDD,EEEEEEEE,FFFFFFFF";
    const std::string six_host = "AAAAAAAA/BBBBBBBB/CCCCCCCC/DDDDDDDD/EEEEEEEE/FFFFFFFF";
    struct Row {
        std::string line;
        int taken;             // file entries taken
        int skipped;           // names skipped
        std::string made;      // a folder the line makes in the target ("" none)
        std::string not_made;  // one it must not make
    };
    const Row rows[] = {
        {"CON X", 0, 1, "", ""},
        {"X NUL.TXT", 0, 1, "", ""},
        {"X BIN\\prn", 0, 1, "", ""},
        {"X COM1\\A.EXE", 0, 1, "", ""},
        {"LPT3.SY~ X", 0, 1, "", ""},
        {"DRV\\Aux.Sys X", 0, 1, "", ""},
        {"X COM4.", 0, 1, "", ""},
        {";AUX", 0, 1, "", "AUX"},
        {";DOS,LPT2.DIR", 0, 1, "DOS", "DOS/LPT2.DIR"},
        {"CONFIG.SYS COM5", 1, 0, "", ""},
        {"LPT4 CONS", 1, 0, "", ""},
        {"NULL.TXT AUX1", 1, 0, "", ""},
        {";CONS,LPT", 0, 0, "CONS/LPT", ""},
        // "\T\" + 53 + "\GGG.TXT": 64
        {"X " + six + "\\GGG.TXT", 1, 0, "", ""},
        {"X " + six + "\\GGGG.TXT", 0, 1, "", ""},
        // "\" + 53 + "\GGGGG.TXT": 64
        {six + "\\GGGGG.TXT X", 1, 0, "", ""},
        {six + "\\GGGGGG.TXT X", 0, 1, "", ""},
        // "\T\" + 53 + "\GGGGGGG": 64
        {six_made + ",GGGGGGG", 0, 0, six_host + "/GGGGGGG", ""},
        {six_made + ",GGGGGGGG", 0, 1, six_host, six_host + "/GGGGGGGG"},
    };
    for (const Row& r : rows) {
        SCOPED_TRACE(r.line);
        fs::remove_all(target());
        fs::create_directories(target());
        list(r.line + "\r\n");
        EXPECT_EQ(f_total_files("A:\\"), r.taken);
        EXPECT_EQ(list_skipped, r.skipped);
        if (r.made.empty()) {
            EXPECT_TRUE(fs::is_empty(target()));
        } else {
            EXPECT_TRUE(fs::is_directory(target() / r.made));
        }
        if (!r.not_made.empty()) {
            EXPECT_FALSE(fs::exists(target() / r.not_made));
        }
        EXPECT_EQ(cwd(), "T");
    }
}

// The report must fit a box of the 80-column screen (at most 76 characters
// of text) and call a merely long name long, not unsafe.
TEST_F(InstListTest, SkippedReportFitsTheScreenAndSaysWhy) {
    const std::string deep = "..\\" + std::string(60, 'D') + "\\" + std::string(12, 'F');
    list("GOOD " + deep + "\r\nX ..\\Y\r\n" + std::string(78, 'L') + " T\r\n");
    ASSERT_EQ(f_total_files("A:\\"), 0);
    std::string text = skipped_report();
    EXPECT_LE(text.size(), 76u) << text;
    EXPECT_EQ(text.rfind("Unsafe name skipped: ..\\DDD", 0), 0u) << text;
    EXPECT_NE(text.find("... (+2 more)"), std::string::npos) << text;

    list(std::string(78, 'L') + " T\r\n");
    ASSERT_EQ(f_total_files("A:\\"), 0);
    text = skipped_report();
    EXPECT_LE(text.size(), 76u) << text;
    EXPECT_EQ(text.rfind("Name too long, skipped: LLL", 0), 0u) << text;

    list("X DRV\\CON.SYS\r\n");
    ASSERT_EQ(f_total_files("A:\\"), 0);
    EXPECT_EQ(skipped_report(), "DOS device name skipped: DRV\\CON.SYS");
}

}  // namespace
