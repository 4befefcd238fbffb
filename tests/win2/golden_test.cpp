// Reviewed pictures of the menus, the help window, the viewer and a form,
// taken while each waits for a key.
#include <string>
#include <vector>

#include "tests/support/golden.h"
#include "tests/win2/win2_fixture.h"

namespace {

// Each picture is drawn over the same background: the colour scheme, scroll bars in style 0 with
// fore 0 on back 7, and the whole screen filled with fill style 11 in colour 1 over 0.
class Win2Golden : public Win2Test {
protected:
    void SetUp() override {
        Win2Test::SetUp();
        colour_scheme();
        setscalecolor(0, 0, 7);
        setcolor(1);
        setbackgroundcolor(0);
        setfillstyle(11);
        fill_graph(0, 0, gx_max, gy_max);
    }
    // Compares the screen at the first key read with the golden picture.
    void shoot_at_first_key(const std::string& name) {
        // The probe runs at every key read, but only the first compares the screen; TearDown fails
        // if no key was ever read.
        script_on_read([this, name] {
            if (!shot) EXPECT_TRUE(test_support::screen_matches_golden(GOLDEN_DIR, name, GOLDEN_OUT_DIR));
            shot = true;
        });
    }
    void TearDown() override {
        EXPECT_TRUE(shot);
        Win2Test::TearDown();
    }
    bool shot = false;
};

TEST_F(Win2Golden, GridMenu) {
    std::vector<std::string> text = {"COM1", "COM2", "COM3", "COM4", "LPT1", "LPT2", "LPT3", "NUL ",
                                     "CON ", "AUX ", "PRN ", "CLK$", "A:  ", "B:  ", "C:  ", "D:  ",
                                     "E:  ", "F:  ", "G:  ", "H:  ", "I:  ", "J:  ", "K:  "};
    std::vector<char*> list;
    for (auto& s : text) list.push_back(s.data());
    shoot_at_first_key("grid_menu");
    script_keys({KEY_ENTER});
    // Enter is the only key, so the result is the entry chosen without a move, which is 9 here.
    EXPECT_EQ(item_select(12, 80, static_cast<int16_t>(list.size()), 9, list.data(), 0), 9);
}

TEST_F(Win2Golden, ScrollingList) {
    std::vector<std::string> text;
    // One-digit numbers get a trailing space, so every entry is seven characters long, from " IRQ
    // 3 " to " IRQ 14".
    for (int i = 0; i < 12; ++i) text.push_back(" IRQ " + std::to_string(3 + i) + (i + 3 < 10 ? " " : ""));
    std::vector<char*> list;
    for (auto& s : text) list.push_back(s.data());
    // Marks the fifth entry after its pointer was taken; the length is unchanged, so the pointer
    // still holds.
    text[4][0] = '*';
    shoot_at_first_key("scrolling_list");
    script_keys({KEY_ESC});
    // Esc leaves the list without a choice and gives -1.
    EXPECT_EQ(item_select2(30, 120, static_cast<int16_t>(list.size()), 5, 6, list.data(), KEY_F2), -1);
}

}  // namespace
