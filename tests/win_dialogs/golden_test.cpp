// Reviewed pictures of the menus, the help window, the viewer and a form,
// taken while each waits for a key.
#include <string>
#include <vector>

#include "tests/support/golden.h"
#include "tests/win_dialogs/dialogs_fixture.h"

namespace {

class DialogGolden : public DialogTest {
protected:
    // Every picture starts from the same backdrop: the colour scheme, the cursor and the scale
    // colours are set, and then the whole screen is filled with one fixed colour and fill style.
    void SetUp() override {
        DialogTest::SetUp();
        colour_scheme();
        gcsr_init();
        setscalecolor(0, 0, 7);
        setcolor(1);
        setbackgroundcolor(0);
        setfillstyle(11);
        fill_graph(0, 0, gx_max, gy_max);
    }
    // Compares the screen at the first key read with the golden picture.
    void shoot_at_first_key(const std::string& name) {
        // The probe runs at every key read, before the key is taken. The shot flag lets only the
        // first read compare, so the picture shows the dialog as first drawn. name is captured by
        // value because the probe outlives this call.
        script_on_read([this, name] {
            if (!shot) {
                EXPECT_TRUE(test_support::screen_matches_golden(GOLDEN_DIR, name, GOLDEN_OUT_DIR));
            }
            shot = true;
        });
    }
    // Fails any test whose dialog never read a key, and so never compared a picture.
    void TearDown() override {
        EXPECT_TRUE(shot);
        DialogTest::TearDown();
    }
    bool shot = false;
};

// Per the item_grid table, 23 entries make 3 columns of 8, leaving one empty cell. Enter keeps
// entry 9. The last argument 0 turns marking off.
TEST_F(DialogGolden, GridMenu) {
    std::vector<std::string> text = {
        "COM1", "COM2", "COM3", "COM4", "LPT1", "LPT2", "LPT3", "NUL ", "CON ", "AUX ", "PRN ", "CLK$",
        "A:  ", "B:  ", "C:  ", "D:  ", "E:  ", "F:  ", "G:  ", "H:  ", "I:  ", "J:  ", "K:  "};
    std::vector<char*> list;
    // The pointers refer to the strings' own buffers, which the menu can mark in place. text must
    // not grow or go away before item_select returns.
    for (auto& s : text) list.push_back(s.data());
    shoot_at_first_key("grid_menu");
    script_keys({KEY_ENTER});
    EXPECT_EQ(item_select(12, 80, static_cast<int16_t>(list.size()), 9, list.data(), 0), 9);
}

TEST_F(DialogGolden, ScrollingList) {
    std::vector<std::string> text;
    // One-digit numbers get a trailing space so all texts are equally long: i=0 gives " IRQ 3 "
    // and i=7 gives " IRQ 10", 7 characters each. This matters because item_select2 cuts later
    // texts to the first one's length.
    for (int i = 0; i < 12; ++i) text.push_back(" IRQ " + std::to_string(3 + i) + (i + 3 < 10 ? " " : ""));
    std::vector<char*> list;
    for (auto& s : text) list.push_back(s.data());
    // Writes through the same buffer that list[4] points at, so " IRQ 7 " shows as the marked
    // "*IRQ 7 ".
    text[4][0] = '*';
    shoot_at_first_key("scrolling_list");
    script_keys({KEY_ESC});
    EXPECT_EQ(item_select2(30, 120, static_cast<int16_t>(list.size()), 5, 6, list.data(), KEY_F2), -1);
}

TEST_F(DialogGolden, HelpWindow) {
    char text[] = "Choose a key, or press it:\nthe form goes on with it.";
    // The picture is taken at the first read, before the two Down keys move the highlight. After
    // them, Enter returns the key of the "F2 : Start" line.
    GHelp help{text, 3, {{"F1   : Board list", KEY_F1}, {"F2   : Start", KEY_F2}, {"F3   : Settings", KEY_F3}}};
    shoot_at_first_key("help_window");
    script_keys({KEY_DOWN, KEY_DOWN});
    script_keys({KEY_ENTER});
    EXPECT_EQ(sele_help(20, 60, &help), KEY_F2);
}

TEST_F(DialogGolden, ViewerWithBothBars) {
    std::string text;
    for (int i = 0; i < 40; ++i) {
        // The line widths vary through i % 7 * 6 '=' characters, for example 36 at i = 6, and each
        // line holds a tab, so the viewer needs both scroll bars.
        std::string l = "Line " + std::to_string(i) + ":\tboard memory window " + std::string(i % 7 * 6, '=') + "|";
        text += l + "\n";
    }
    std::vector<uint16_t> lines;
    // Collects line start offsets: index 0 plus every index right after a newline.
    for (size_t i = 0; i < text.size(); ++i)
        if (i == 0 || text[i - 1] == '\n') lines.push_back(static_cast<uint16_t>(i));
    lines.pop_back();
    GViewfile v{6,  4,  50, 14, "DOSINST.HLP", 74, reinterpret_cast<uint8_t*>(text.data()), lines.data(), 0,
                40, 40, 0,  0,  nullptr};
    viewfile_init(&v);
    // Down a few lines and right a few columns, then the picture.
    script_keys({KEY_PGDN, KEY_DOWN, KEY_DOWN, KEY_RIGHT, KEY_RIGHT, KEY_RIGHT});
    // Reads 1 to 6 take the six moves. The probe runs before its key is taken, so the 7th read
    // shows the view after all of them, while Esc waits.
    int reads = 0;
    script_on_read([&] {
        if (++reads == 7) {
            EXPECT_TRUE(test_support::screen_matches_golden(GOLDEN_DIR, "viewer", GOLDEN_OUT_DIR));
            shot = true;
        }
    });
    script_keys({KEY_ESC});
    EXPECT_EQ(viewfile(&v), KEY_ESC);
    EXPECT_EQ(v.wid_y, 16);
    EXPECT_EQ(v.wid_x, 3);
    viewfile_end(&v);
}

}  // namespace

