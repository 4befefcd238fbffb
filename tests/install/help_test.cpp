// The help file's line table, as the viewer needs it.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "install/install.h"

namespace {

struct Scan {
    int16_t lines;
    int16_t width;
    std::vector<uint16_t> table;  // entries 0..lines
};

Scan scan(const std::string& text) {
    std::vector<uint8_t> buf(HELP_BUFFER_SIZE, 0xEE);
    const size_t n = std::min<size_t>(text.size(), HELP_TEXT_SIZE);
    std::copy(text.begin(), text.begin() + static_cast<long>(n), buf.begin());
    auto* tab = reinterpret_cast<uint16_t*>(buf.data() + HELP_TEXT_SIZE);
    Scan s{};
    s.lines = help_lines(buf.data(), static_cast<uint16_t>(n), tab, 69, &s.width);
    s.table.assign(tab, tab + s.lines + 1);
    return s;
}

TEST(HelpLines, LineTableCountAndWidth) {
    const struct { std::string text; int16_t lines; std::vector<uint16_t> table; int16_t width; } cases[] = {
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

    // More line feeds than the table holds: the text is shown up to the last
    // line that fits, and the table never overruns its 4096 entries.
    s = scan(std::string(6000, '\n'));
    EXPECT_EQ(s.lines, HELP_MAX_LINES - 2);
    EXPECT_EQ(s.table.back(), HELP_MAX_LINES - 2);
}

}  // namespace
