// Forms and the line editor, driven by scripted keys.
#include <array>
#include <string>
#include <vector>

#include "platform/input/keys.h"
#include "tests/win_dialogs/dialogs_fixture.h"

namespace {

// A form whose texts live in the test: rows are added with their strings.
struct Form {
    GEdit2 rec{};
    std::vector<std::unique_ptr<std::string>> store;  // stable buffers

    char* keep(const std::string& s) {
        store.push_back(std::make_unique<std::string>(s));
        return store.back()->data();
    }
    GItem2& row(int16_t flag, const char* des, std::vector<std::string> strs, std::vector<uint8_t> item_no = {}) {
        GItem2& it = rec.item[rec.total++];
        it.flag = flag;
        it.des = keep(des);
        it.total = static_cast<int16_t>(strs.size());
        for (size_t j = 0; j < strs.size(); ++j) {
            it.str[j] = keep(strs[j]);
            it.item_no[j] = j < item_no.size() ? item_no[j] : 0;
        }
        return it;
    }
    std::string str(int i, int j) const { return rec.item[i].str[j]; }
};

struct SelList {
    std::vector<std::string> text;
    std::vector<char*> ptr;
    explicit SelList(std::vector<std::string> t) : text(std::move(t)) {
        for (auto& s : text) ptr.push_back(s.data());
    }
    void attach(GItem2& it) {
        it.sel_str = ptr.data();
        it.sel_total = static_cast<int16_t>(ptr.size());
    }
};

TEST(CenterCopy, KeepsTheFieldsLength) {
    struct Case {
        const char* field;
        const char* entry;
        const char* result;
    } cases[] = {
        {"xxxxxx", "ab", "  ab  "},    {"xxxxx", "ab", " ab  "},
        {"xxxxx", "  ab   ", " ab  "}, {"xxxx", "    ", "    "},
        {"xxxx", "", "    "},          {"xxx", " abcd", " ab"},
        {"xxxx", "abcd", "abcd"},      {"xxxxxxx", " a b ", "  a b  "},
    };
    for (const Case& c : cases) {
        std::string f = c.field;
        center_copy(f.data(), c.entry);
        EXPECT_EQ(f, c.result) << c.entry;
    }
}

class LineEditTest : public DialogTest {
protected:
    void SetUp() override {
        DialogTest::SetUp();
        colour_scheme();
        gcsr_init();
        win = gw_open2(10, 100, 40, 3 * 19, "Edit", nullptr);
        ASSERT_NE(win, nullptr);
        win->color.flag = 0;  // window text, as the form editor has it
    }
    GWIN* win = nullptr;
};

TEST_F(LineEditTest, KeysEditTheTextInPlace) {
    struct Case {
        const char* text;
        std::vector<int> keys;
        const char* result;
        int end_key;
        int cursor;  // pos at the last key read
    } cases[] = {
        {"abcd", {KEY_END, 'X', 'Y', KEY_ENTER}, "abcY", KEY_ENTER, 3},  // overwrite at the last place
        {"abcd", {KEY_INS, 'Z', KEY_ENTER}, "Zabc", KEY_ENTER, 1},       // insert at 0 loses the last
        {"abc ", {KEY_END, KEY_INS, 'X', KEY_ENTER}, "abcX", KEY_ENTER, 3},
        {"abcd", {KEY_END, KEY_INS, 'X', KEY_ESC}, "abcX", KEY_ESC, 3},  // Esc keeps the change
        {"abcd", {KEY_BACKSPACE, KEY_ENTER}, "bcd ", KEY_ENTER, 0},      // Backspace at 0
        {"abcd", {KEY_RIGHT, KEY_RIGHT, KEY_BACKSPACE, KEY_ENTER}, "acd ", KEY_ENTER, 1},
        {"abcd", {KEY_RIGHT, KEY_DEL, KEY_ENTER}, "acd ", KEY_ENTER, 1},
        {"ab  ", {KEY_END, KEY_ENTER}, "ab  ", KEY_ENTER, 2},
        {"abcd", {KEY_END, KEY_ENTER}, "abcd", KEY_ENTER, 3},
        {"    ", {KEY_RIGHT, KEY_END, KEY_ENTER}, "    ", KEY_ENTER, 0},
        {"abcd", {KEY_RIGHT, KEY_CTRL_END, KEY_ENTER}, "a   ", KEY_ENTER, 1},
        {"abcd", {KEY_LEFT}, "abcd", KEY_LEFT, 0},
        {"abcd", {KEY_END, KEY_RIGHT}, "abcd", KEY_RIGHT, 3},
        {"abcd", {KEY_END, KEY_HOME, 'q', KEY_ENTER}, "qbcd", KEY_ENTER, 1},
        {"abcd", {1, KEY_TAB, 'q', KEY_ENTER}, "qbcd", KEY_ENTER, 1},  // control codes, Tab ignored
        {"abcd", {KEY_F1}, "abcd", KEY_F1, 0},
        {"abcd", {KEY_INS, KEY_INS, 'q', KEY_ENTER}, "qbcd", KEY_ENTER, 1},  // Ins toggles back
    };
    for (const Case& c : cases) {
        std::string text = c.text;
        int cursor_x = -1;
        script_on_read([&] { cursor_x = gcsr_buf.x; });
        for (int k : c.keys) script_keys({k});
        EXPECT_EQ(_getstr(win, 2, 1, text.data(), static_cast<uint8_t>(text.size())), c.end_key)
            << c.text << " " << c.keys[0];
        EXPECT_EQ(text, c.result) << c.text << " " << c.keys[0];
        EXPECT_EQ(cursor_x, 8 * (win->x0 + 2 + c.cursor)) << c.text << " " << c.keys[0];
        EXPECT_EQ(gcsr_buf.ch, 2);
        EXPECT_EQ(gcsr_buf.flag & GCSR_ON, 0);
    }
}

TEST_F(LineEditTest, CursorFieldDrawingAndFilters) {
    std::string text = "C:\\NORV     ";
    std::vector<std::string> shown;
    std::vector<int16_t> height;
    script_on_read([&] {
        shown.push_back(screen_text(win->x0 + 2, win->y0 + 19, 12, win->color.win_char, false, 13));
        height.push_back(gcsr_buf.ch);
    });
    // Digits refused by the application's filter.
    format_check = [](int16_t key) -> int16_t { return key >= '0' && key <= '9' ? -1 : 0; };
    script_keys({KEY_END, '1', 'X', KEY_INS, KEY_HOME, 'D', KEY_ENTER});
    EXPECT_EQ(_getstr(win, 2, 1, text.data(), static_cast<uint8_t>(text.size())), KEY_ENTER);
    EXPECT_EQ(text, "DC:\\NORVX   ");
    ASSERT_EQ(shown.size(), 7u);
    EXPECT_EQ(shown[0], "C:\\NORV     ");
    // The insert block covers the cell at the cursor (pos 1).
    EXPECT_EQ(shown[6].substr(0, 1) + shown[6].substr(2), "D:\\NORVX   ");
    EXPECT_EQ(height[3], 2);
    EXPECT_EQ(height[4], 19 - 2);  // a block in insert mode
}

// While keys wait in the keyboard buffer the field is not redrawn.
TEST_F(LineEditTest, NoRedrawWhileKeysWait) {
    std::string text = "abcd";
    platform::keyboard_send(platform::key_bytes(*platform::key_by_name("x")));
    std::string shown = "unread";
    script_on_read([&] { shown = screen_text(win->x0, win->y0, 4, win->color.win_char, false, 13); });
    script_keys({'q', KEY_ENTER});
    EXPECT_EQ(_getstr(win, 0, 0, text.data(), 4), KEY_ENTER);
    EXPECT_EQ(text, "qbcd");
    EXPECT_EQ(shown, "    ");
}

TEST_F(LineEditTest, TabModeAndSpecialKeys) {
    std::string text = "abcd";
    script_keys({KEY_TAB});
    EXPECT_EQ(_getstrtab(win, 0, 0, text.data(), 4), KEY_TAB);
    EXPECT_EQ(getstr_tab_mode, 0);
    static int handled = 0;
    handled = 0;
    win_spec_keynum = 2;
    win_spec_keyval[0] = KEY_F1;  // no handler: an ordinary key
    win_spec_keyval[1] = 'x';
    win_spec_keyfunc[1] = [](int key) { handled = key; };
    script_keys({'x', 'y', KEY_F1});
    EXPECT_EQ(_getstr(win, 0, 0, text.data(), 4), KEY_F1);
    EXPECT_EQ(handled, 'x');
    EXPECT_EQ(text, "ybcd");
}

class FormTest : public DialogTest {
protected:
    void SetUp() override {
        DialogTest::SetUp();
        colour_scheme();
        gcsr_init();
    }
};

TEST_F(FormTest, LayoutOfRowsAndWindow) {
    struct Case {
        const char* des;
        std::vector<std::string> strs;
        std::vector<int16_t> x;
        int16_t width;
    } cases[] = {
        {"Target directory     ", {std::string(28, ' ')}, {22}, 50},
        {"Port", {"abc", "defgh"}, {5, 9}, 14},
        {"", {"abc", "defgh"}, {0, 4}, 9},
    };
    for (const Case& c : cases) {
        Form f;
        f.rec.x = 10;
        f.rec.y = 5;
        f.rec.title = "Set";
        f.row(GI_FOCUS, c.des, c.strs);
        edit2_init(&f.rec);
        ASSERT_NE(f.rec.wid, nullptr);
        EXPECT_EQ(f.rec.wid->w, c.width) << c.des;
        EXPECT_EQ(f.rec.wid->h, 17) << c.des;
        EXPECT_EQ(f.rec.wid->font.gchar_h, 17);
        EXPECT_EQ(f.rec.wid->y0, 5 * gchar_h + 32);
        for (size_t j = 0; j < c.x.size(); ++j) EXPECT_EQ(f.rec.item[0].x[j], c.x[j]) << c.des;
        edit2_end(&f.rec);
    }
    // A title twice as long as the widest row sets the width; extra rows
    // add height.
    Form f;
    f.rec.title = "A long window title";
    f.row(GI_FOCUS, "a", {"bc"});
    f.row(0, "d", {});
    f.row(0, "e", {});
    edit20_init(&f.rec, 2);
    EXPECT_EQ(f.rec.wid->w, 38);
    EXPECT_EQ(f.rec.wid->h, 85);
    EXPECT_EQ(edit2_extra_rows, 0);
    EXPECT_EQ(f.rec.item[2].y, 2);
    edit2_end(&f.rec);
}

// The installer's form: one text field under help type 2.
TEST_F(FormTest, InstallerLikeForm) {
    set_help_window_type(2);
    GHelp help{nullptr, 0, {}};
    Form f;
    f.rec.x = 14;
    f.rec.y = 10;
    f.rec.title = "Install";
    f.rec.help = &help;
    f.row(GI_FOCUS, "Target directory     ", {"C:\\NORV                     "});
    paint_noise();
    const auto before = snapshot();
    win_spec_keynum = 3;
    edit2_init(&f.rec);
    EXPECT_EQ(win_spec_keynum, 0);
    EXPECT_EQ(help_wid_now, &help);
    EXPECT_EQ(window_help_ptr, 1);
    std::string shown;
    script_on_read(
        [&] { shown = screen_text(f.rec.wid->x0, f.rec.wid->y0, 50, f.rec.wid->color.win_char, false, 13); });
    struct Step {
        std::vector<int> keys;
        int result;
    } steps[] = {
        {{KEY_ENTER}, KEY_ENTER},
        {{KEY_F1}, KEY_F1},
        {{KEY_F10, KEY_UP, KEY_DOWN, KEY_END, 'X', KEY_F2}, KEY_F2},  // F10 swallowed, rows stay
        {{KEY_ESC}, KEY_ESC},
    };
    for (const Step& s : steps) {
        for (int k : s.keys) script_keys({k});
        EXPECT_EQ(edit2(&f.rec), s.result);
        EXPECT_EQ(f.rec.act_item, 0);
    }
    EXPECT_EQ(f.str(0, 0), "C:\\NORVX                    ");
    // Column 21 holds the separator line before the field.
    EXPECT_EQ(shown.substr(0, 21) + shown.substr(22), "Target directory     C:\\NORVX                    ");
    edit2_end(&f.rec);
    EXPECT_EQ(help_wid_now, nullptr);
    EXPECT_EQ(window_help_ptr, 0);
    EXPECT_EQ(snapshot(), before);
}

TEST_F(FormTest, StringsOfARowAndTheirEntries) {
    Form f;
    SelList list({"one", "two", "three"});
    // A text row whose middle string shows no entry, and a selection row.
    f.row(GI_FOCUS, "Text", {"aa", "bb", "cc"}, {0, GI_NO_ENTRY, 1});
    GItem2& sel = f.row(GI_SELECT | GI_RETURN, "Pick", {"     ", "     "}, {GI_NO_ENTRY, 2});
    list.attach(sel);
    edit2_init(&f.rec);
    EXPECT_EQ(f.str(1, 0), "  -  ");
    EXPECT_EQ(f.str(1, 1), "three");
    EXPECT_EQ(screen_text(f.rec.wid->x0 + sel.x[0], f.rec.wid->y0 + 17, 5, f.rec.wid->color.win_char), "  -  ");

    // Left at pos 0 of string 0 skips string 1 (no entry) to string 2.
    script_keys({KEY_LEFT, KEY_F2});
    EXPECT_EQ(_edit2(&f.rec), KEY_F2);
    EXPECT_EQ(f.rec.item[0].act_item, 2);
    // Right at the end of string 2 wraps to 0; Tab is ignored in a text
    // field without the Tab bit.
    script_keys({KEY_END, KEY_RIGHT, KEY_TAB, KEY_F3});
    EXPECT_EQ(_edit2(&f.rec), KEY_F3);
    EXPECT_EQ(f.rec.item[0].act_item, 0);

    // Down to the selection row: its string 0 has no entry, so the next one
    // with an entry is taken. Space steps from entry 2 to 0 and returns.
    script_keys({KEY_DOWN, ' '});
    EXPECT_EQ(_edit2(&f.rec), ' ');
    EXPECT_EQ(f.rec.act_item, 1);
    EXPECT_EQ(sel.act_item, 1);
    EXPECT_EQ(sel.item_no[1], 0);
    EXPECT_EQ(sel.sel_item, 0);
    EXPECT_EQ(f.str(1, 1), " one ");
    // Enter opens the list (3 entries: the scrolling list); Esc there changes
    // nothing, a choice is centred in and returned.
    script_keys({KEY_ENTER, KEY_ESC, KEY_ENTER, KEY_DOWN, KEY_DOWN, KEY_ENTER});
    EXPECT_EQ(_edit2(&f.rec), KEY_ENTER);
    EXPECT_EQ(sel.item_no[1], 2);
    EXPECT_EQ(f.str(1, 1), "three");
    edit2_end(&f.rec);
}

TEST_F(FormTest, EnterAndRowMoves) {
    Form f;
    SelList marks({" COM1", " COM2"});
    f.row(GI_FOCUS, "Name", {"abc "});
    f.row(0, "----", {});
    GItem2& m = f.row(GI_MARK, "Port", {"COM "});
    marks.attach(m);
    f.row(GI_MENU_COLOR, "note", {"x"});
    edit2_init(&f.rec);
    // Enter in a text field of a form of several rows stays there.
    script_keys({KEY_ENTER, KEY_F2});
    EXPECT_EQ(_edit2(&f.rec), KEY_F2);
    EXPECT_EQ(f.rec.act_item, 0);
    // Down passes the display-only rows; Enter on the marking list opens it
    // in marking mode and returns Enter.
    script_keys({KEY_DOWN, KEY_ENTER, KEY_ENTER, KEY_ESC});
    EXPECT_EQ(_edit2(&f.rec), KEY_ENTER);
    EXPECT_EQ(f.rec.act_item, 2);
    EXPECT_EQ(marks.text[0], "*COM1");
    // Down from the last reachable row wraps to the first, Up back again.
    script_keys({KEY_DOWN, KEY_F3});
    EXPECT_EQ(_edit2(&f.rec), KEY_F3);
    EXPECT_EQ(f.rec.act_item, 0);
    script_keys({KEY_UP, KEY_F3});
    EXPECT_EQ(_edit2(&f.rec), KEY_F3);
    EXPECT_EQ(f.rec.act_item, 2);
    edit2_end(&f.rec);
}

// Up keeps the wanted string where the row above has one, else takes the
// nearest string before it that shows an entry; Down looks at the string
// index of the row being left.
TEST_F(FormTest, RowMovesKeepTheColumn) {
    Form f;
    f.row(GI_FOCUS, "A", {"a0", "a1", "a2"});
    f.row(GI_FOCUS, "B", {"b0", "b1", "b2"}, {0, GI_NO_ENTRY, GI_NO_ENTRY});
    f.row(GI_FOCUS, "C", {"c0", "c1", "c2"});
    f.row(GI_FOCUS, "D", {"d0"});
    edit2_init(&f.rec);
    f.rec.act_item = 2;
    f.rec.item[2].act_item = 2;
    script_keys({KEY_UP, KEY_F3});
    EXPECT_EQ(_edit2(&f.rec), KEY_F3);
    EXPECT_EQ(f.rec.act_item, 1);
    EXPECT_EQ(f.rec.item[1].act_item, 0);
    script_keys({KEY_UP, KEY_F3});  // the column is now 0
    EXPECT_EQ(_edit2(&f.rec), KEY_F3);
    EXPECT_EQ(f.rec.act_item, 0);
    EXPECT_EQ(f.rec.item[0].act_item, 0);
    // Down from string 2 of row A: row B has no entry at 2, its next one is 0.
    f.rec.item[0].act_item = 2;
    script_keys({KEY_DOWN, KEY_F3});
    EXPECT_EQ(_edit2(&f.rec), KEY_F3);
    EXPECT_EQ(f.rec.act_item, 1);
    EXPECT_EQ(f.rec.item[1].act_item, 0);
    // A one-string row takes the smaller of the column and its last string.
    f.rec.act_item = 2;
    f.rec.item[2].act_item = 2;
    script_keys({KEY_DOWN, KEY_F3});
    EXPECT_EQ(_edit2(&f.rec), KEY_F3);
    EXPECT_EQ(f.rec.act_item, 3);
    EXPECT_EQ(f.rec.item[3].act_item, 0);
    edit2_end(&f.rec);
}

TEST_F(FormTest, ExitAndTabBits) {
    Form f;
    f.row(GI_FOCUS | GI_EXIT | GI_TAB, "A", {"ab", "cd"});
    f.row(GI_FOCUS | GI_EXIT, "B", {"ef"});
    edit2_init(&f.rec);
    script_keys({KEY_TAB});  // Tab moves right and, with the exit bit, returns
    EXPECT_EQ(_edit2(&f.rec), KEY_TAB);
    EXPECT_EQ(f.rec.item[0].act_item, 1);
    script_keys({KEY_DOWN});
    EXPECT_EQ(_edit2(&f.rec), KEY_DOWN);
    EXPECT_EQ(f.rec.act_item, 1);
    script_keys({'z'});  // a typed key does not end the field
    script_keys({KEY_ENTER});
    EXPECT_EQ(_edit2(&f.rec), KEY_ENTER);
    EXPECT_EQ(f.str(1, 0), "zf");
    edit2_end(&f.rec);
}

TEST_F(FormTest, NoReachableRowReadsOneKey) {
    Form f;
    f.row(0, "only text", {"ab"});
    f.row(GI_FOCUS, "none", {"cd"}, {GI_NO_ENTRY});
    edit2_init(&f.rec);
    f.rec.act_item = 1;
    script_keys({KEY_DOWN});
    EXPECT_EQ(_edit2(&f.rec), KEY_DOWN);
    EXPECT_EQ(f.rec.act_item, 1);
    edit2_end(&f.rec);
}

TEST_F(FormTest, HelpKeyUnderTheThreeTypes) {
    GHelp help{nullptr, 3, {{"F1 : Help", KEY_F1}, {"F2 : Start", KEY_F2}, {"ESC: Back", KEY_ESC}}};
    Form f;
    f.rec.help = &help;
    f.row(GI_FOCUS, "Dir", {"abc"});
    edit2_init(&f.rec);
    // Type 0: the help window; a key chosen there is returned, Esc edits on.
    script_keys({KEY_F10, KEY_F2});
    EXPECT_EQ(edit2(&f.rec), KEY_F2);
    script_keys({KEY_F10, KEY_ESC, KEY_F5});
    EXPECT_EQ(edit2(&f.rec), KEY_F5);
    // _edit2 alone hands the help key back.
    script_keys({KEY_F10});
    EXPECT_EQ(_edit2(&f.rec), KEY_F10);
    edit2_end(&f.rec);

    // Type 1: a menu of the keys; Esc there, or the Esc entry, edit on.
    set_help_window_type(1);
    set_help_window_key(KEY_F1);
    edit2_init(&f.rec);
    GWIN* menu = next_slot();
    int16_t menu_w = 0;
    script_on_read([&] { menu_w = menu->flag ? menu->w : menu_w; });
    script_keys({KEY_F1, KEY_DOWN, KEY_ENTER});
    EXPECT_EQ(edit2(&f.rec), KEY_F2);
    EXPECT_EQ(menu_w, 10 + 2);  // one column of the 10-character key texts
    script_keys({KEY_F1, KEY_ESC, KEY_F1, KEY_END, KEY_UP, KEY_ENTER, KEY_F5});
    EXPECT_EQ(edit2(&f.rec), KEY_F5);
    help.total = 0;  // no keys: nothing to show
    script_keys({KEY_F1, KEY_F5});
    EXPECT_EQ(edit2(&f.rec), KEY_F5);
    edit2_end(&f.rec);
}

// The help opens three of the form's 17-pixel rows below its top, whatever
// the mode's own line pitch: 51 pixels on VGA (19) and on EGA (14) alike.
TEST_F(FormTest, HelpOpensThreeFormRowsDown) {
    struct Case {
        int16_t mode;
        int16_t form_y0;  // 5 text lines of the mode, under a 32-pixel title
        int16_t menu_y0;  // help type 1: the key menu
        int16_t text_y0;  // help type 0: the help window's text area
    } cases[] = {{GMODE_VGA, 127, 178, 210}, {GMODE_EGA, 102, 153, 185}};
    for (const Case& c : cases) {
        SCOPED_TRACE(adapter_name(c.mode));
        start(c.mode);
        colour_scheme();
        GHelp help{nullptr, 1, {{"F2 : Start", KEY_F2}}};
        Form f;
        f.rec.x = 10;
        f.rec.y = 5;
        f.rec.help = &help;
        f.row(GI_FOCUS, "Dir", {"abc"});
        for (int16_t type : {1, 0}) {
            set_help_window_type(type);
            edit2_init(&f.rec);
            ASSERT_NE(f.rec.wid, nullptr);
            EXPECT_EQ(f.rec.wid->y0, c.form_y0);
            GWIN* help_win = next_slot();
            int16_t opened_at = -1;
            script_on_read([&] {
                if (help_win->flag & GW_USED) opened_at = help_win->y0;
            });
            // Type 1 picks the key from the menu, type 0 from the window.
            script_keys({KEY_F10, type == 1 ? KEY_ENTER : KEY_F2});
            EXPECT_EQ(edit2(&f.rec), KEY_F2);
            EXPECT_EQ(opened_at, type == 1 ? c.menu_y0 : c.text_y0) << "help type " << type;
            script_on_read({});
            edit2_end(&f.rec);
        }
    }
}

// A field that only returns after a choice (0x0008) but has no list to choose
// from: Space makes no choice and so does not return, while Enter does.
TEST_F(FormTest, SpaceWithoutAListMakesNoChoice) {
    Form f;
    f.row(GI_FOCUS, "Name", {"abc "});
    GItem2& plain = f.row(GI_RETURN, "Port", {"COM1"});
    GItem2& no_list = f.row(GI_SELECT | GI_RETURN, "Baud", {"9600"}, {0});
    edit2_init(&f.rec);
    struct Case {
        int16_t row;
        const GItem2* item;
    } cases[] = {{1, &plain}, {2, &no_list}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.row);
        f.rec.act_item = c.row;
        script_keys({' ', KEY_F3});
        EXPECT_EQ(_edit2(&f.rec), KEY_F3);
        EXPECT_EQ(f.rec.act_item, c.row);
        EXPECT_EQ(c.item->item_no[0], 0);
        EXPECT_EQ(std::string(c.item->str[0]), c.row == 1 ? "COM1" : "9600");
    }
    // Enter in the row without a list goes back, as the bit says.
    f.rec.act_item = 1;
    script_keys({KEY_ENTER});
    EXPECT_EQ(_edit2(&f.rec), KEY_ENTER);
    EXPECT_EQ(f.rec.act_item, 1);
    edit2_end(&f.rec);
}

// Under help type 2 forms stack their help contexts.
TEST_F(FormTest, HelpContextsNest) {
    set_help_window_type(2);
    GHelp outer{nullptr, 0, {}}, inner{nullptr, 0, {}};
    Form a, b;
    a.rec.help = &outer;
    a.row(GI_FOCUS, "a", {"x"});
    b.rec.help = &inner;
    b.rec.y = 10;
    b.row(GI_FOCUS, "b", {"y"});
    edit2_init(&a.rec);
    edit2_init(&b.rec);
    EXPECT_EQ(help_wid_now, &inner);
    EXPECT_EQ(help_wid_old[1], &outer);
    edit2_end(&b.rec);
    EXPECT_EQ(help_wid_now, &outer);
    EXPECT_EQ(help_wid_old[1], nullptr);
    edit2_end(&a.rec);
    EXPECT_EQ(help_wid_now, nullptr);
    EXPECT_EQ(window_help_ptr, 0);
}

}  // namespace
