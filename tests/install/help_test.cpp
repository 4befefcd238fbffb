// The help file's line table, as the viewer needs it.
#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "install/install.h"

namespace {

struct Scan {
    int16_t lines;
    int16_t width;
    std::vector<uint16_t> table;  // entries 0..lines
    bool guard_intact;            // nothing was written past the line table
};

constexpr size_t kGuard = 16;

Scan scan(const std::string& text) {
    std::vector<uint8_t> buf(HELP_BUFFER_SIZE + kGuard, 0xEE);
    const size_t n = std::min<size_t>(text.size(), HELP_TEXT_SIZE);
    std::copy(text.begin(), text.begin() + static_cast<long>(n), buf.begin());
    auto* tab = reinterpret_cast<uint16_t*>(buf.data() + HELP_TEXT_SIZE);
    Scan s{};
    s.lines = help_lines(buf.data(), static_cast<uint16_t>(n), tab, 69, &s.width);
    s.table.assign(tab, tab + std::clamp<int>(s.lines + 1, 0, HELP_MAX_LINES));
    s.guard_intact = std::all_of(buf.end() - kGuard, buf.end(), [](uint8_t b) { return b == 0xEE; });
    return s;
}

TEST(HelpLines, LineTableCountAndWidth) {
    const struct {
        std::string text;
        int16_t lines;
        std::vector<uint16_t> table;
        int16_t width;
    } cases[] = {
        {"ab\r\ncd\r\nef\r\n", 3, {0, 4, 8, 12}, 69},
        {"ab\r\ncd\r\nef", 3, {0, 4, 8, 10}, 69},
        {"abc\tx\r\n", 1, {0, 7}, 69},  // the tab goes on to column 8
        {std::string(75, 'w') + "\r\nshort\r\n", 2, {0, 77, 84}, 75},
        {"", 0, {0}, 69},
        {"\n\n", 2, {0, 1, 2}, 69},
    };
    for (const auto& c : cases) {
        const Scan s = scan(c.text);
        EXPECT_EQ(s.lines, c.lines) << c.text;
        EXPECT_EQ(s.table, c.table) << c.text;
        EXPECT_EQ(s.width, c.width) << c.text;
    }
    EXPECT_EQ(scan("abc\tdefgh\tx").width, 69);
}

TEST(HelpLines, LongTextsAreCutToWhatTheBuffersHold) {
    // Only the first 16384 bytes count; a last line cut there is a line.
    const std::string long_lines(20000, 'x');
    Scan s = scan(long_lines);
    EXPECT_EQ(s.lines, 1);
    EXPECT_EQ(s.table.back(), HELP_TEXT_SIZE);
    EXPECT_EQ(s.width, HELP_TEXT_SIZE);
}

// The table's 4096 entries hold 4095 lines and the end of the last one;
// whatever lies beyond the 4095th line is not shown.
TEST(HelpLines, FullLineTable) {
    const int most = HELP_MAX_LINES - 1;  // 4095
    const struct {
        const char* what;
        std::string text;
        int16_t lines;
        uint16_t end;
    } cases[] = {
        {"4094 LFs and an unterminated line", std::string(most - 1, '\n') + "last", 4095, 4098},
        {"4094 LFs, a last line of a tab", std::string(most - 1, '\n') + "\t", 4095, 4095},
        {"4093 LFs and an unterminated line", std::string(most - 2, '\n') + "x", 4094, 4094},
        {"4095 LFs", std::string(most, '\n'), 4095, 4095},
        {"4095 LFs and more text", std::string(most, '\n') + "hidden", 4095, 4095},
        {"4096 LFs", std::string(most + 1, '\n'), 4095, 4095},
        {"6000 LFs", std::string(6000, '\n'), 4095, 4095},
        {"4095 CR LF lines",
         [&] {
             std::string t;
             for (int k = 0; k < most; ++k) t += "a\r\n";
             return t;
         }(),
         4095, 4095 * 3},
    };
    for (const auto& c : cases) {
        const Scan s = scan(c.text);
        EXPECT_EQ(s.lines, c.lines) << c.what;
        EXPECT_EQ(s.table.back(), c.end) << c.what;
        EXPECT_TRUE(s.guard_intact) << c.what;
        // Every line runs forward.
        EXPECT_TRUE(std::is_sorted(s.table.begin(), s.table.end())) << c.what;
    }
    // Line 4094 of an unterminated text starts after its last line feed.
    const Scan s = scan(std::string(most - 1, '\n') + "last");
    EXPECT_EQ(s.table[most - 1], most - 1);
}

}  // namespace