namespace {

// Three rows: a text field being edited, a selection field showing no entry,
// and a highlight field.
TEST_F(DialogGolden, Form) {
    // A writable buffer padded with spaces, because edit2 edits the text in place.
    char dir[] = "C:\\NORV                     ";
    char port[] = "       ";
    char mem[] = "Above 1MB";
    char* ports[] = {const_cast<char*>("COM1"), const_cast<char*>("COM2"), const_cast<char*>("COM3")};
    GHelp help{nullptr, 0, {}};
    GEdit2 form{};
    form.x = 8;
    form.y = 6;
    form.total = 3;
    form.title = "Install";
    form.help = &help;
    form.item[0] = GItem2{GI_FOCUS, "Target directory     ", 1, 0, {dir}, {0}, {}, 0, 0, 0, nullptr};
    form.item[1] = GItem2{GI_SELECT, "Port                 ", 1, 0, {port}, {GI_NO_ENTRY}, {}, 0, 3, 0, ports};
    form.item[2] = GItem2{GI_RETURN, "Memory window        ", 1, 0, {mem}, {0}, {}, 0, 0, 0, nullptr};
    edit2_init(&form);
    // Set after edit2_init so that the first edit2 call opens on the highlight field.
    form.act_item = 2;
    shoot_at_first_key("form_highlight");
    script_keys({KEY_F2});
    EXPECT_EQ(edit2(&form), KEY_F2);
    // Re-armed so that TearDown also demands the second picture.
    shot = false;
    form.act_item = 0;
    // This probe replaces the first one. With one key left, End and Ins have been taken and F2 is
    // being read, so the picture shows the text field after those keys.
    script_on_read([this] {
        if (script_left() == 1) {
            EXPECT_TRUE(test_support::screen_matches_golden(GOLDEN_DIR, "form_editing", GOLDEN_OUT_DIR));
            shot = true;
        }
    });
    script_keys({KEY_END, KEY_INS, KEY_F2});
    EXPECT_EQ(edit2(&form), KEY_F2);
    edit2_end(&form);
}

}  // namespace

namespace {

// The monochrome look on the Hercules card: a form and, over it, the help
// window that its help key opens, with the second line highlighted.
class DialogMonoGolden : public DialogTest {
protected:
    void SetUp() override {
        DialogTest::SetUp();
        start(GMODE_MONO);
        platform::keyboard_install();
        mono_scheme();
        gcsr_init();
        setscalecolor(2, 0, 15);
    }
};

TEST_F(DialogMonoGolden, FormAndHelpWindow) {
    char dir[] = "C:\\NORV                     ";
    char port[] = "       ";
    char* ports[] = {const_cast<char*>("COM1"), const_cast<char*>("COM2"), const_cast<char*>("COM3")};
    char text[] = "Keys of this form:";
    GHelp help{text, 2, {{"F1   : Board list", KEY_F1}, {"F2   : Start", KEY_F2}}};
    GEdit2 form{};
    form.x = 8;
    form.y = 4;
    form.total = 2;
    form.title = "Install";
    form.help = &help;
    form.item[0] = GItem2{GI_FOCUS, "Target directory     ", 1, 0, {dir}, {0}, {}, 0, 0, 0, nullptr};
    form.item[1] = GItem2{GI_SELECT, "Port                 ", 1, 0, {port}, {1}, {}, 0, 3, 0, ports};
    edit2_init(&form);
    // A local flag: this fixture derives from DialogTest, which has no shot check in TearDown, so
    // the check is made below.
    bool shot = false;
    script_on_read([&] {
        if (script_left() == 1) {
            EXPECT_TRUE(test_support::screen_matches_golden(GOLDEN_DIR, "form_help_mono", GOLDEN_OUT_DIR));
            shot = true;
        }
    });
    // The picture is taken at the Enter read, with the help window open and moved down once. edit2
    // then returns KEY_F1.
    script_keys({KEY_F10, KEY_DOWN, KEY_ENTER});
    EXPECT_EQ(edit2(&form), KEY_F1);
    EXPECT_TRUE(shot);
    edit2_end(&form);
}

}  // namespace
