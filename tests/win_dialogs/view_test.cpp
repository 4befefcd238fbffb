// The help window and the text viewer, driven by scripted keys.
#include <algorithm>
#include <string>
#include <vector>

#include "tests/win_dialogs/dialogs_fixture.h"

namespace {

// A text held in memory with its line table, as a caller fills the viewer.
struct Text {
    std::string bytes;
    std::vector<uint16_t> lines;
    GViewfile view{};

    Text(const std::string& text, int16_t x, int16_t y, int16_t w, int16_t h) : bytes(text) {
        bytes.push_back('\0');
        int16_t width = 0, dc = 0;
        lines.push_back(0);
        for (size_t i = 0; i + 1 < bytes.size(); ++i) {
            if (bytes[i] == '\r') continue;
            if (bytes[i] == '\n') {
                lines.push_back(static_cast<uint16_t>(i + 1));
                dc = 0;
            } else {
                dc = static_cast<int16_t>(bytes[i] == '\t' ? (dc / 8 + 1) * 8 : dc + 1);
                width = std::max(width, dc);
            }
        }
        if (bytes.size() >= 2 && bytes[bytes.size() - 2] == '\n') lines.pop_back();
        view = GViewfile{x,
                         y,
                         w,
                         h,
                         "README",
                         width,
                         reinterpret_cast<uint8_t*>(bytes.data()),
                         lines.data(),
                         0,
                         static_cast<int16_t>(lines.size()),
                         static_cast<int16_t>(lines.size()),
                         0,
                         0,
                         nullptr};
    }
    // n columns of line k from column from (no tabs in it).
    std::string line(int k, int from, int n) const {
        const std::string l = bytes.substr(lines[k], bytes.find('\n', lines[k]) - lines[k]);
        return l.substr(static_cast<size_t>(from), static_cast<size_t>(n));
    }
    static std::string numbered(int n, int width) {
        std::string t;
        for (int i = 0; i < n; ++i) {
            std::string l = "L" + std::to_string(i);
            while (static_cast<int>(l.size()) < width) l += static_cast<char>('a' + l.size() % 26);
            t += l + "\n";
        }
        return t;
    }
};

class ViewTest : public DialogTest {
protected:
    void SetUp() override {
        DialogTest::SetUp();
        colour_scheme();
    }
    // Text shown on row r of the viewer, n columns from its first.
    std::string row(const GViewfile& v, int r, int n) {
        return screen_text(v.wid->x0, v.wid->y0 + r * gchar_h, n, v.wid->color.win_char);
    }
};

TEST_F(ViewTest, ShortTextNoBarsAndBeepsAtTheEdges) {
    Text t(Text::numbered(10, 20), 5, 3, 70, 18);
    paint_noise();
    const auto before = snapshot();
    viewfile_init(&t.view);
    ASSERT_NE(t.view.wid, nullptr);
    EXPECT_EQ(t.view.wid->x0, 6);
    EXPECT_EQ(t.view.wid->w, 69);
    bool any_bar = true;
    std::vector<uint32_t> beep_at;
    script_on_read([&] {
        any_bar = vscale_tab[0].in_use || hscale_tab[0].in_use;
        beep_at.push_back(beeps());
    });
    // End and Home change nothing; Up, PgUp, PgDn, Down, Left and Right beep.
    script_keys({KEY_END, KEY_HOME, KEY_UP, KEY_PGUP, KEY_PGDN, KEY_DOWN, KEY_LEFT, KEY_RIGHT, 'x', KEY_ESC});
    EXPECT_EQ(viewfile(&t.view), KEY_ESC);
    EXPECT_FALSE(any_bar);
    ASSERT_EQ(beep_at.size(), 10u);
    EXPECT_EQ(beep_at[2], beep_at[0]);  // End, Home: no beep
    for (int i = 3; i <= 8; ++i) EXPECT_GT(beep_at[i], beep_at[i - 1]) << "key " << i - 1;
    EXPECT_EQ(beep_at[9], beep_at[8]);  // 'x' is ignored silently
    EXPECT_EQ(t.view.wid_y, 0);
    EXPECT_EQ(row(t.view, 0, 20), t.line(0, 0, 20));
    EXPECT_EQ(row(t.view, 9, 20), t.line(9, 0, 20));
    viewfile_end(&t.view);
    EXPECT_EQ(snapshot(), before);
}

TEST_F(ViewTest, ColumnsScrollUntilTheTextsRightEdge) {
    for (int width : {69, 75}) {
        Text t(Text::numbered(5, width), 5, 3, 70, 8);
        viewfile_init(&t.view);
        bool hbar = false;
        uint32_t before_last = 0;
        int reads = 0;
        script_on_read([&] {
            hbar = hscale_tab[0].in_use;
            if (++reads == 8) before_last = beeps();
        });
        script_keys({KEY_RIGHT, KEY_RIGHT, KEY_RIGHT, KEY_RIGHT, KEY_RIGHT, KEY_RIGHT, KEY_RIGHT, KEY_ESC});
        const uint32_t start = beeps();
        EXPECT_EQ(viewfile(&t.view), KEY_ESC);
        EXPECT_EQ(hbar, width > 69) << width;
        EXPECT_EQ(t.view.wid_x, width - 69) << width;
        // Every Right beeps in the narrow text; only the seventh in the wide one.
        EXPECT_GT(before_last, start);
        if (width == 75) {
            EXPECT_EQ(row(t.view, 0, 69), t.line(0, 6, 69));
            EXPECT_EQ(row(t.view, 4, 69), t.line(4, 6, 69));
        }
        // Left comes back column by column, redrawing the first column.
        script_keys({KEY_LEFT, KEY_HOME, KEY_ESC});
        EXPECT_EQ(viewfile(&t.view), KEY_ESC);
        EXPECT_EQ(t.view.wid_x, 0);
        EXPECT_EQ(row(t.view, 2, 69), t.line(2, 0, 69));
        viewfile_end(&t.view);
    }
}

// A window wider than the line buffer gets rows of 149 columns.
TEST_F(ViewTest, RowsNeverPassTheLineBuffer) {
    Text t(std::string(300, 'w') + "\n", 0, 0, 200, 1);
    GWIN wide = gwindow[0];
    wide.x0 = 0;
    wide.w = 200;
    wide.x1 = 199;
    wide.y0 = 100;
    wide.y1 = 118;
    wide.font.gchar_h = 19;
    t.view.wid = &wide;
    view_draw(&t.view, 0, 0, 0, 0, 200, 1);
    EXPECT_EQ(wide.csr_x, 149);
    EXPECT_EQ(screen_text(0, 100, 80, wide.color.win_char), std::string(80, 'w'));
}

TEST_F(ViewTest, TabsAndLineEnds) {
    Text t("a\tb\r\nxy\tz\n\tq", 5, 3, 30, 4);
    EXPECT_EQ(t.view.width, 9);
    viewfile_init(&t.view);
    script_keys({KEY_ESC});
    viewfile(&t.view);
    EXPECT_EQ(row(t.view, 0, 10), "a       b ");
    EXPECT_EQ(row(t.view, 1, 10), "xy      z ");
    EXPECT_EQ(row(t.view, 2, 10), "        q ");
    viewfile_end(&t.view);
}

TEST_F(ViewTest, LinesAndPagesWithTheWholeTextHeld) {
    Text t(Text::numbered(40, 10), 5, 3, 40, 10);
    viewfile_init(&t.view);
    int16_t thumb_at_end = 0;
    script_on_read([&] { thumb_at_end = vscale_tab[0].thumb; });
    struct Step {
        int key;
        int16_t top;
    } steps[] = {{KEY_DOWN, 1},  {KEY_DOWN, 2}, {KEY_UP, 1},   {KEY_PGDN, 11}, {KEY_PGDN, 21}, {KEY_PGDN, 30},
                 {KEY_PGUP, 20}, {KEY_HOME, 0}, {KEY_END, 30}, {KEY_DOWN, 30}, {KEY_PGUP, 20}, {KEY_UP, 19}};
    for (const Step& s : steps) {
        script_keys({s.key, KEY_ESC});
        EXPECT_EQ(viewfile(&t.view), KEY_ESC);
        EXPECT_EQ(t.view.wid_y, s.top) << s.key;
        for (int r = 0; r < 10; ++r) EXPECT_EQ(row(t.view, r, 10), t.line(s.top + r, 0, 10)) << s.key << " " << r;
    }
    // Unhandled extended keys go back to the caller, position kept.
    script_keys({KEY_F1});
    EXPECT_EQ(viewfile(&t.view), KEY_F1);
    EXPECT_EQ(t.view.wid_y, 19);
    script_keys({KEY_END, KEY_ESC});
    viewfile(&t.view);
    // The thumb at the bottom of its travel on the last page.
    EXPECT_EQ(thumb_at_end, vscale_tab[0].y + 12 + (vscale_tab[0].height - 24 - 12));
    viewfile_end(&t.view);
}

// Only lines 10 to 29 of 100 are held: moves that need others go back.
TEST_F(ViewTest, MovesBeyondTheHeldPartReturnTheKey) {
    Text t(Text::numbered(100, 8), 5, 3, 40, 10);
    t.view.view_begin = 10;
    t.view.view_line = 20;
    viewfile_init(&t.view);
    struct Case {
        int16_t top;
        int key;
        int result;
        int16_t after;
    } cases[] = {
        {10, KEY_UP, KEY_UP, 10},     {11, KEY_UP, KEY_ESC, 10},    {20, KEY_DOWN, KEY_DOWN, 20},
        {19, KEY_DOWN, KEY_ESC, 20},  {15, KEY_PGUP, KEY_PGUP, 15}, {20, KEY_PGUP, KEY_ESC, 10},
        {20, KEY_PGDN, KEY_PGDN, 20}, {10, KEY_PGDN, KEY_ESC, 20},  {12, KEY_HOME, KEY_HOME, 12},
        {12, KEY_END, KEY_END, 12},
    };
    for (const Case& c : cases) {
        t.view.wid_y = c.top;
        script_keys({c.key});
        if (c.result == KEY_ESC) script_keys({KEY_ESC});
        EXPECT_EQ(viewfile(&t.view), c.result) << c.top << " " << c.key;
        EXPECT_EQ(t.view.wid_y, c.after) << c.top << " " << c.key;
    }
    EXPECT_EQ(row(t.view, 0, 8), t.line(12, 0, 8));
    viewfile_end(&t.view);
}

// Lines 10 to 29 of 100 are held; a page from line 25 shows the last five
// held lines and blanks the five rows below them, which showed lines 20-24.
TEST_F(ViewTest, RowsPastTheHeldPartAreBlanked) {
    Text t(Text::numbered(100, 8), 5, 3, 40, 10);
    t.view.view_begin = 10;
    t.view.view_line = 20;
    viewfile_init(&t.view);
    t.view.wid_y = 15;
    std::vector<std::string> before;
    script_on_read([&] {
        if (before.empty())
            for (int r = 0; r < 10; ++r) before.push_back(row(t.view, r, 8));
    });
    script_keys({KEY_PGDN, KEY_ESC});
    EXPECT_EQ(viewfile(&t.view), KEY_ESC);
    EXPECT_EQ(t.view.wid_y, 25);
    ASSERT_EQ(before.size(), 10u);
    EXPECT_EQ(before[5], t.line(20, 0, 8));  // what a stale row would show
    for (int r = 0; r < 5; ++r) EXPECT_EQ(row(t.view, r, 8), t.line(25 + r, 0, 8)) << r;
    for (int r = 5; r < 10; ++r) EXPECT_EQ(row(t.view, r, 8), std::string(8, ' ')) << r;
    viewfile_end(&t.view);
}

// The viewer counts one column per byte, and so draws one: a Backspace in the
// text shows as glyph 8 in its column, both on a full redraw and in the
// column a sideways scroll uncovers.
TEST_F(ViewTest, ControlBytesAreGlyphsOneColumnEach) {
    const std::string first = "ab\bcd" + std::string(63, 'x') + "q\bz";  // the second Backspace at column 69
    Text t(first + "\n" + Text::numbered(3, 20), 5, 3, 70, 4);
    EXPECT_EQ(t.view.width, 71);
    viewfile_init(&t.view);
    const GWIN* w = t.view.wid;
    auto glyph_8_at = [&](int col) {
        for (int r = 0; r < 16; ++r) {
            uint8_t b = 0;
            for (int k = 0; k < 8; ++k)
                if (px((w->x0 + col) * 8 + k, w->y0 + r) == w->color.win_char) b |= static_cast<uint8_t>(0x80 >> k);
            if (b != font_8x16[8 * 16 + r]) return false;
        }
        return true;
    };
    script_keys({KEY_ESC});
    viewfile(&t.view);
    const std::string full = row(t.view, 0, 69);
    EXPECT_EQ(full.substr(0, 2), "ab");
    EXPECT_EQ(full.substr(3, 3), "cdx");
    EXPECT_TRUE(glyph_8_at(2));
    EXPECT_EQ(full.substr(66), "xxq");
    // One column right: the second Backspace is drawn in the uncovered last
    // column, and the first has moved to column 1 with the rest of the row.
    script_keys({KEY_RIGHT, KEY_ESC});
    viewfile(&t.view);
    EXPECT_EQ(t.view.wid_x, 1);
    const std::string moved = row(t.view, 0, 69);
    EXPECT_EQ(moved.substr(2, 3), "cdx");
    EXPECT_EQ(moved.substr(65, 3), "xxq");
    EXPECT_TRUE(glyph_8_at(1));
    EXPECT_TRUE(glyph_8_at(68));
    viewfile_end(&t.view);
}

TEST_F(ViewTest, HelpWindowWithOneLineAndTwoKeys) {
    char text[] = "Keys of this form:";
    GHelp help{text, 2, {{"F1   : Board list", KEY_F1}, {"F2   : Start", KEY_F2}}};
    GWIN* slot = next_slot();
    std::vector<std::string> lines;
    int16_t height = 0;
    script_on_read([&] {
        height = slot->h;
        lines.clear();
        for (int r : {0, 2, 3}) lines.push_back(screen_text(slot->x0, slot->y0 + 19 * r, 17, slot->color.win_char));
    });
    paint_noise();
    const auto before = snapshot();
    script_keys({KEY_ENTER});
    EXPECT_EQ(sele_help(10, 100, &help), KEY_ESC);
    EXPECT_EQ(height, 76);
    EXPECT_EQ(lines, (std::vector<std::string>{"Keys of this form", "F1   : Board list", "F2   : Start     "}));
    EXPECT_EQ(snapshot(), before);

    struct Case {
        std::vector<int> keys;
        int result;
    } cases[] = {
        {{KEY_F2}, KEY_F2},
        {{KEY_DOWN, KEY_ENTER}, KEY_F1},
        {{KEY_END, KEY_ENTER}, KEY_F2},
        {{KEY_F5, 'q', KEY_DOWN, KEY_ESC}, KEY_ESC},  // handed-back keys are ignored
    };
    for (const Case& c : cases) {
        for (int k : c.keys) script_keys({k});
        EXPECT_EQ(sele_help(10, 100, &help), c.result) << c.keys[0];
    }
}

// Fifteen keys and a help text of two lines: every key has its line.
TEST_F(ViewTest, HelpWindowHoldsFifteenKeys) {
    char text[] = "Line one\nthe second line";
    GHelp help{text, 15, {}};
    std::vector<std::string> names;
    for (int i = 0; i < 15; ++i) names.push_back("Key " + std::string(1, static_cast<char>('A' + i)));
    for (int i = 0; i < 15; ++i) help.item[i] = GItem1{names[i].c_str(), static_cast<uint16_t>(400 + i)};
    GWIN* slot = next_slot();
    std::string last_line;
    int16_t height = 0;
    script_on_read([&] {
        height = slot->h;
        last_line = screen_text(slot->x0, slot->y0 + 19 * 17, 5, slot->color.win_char);
    });
    script_keys({KEY_END, KEY_ENTER});
    EXPECT_EQ(sele_help(5, 20, &help), 414);
    EXPECT_EQ(height, (1 + 15 + 2) * 19);
    EXPECT_EQ(last_line, "Key O");
}

TEST_F(ViewTest, HelpSettings) {
    EXPECT_EQ(window_help, KEY_F10);
    EXPECT_EQ(set_help_window_key(KEY_F1), KEY_F1);
    EXPECT_EQ(window_help, KEY_F1);
    set_help_window_type(2);
    EXPECT_EQ(window_help_type, 2);
    EXPECT_STREQ(msg_window_help, "F10  : Help     ESC  : Exit");
    // The help window's own text colour.
    sethelpcharcolor(14);
    GHelp help{nullptr, 1, {{"F1 : Help", KEY_F1}}};
    GWIN* slot = next_slot();
    std::string key_line;
    script_on_read([&] { key_line = screen_text(slot->x0, slot->y0 + 19 * 2, 9, 14); });
    script_keys({KEY_ESC});
    EXPECT_EQ(sele_help(5, 20, &help), KEY_ESC);
    EXPECT_EQ(key_line, "F1 : Help");  // no help text: escape line 1, keys from line 2
}

}  // namespace
