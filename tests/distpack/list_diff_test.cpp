// Both readers of the installation list on the same bytes: distpack checks a
// disk by what the installer will take from it.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>

#include "tests/support/inst_list_diff.h"

namespace {

// Lists that reach each byte rule: line ends of three systems, a source on
// a line of its own, comments, directory lines, bytes above 7Fh, control
// bytes inside a line, names that leave their folder, the limits.
TEST(ListReaders, TakeTheSameFileLines) {
    std::string many;
    for (int i = 0; i < 201; ++i) many += "F" + std::to_string(i) + " G\r\n";
    const std::string rows[] = {
        "",
        "A B",
        "A B\r\nC D\nE F\rG H\r\n",
        "ONE\r\nTWO THREE\r\nFOUR FIVE\r\n",
        "ONE\r\n\r\n  \t TWO\r\n",
        "# comment A B\r\n;DOS,BIN\r\n;X, Y Z\r\nBIN\\A.EX~\tA.EXE   trailing words\r\n",
        " \tINDENTED X\r\n\x81HIGH X\r\nA\x81 B\x82\r\n",
        "A\x01"
        "B C\x7F"
        "D\r\n",
        std::string("A\0B C D\r\n", 9),
        "\r\r\n\n\rA B\r",
        "A B\r\n\r",
        "SUB\\..\\X X\r\nOK OK\r\n",
        "X ..\\X\r\nC:X X\r\n\\ROOT X\r\nX /ABS\r\n",
        ";..\\UP\r\nA B\r\n",
        ";A,..,B\r\nA B\r\n",
        ";" + std::string(80, 'D') + "\r\nA B\r\n",
        ";" + std::string(79, 'D') + "\r\nA B\r\n",
        ";CON\r\nA B\r\n",
        std::string(76, 'L') + " T\r\n",
        std::string(77, 'L') + " T\r\n",
        "T " + std::string(75, 'L') + "\r\n",
        "CON X\r\nX nul.txt\r\n",
        "X DOC\\Com1.Txt\r\n",
        ";DOS,LPT3\r\nA B\r\n",
        "CONFIG.SYS COM5\r\n;CONS,LPT\r\n",
        // DOS's 64 characters after the drive, from the root of C: and of A:
        "T " + std::string(63, 'L') + "\r\n",
        "T " + std::string(64, 'L') + "\r\n",
        std::string(63, 'S') + " T\r\n",
        std::string(64, 'S') + " T\r\n",
        ";AAAAAAAA,BBBBBBBB,CCCCCCCC,DDDDDDDD,EEEEEEEE,FFFFFFFF,GGGGGGG,H\r\nA B\r\n",
        ";AAAAAAAA,BBBBBBBB,CCCCCCCC,DDDDDDDD,EEEEEEEE,FFFFFFFF,GGGGGGGG,H\r\nA B\r\n",
        ";.,.,AAAAAAAA,BBBBBBBB,CCCCCCCC,DDDDDDDD,EEEEEEEE,FFFFFFFF,GGGGG\r\nA B\r\n",
        ";.,.,AAAAAAAA,BBBBBBBB,CCCCCCCC,DDDDDDDD,EEEEEEEE,FFFFFFFF,GGGGGG\r\nA B\r\n",
        ";AAAAAAAA\\BBBBBBBB\\CCCCCCCC\\DDDDDDDD\\EEEEEEEE\\FFFFFFFF\\GGGGGGG\\H\r\nA B\r\n",
        ";AAAAAAAA\\BBBBBBBB\\CCCCCCCC\\DDDDDDDD\\EEEEEEEE\\FFFFFFFF\\GGGGGGGG\\H\r\nA B\r\n",
        many,
        many.substr(0, many.rfind("F200")),
        std::string(5119, '#'),
        std::string(5120, '#'),
        "A",
        "A ",
        "A B C D E F\r\n",
    };
    for (const std::string& list : rows) {
        SCOPED_TRACE(list.substr(0, 60));
        EXPECT_EQ(inst_list_difference(list), "");
    }
}

TEST(ListReaders, TakeTheSameFileLinesOfTheSeeds) {
    int seen = 0;
    for (const auto& e : std::filesystem::directory_iterator(LIST_SEEDS)) {
        std::ifstream in(e.path(), std::ios::binary);
        const std::string list(std::istreambuf_iterator<char>(in), {});
        SCOPED_TRACE(e.path().filename().string());
        EXPECT_EQ(inst_list_difference(list), "");
        ++seen;
    }
    EXPECT_GT(seen, 0);
}

}  // namespace
