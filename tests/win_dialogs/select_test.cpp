// Selection menus: the highlight over caller-written entries, the grid menu
// and the scrolling list, driven by scripted keys on the emulated screen.
#include <array>
#include <string>
#include <vector>

#include "platform/input/keys.h"
#include "tests/win_dialogs/dialogs_fixture.h"

namespace {

// Writable menu texts, as the menus mark them in place.
struct List {
    std::vector<std::string> text;
    std::vector<char*> ptr;
    explicit List(std::vector<std::string> t) : text(std::move(t)) {
        for (auto& s : text) ptr.push_back(s.data());
    }
    static List numbered(int n, int width) {
        std::vector<std::string> t;
        for (int i = 0; i < n; ++i) {
            std::string s = "E" + std::to_string(i);
            s.resize(static_cast<size_t>(width), ' ');
            t.push_back(s);
        }
        return List(t);
    }
    char** data() { return ptr.data(); }
    int16_t size() const { return static_cast<int16_t>(text.size()); }
};

struct Grid {
    int16_t n, rows, cols;
};

TEST(ItemGrid, RowsAndColumnsByCount) {
    const Grid cases[] = {{1, 1, 1},  {5, 5, 1},   {17, 17, 1},   {18, 9, 2},    {19, 19, 1},
                          {23, 8, 3}, {40, 10, 4}, {100, 10, 10}, {200, 17, 12}, {20, 10, 2}};
    for (const Grid& g : cases) {
        int16_t rows = 0, cols = 0;
        ASSERT_EQ(item_grid(g.n, &rows, &cols), 0) << g.n;
        EXPECT_EQ(rows, g.rows) << g.n;
        EXPECT_EQ(cols, g.cols) << g.n;
    }
    for (int16_t n = 191; n <= 199; ++n) {
        int16_t rows = 0, cols = 0;
        EXPECT_EQ(item_grid(n, &rows, &cols), -2) << n;
    }
}

class SelectTest : public DialogTest {
protected:
    void SetUp() override {
        DialogTest::SetUp();
        colour_scheme();
    }
};

// Refusals come before anything is drawn or read.
TEST_F(SelectTest, ItemSelectRefusesUnplaceableListsUntouched) {
    paint_noise();
    const auto before = snapshot();
    List many = List::numbered(195, 3);
    EXPECT_EQ(item_select(5, 50, many.size(), 0, many.data(), 0), -2);
    List wide = List::numbered(10, 75);
    EXPECT_EQ(item_select(5, 50, wide.size(), 0, wide.data(), 0), -3);
    List wide_grid = List::numbered(40, 18);  // 4 columns: 4 x 18 + 3 = 75
    EXPECT_EQ(item_select(5, 50, wide_grid.size(), 0, wide_grid.data(), 0), -3);
    EXPECT_EQ(script_reads(), 0);
    EXPECT_EQ(snapshot(), before);
}

// The window a menu used keeps its place in the table after closing: the
// frame's column and row, and the list's width and height.
TEST_F(SelectTest, ItemSelectSizeAndPlacement) {
    struct Case {
        int16_t x, y, n, width;
        int16_t x0, y0, w, h;
    } cases[] = {
        {10, 100, 20, 8, 9, 94, 19, 17 * 10 + 13},  // 2 columns of 10, 17 wide
        {70, 100, 2, 20, 57, 94, 22, 17 * 2 + 13},  // moved left to x = 58
        {10, 470, 10, 4, 9, 297, 6, 17 * 10 + 13},  // moved up to y = 303
        {0, 2, 3, 4, 0, 19 - 6, 6, 17 * 3 + 13},    // x 1 at least, y at least one text line
    };
    for (const Case& c : cases) {
        List l = List::numbered(c.n, c.width);
        GWIN* slot = next_slot();
        script_keys({KEY_ESC});
        EXPECT_EQ(item_select(c.x, c.y, l.size(), 0, l.data(), 0), -1);
        EXPECT_EQ(slot->x0, c.x0) << c.x;
        EXPECT_EQ(slot->y0, c.y0) << c.y;
        EXPECT_EQ(slot->w, c.w) << c.n;
        EXPECT_EQ(slot->h, c.h) << c.n;
        EXPECT_EQ(slot->flag, 0);
    }
}

TEST_F(SelectTest, ItemSelectShowsTheGridAndPutsTheScreenBack) {
    paint_noise();
    const auto before = snapshot();
    const auto settings = drawing_state();
    List l = List::numbered(23, 3);  // 3 columns of 8
    std::vector<std::string> seen;
    script_on_read([&] {
        // Column 1 of the grid starts L + 1 = 4 columns right of the list.
        seen.push_back(screen_text(20, 100, 3, 12) + "|" + screen_text(24, 100 + 17 * 7, 3, 12) + "|" +
                       screen_text(28, 100 + 17 * 6, 3, 12, true));
    });
    script_keys({KEY_ENTER});
    EXPECT_EQ(item_select(20, 100, l.size(), 22, l.data(), 0), 22);
    ASSERT_EQ(seen.size(), 1u);
    EXPECT_EQ(seen[0], "E0 |E15|E22");  // entry 22 highlighted at column 2, line 6
    EXPECT_EQ(snapshot(), before);
    EXPECT_EQ(drawing_state(), settings);
}

// 23 entries in 3 columns of 8: cell 23 is empty.
TEST_F(SelectTest, ItemSelectKeyWalkOverAnEmptyCell) {
    struct Case {
        int16_t cur;
        std::vector<int> keys;
        int16_t result;
    } cases[] = {
        {22, {KEY_DOWN}, 0},  {0, {KEY_UP}, 22},
        {15, {KEY_RIGHT}, 7}, {7, {KEY_LEFT}, 15},
        {3, {KEY_RIGHT}, 11}, {11, {KEY_LEFT}, 3},
        {99, {}, 0},          {5, {'x', KEY_F5, KEY_HOME}, 5},
        {16, {KEY_UP}, 15},   {22, {KEY_RIGHT, KEY_RIGHT}, 14},
    };
    List l = List::numbered(23, 3);
    for (const Case& c : cases) {
        for (int k : c.keys) script_keys({k});
        script_keys({KEY_ENTER});
        EXPECT_EQ(item_select(20, 100, l.size(), c.cur, l.data(), 0), c.result) << c.cur;
    }
}

TEST_F(SelectTest, ItemSelectMarkingMode) {
    List l({" one", " two", " six"});
    // Enter on entry 2 marks it and wraps to entry 0; F2 ends at entry 0.
    script_keys({KEY_ENTER, KEY_F2});
    EXPECT_EQ(item_select(20, 100, 3, 2, l.data(), KEY_F2), 0);
    EXPECT_EQ(l.text, (std::vector<std::string>{" one", " two", "*six"}));
    script_keys({'+', KEY_ESC});
    EXPECT_EQ(item_select(20, 100, 3, 1, l.data(), KEY_F2), -1);
    EXPECT_EQ(l.text, (std::vector<std::string>{"*one", "*two", "*six"}));
    script_keys({'-', KEY_ENTER, KEY_ESC});  // clears all, then marks entry 1
    EXPECT_EQ(item_select(20, 100, 3, 1, l.data(), KEY_F2), -1);
    EXPECT_EQ(l.text, (std::vector<std::string>{" one", "*two", " six"}));
    // Outside marking mode '+' is an ordinary key and Enter chooses.
    script_keys({'+', KEY_ENTER});
    EXPECT_EQ(item_select(20, 100, 3, 0, l.data(), 0), 0);
    EXPECT_EQ(l.text[0], " one");
}

TEST_F(SelectTest, ItemSelect2ScrollsAndPages) {
    List l = List::numbered(10, 4);
    std::vector<std::string> seen;
    // Lines 0-2 as shown, the highlighted one in capitals... read inverse.
    script_on_read([&] {
        std::string s;
        for (int r = 0; r < 3; ++r) {
            const std::string plain = screen_text(20, 100 + 17 * r, 3, 12);
            s += plain.find('?') == std::string::npos ? plain : "[" + screen_text(20, 100 + 17 * r, 3, 12, true) + "]";
        }
        seen.push_back(s);
    });
    script_keys({KEY_PGUP, KEY_ENTER});
    EXPECT_EQ(item_select2(20, 100, 10, 3, 9, l.data(), 0), 6);
    ASSERT_EQ(seen.size(), 2u);
    EXPECT_EQ(seen[0], "E7 E8 [E9 ]");
    EXPECT_EQ(seen[1], "E4 E5 [E6 ]");

    struct Case {
        int16_t cur;
        std::vector<int> keys;
        int16_t result;
        const char* last;  // lines shown at the last key
    } cases[] = {
        {0, {KEY_UP}, 0, "[E0 ]E1 E2 "},
        {0, {KEY_DOWN, KEY_DOWN, KEY_DOWN}, 3, "E1 E2 [E3 ]"},
        {9, {KEY_DOWN}, 9, "E7 E8 [E9 ]"},
        {1, {KEY_PGUP}, 0, "[E0 ]E1 E2 "},
        {0, {KEY_PGUP}, 0, "[E0 ]E1 E2 "},
        {1, {KEY_PGDN}, 4, "[E4 ]E5 E6 "},  // cur 1 is shown on the first line
        {5, {KEY_PGDN}, 8, "E7 [E8 ]E9 "},
        {9, {KEY_PGDN}, 9, "E7 E8 [E9 ]"},
        {4, {KEY_UP, KEY_UP, KEY_UP}, 1, "[E1 ]E2 E3 "},
        {20, {}, 9, "E7 E8 [E9 ]"},
    };
    for (const Case& c : cases) {
        seen.clear();
        for (int k : c.keys) script_keys({k});
        script_keys({KEY_ENTER});
        EXPECT_EQ(item_select2(20, 100, 10, 3, c.cur, l.data(), 0), c.result) << c.cur;
        ASSERT_FALSE(seen.empty());
        EXPECT_EQ(seen.back(), c.last) << c.cur;
    }
}

TEST_F(SelectTest, ItemSelect2BarAndMarks) {
    paint_noise();
    const auto before = snapshot();
    List l({" alpha", " beta ", " gamma"});
    int16_t thumb = 0;
    script_on_read([&] { thumb = vscale_tab[0].thumb; });
    // rows cut to n: all three shown; marks on 1 and then all
    script_keys({KEY_DOWN, KEY_ENTER});
    script_keys({KEY_F3});
    EXPECT_EQ(item_select2(20, 100, 3, 8, 0, l.data(), KEY_F3), 1);
    EXPECT_EQ(l.text, (std::vector<std::string>{" alpha", "*beta ", " gamma"}));
    EXPECT_GT(thumb, 100 + 12);  // p = 2 of 3 after the move
    EXPECT_EQ(vscale_tab[0].in_use, 0);
    script_keys({'+', KEY_ESC});
    EXPECT_EQ(item_select2(20, 100, 3, 8, 0, l.data(), KEY_F3), -1);
    EXPECT_EQ(l.text, (std::vector<std::string>{"*alpha", "*beta ", "*gamma"}));
    EXPECT_EQ(snapshot(), before);
}

// Later texts longer than the first are cut to its length.
TEST_F(SelectTest, ItemSelect2CutsLongerTexts) {
    List l({"ab", "abcdefgh"});
    paint_noise();
    const auto before = snapshot();
    std::string shown;
    script_on_read([&] { shown = screen_text(20, 100 + 17, 3, 12); });
    script_keys({KEY_ESC});
    EXPECT_EQ(item_select2(20, 100, 2, 2, 0, l.data(), 0), -1);
    EXPECT_EQ(shown, "ab ");
    EXPECT_EQ(snapshot(), before);
}

// A window of entries as a caller writes them, and the selection over it.
class SelectRecordTest : public SelectTest {
protected:
    void SetUp() override {
        SelectTest::SetUp();
        win = gw_open2(10, 60, 30, 5 * 19, "Pick", nullptr);
        ASSERT_NE(win, nullptr);
        const char* texts[] = {"Alpha", "Bravo", "(NONE)", "Delta", "Echo"};
        sel.total = 5;
        sel.act_item = 0;
        sel.wid = win;
        for (int16_t i = 0; i < 5; ++i) {
            sel.item[i] = GSelItem{i == 2 ? int16_t{0} : GSEL_CHOOSABLE, texts[i], 2, i, 0};
            cgw_printxyc(win, 2, i, texts[i], 0);
        }
        sel.item[1].key = KEY_F1;
        sel.item[3].key = KEY_F2;
    }
    GWIN* win = nullptr;
    GSelect sel{};
};

TEST_F(SelectRecordTest, KeysMovesAndChoices) {
    struct Case {
        int16_t start;
        std::vector<int> keys;
        int16_t result, act;
    } cases[] = {
        {0, {KEY_F2}, 13, 3},  // a key entry is shown chosen and returned as Enter
        {4, {KEY_F1}, 13, 1},
        {1, {KEY_F5}, 319, 1},              // nobody's key: handed back at once
        {1, {KEY_DOWN, KEY_ENTER}, 13, 3},  // the unchoosable entry is skipped
        {3, {KEY_UP, KEY_ENTER}, 13, 1},
        {4, {KEY_DOWN, KEY_ENTER}, 13, 0},  // wraps
        {0, {KEY_UP, KEY_ENTER}, 13, 4},
        {3, {KEY_HOME, KEY_ENTER}, 13, 0},
        {0, {KEY_END, KEY_ENTER}, 13, 4},
        {2, {KEY_ENTER}, 13, 3},       // starts on the next choosable entry
        {9, {KEY_ENTER}, 13, 0},       // out of range: from 0
        {0, {'d', KEY_ENTER}, 13, 3},  // the first text holding 'D'
        {0, {'n', KEY_ENTER}, 13, 2},  // letters reach unchoosable entries too
        {1, {'q', KEY_ESC}, 27, 1},
    };
    for (const Case& c : cases) {
        sel.act_item = c.start;
        for (int k : c.keys) script_keys({k});
        EXPECT_EQ(_select(&sel), c.result) << c.start << " " << c.keys[0];
        EXPECT_EQ(sel.act_item, c.act) << c.start << " " << c.keys[0];
    }
}

TEST_F(SelectRecordTest, EscapeKeyComesFirstAndSettingsAreKept) {
    const auto settings = drawing_state();
    window_escape = KEY_HOME;
    sel.act_item = 3;
    script_keys({KEY_HOME});
    EXPECT_EQ(_select(&sel), KEY_HOME);
    EXPECT_EQ(sel.act_item, 3);
    script_keys({KEY_ESC});  // now an ordinary key: no entry holds character 27
    script_keys({KEY_ENTER});
    EXPECT_EQ(_select(&sel), 13);
    EXPECT_EQ(drawing_state(), settings);
}

// The highlight is drawn and taken away again: after the choice the window
// looks as the caller wrote it.
TEST_F(SelectRecordTest, HighlightShownAndRemoved) {
    const auto before = snapshot();
    std::vector<uint8_t> during;
    script_on_read([&] { during = snapshot(); });
    script_keys({KEY_ENTER});
    EXPECT_EQ(_select(&sel), 13);
    EXPECT_NE(during, before);
    const auto d = changed(before, during);
    // The bevel round "Alpha": 8 columns wide, from 4 pixels left of it.
    EXPECT_TRUE(all_inside(d, 12 * 8 - 8, win->y0 - 2, 12 * 8 + 8 * 5 + 8, win->y0 + 19));
    EXPECT_EQ(snapshot(), before);
}

// While keys wait, only the bevel shows the highlight: the text inside it is
// not drawn again.
TEST_F(SelectRecordTest, OnlyTheBevelWhileKeysWait) {
    const auto before = snapshot();
    std::vector<uint8_t> during;
    script_on_read([&] { during = snapshot(); });
    script_keys({KEY_ENTER, KEY_ENTER});
    EXPECT_EQ(_select(&sel), 13);
    const auto drawn = changed(before, during);
    platform::keyboard_send(platform::key_bytes(*platform::key_by_name("x")));
    EXPECT_EQ(_select(&sel), 13);
    const auto bevel_only = changed(before, during);
    // The bevel round "Alpha" at column 12, two pixels wide.
    const int x0 = 8 * 12 - 4, y0 = win->y0 - 2, x1 = x0 + 8 * 5 + 10 - 1, y1 = y0 + 19 + 2 - 1;
    ASSERT_FALSE(bevel_only.empty());
    EXPECT_TRUE(all_inside(bevel_only, x0, y0, x1, y1));
    int inner = 0;
    for (auto [x, y] : bevel_only)
        if (x >= x0 + 2 && x <= x1 - 2 && y >= y0 + 2 && y <= y1 - 2) ++inner;
    EXPECT_EQ(inner, 0);
    EXPECT_GT(drawn.size(), bevel_only.size());
}

// Under the monochrome scheme the highlight is the entry's text in inverse.
TEST_F(SelectRecordTest, MonochromeHighlightIsInverseText) {
    win->color.flag = 0;
    std::string shown;
    script_on_read([&] { shown = screen_text(win->x0 + 2, win->y0 + 19 * 3, 5, win->color.win_char, true); });
    sel.act_item = 3;
    script_keys({KEY_ENTER});
    EXPECT_EQ(_select(&sel), 13);
    EXPECT_EQ(shown, "Delta");
    EXPECT_EQ(screen_text(win->x0 + 2, win->y0 + 19 * 3, 5, win->color.win_char), "Delta");
}

TEST_F(SelectRecordTest, NothingChoosable) {
    for (auto& it : sel.item) it.flag = 0;
    EXPECT_EQ(_select(&sel), window_escape);
    EXPECT_EQ(script_reads(), 0);
}

}  // namespace
