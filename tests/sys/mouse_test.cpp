/*
 * Tests the mouse services on the virtual PC's mouse driver. mouse_reset looks for the driver and
 * sets mouse_present, mouse_buttons and the sums. mouse_move adds the driver's gathered motion to
 * mouse_sum_x and mouse_sum_y and turns it into at most one step per call. mouse_pressed reports
 * and uses up the presses of one button. A keyboard poll turns clicks and steps into key codes in
 * the program's queue.
 */
#include <utility>
#include <vector>

#include "tests/sys/sys_fixture.h"

namespace {

struct MoveCase {
    const char* what;
    // Each pair is added to the driver's count before one call of mouse_move.
    std::vector<std::pair<int, int>> reads;  // (dx, dy) the driver has gathered before each mouse_move
    // Expected results: 0 for none, 1 down, 2 up, 3 right, 4 left.
    std::vector<int> steps;
};

// A step needs |dy| > 40 or |dx| > 24, and the vertical axis is tested first. Only the stepped
// axis is cleared. For example, (24, 40) gives nothing; adding (-48, -80) gives (-24, -40), still
// nothing; (0, -1) makes dy -41, an up step; (-1, 0) then makes dx -25, a left step.
const MoveCase kMoveCases[] = {
    {"100 down: one step, the rest is lost", {{0, 100}, {0, 0}}, {1, 0}},
    {"30 down twice: a step on the second", {{0, 30}, {0, 30}}, {0, 1}},
    {"50 down and 50 right: down first, right stays gathered", {{50, 50}, {0, 0}, {0, 0}}, {1, 3, 0}},
    {"thresholds are exclusive", {{24, 40}, {-48, -80}, {0, -1}, {-1, 0}}, {0, 0, 2, 4}},
    {"41 up", {{0, -41}}, {2}},
    {"25 left", {{-25, 0}}, {4}},
    {"back and forth cancels", {{0, 35}, {0, -35}, {0, 6}}, {0, 0, 0}},
};

class MouseMoveTest : public SysTest, public ::testing::WithParamInterface<MoveCase> {};

TEST_P(MouseMoveTest, Steps) {
    mouse_reset();
    std::vector<int> steps;
    for (auto [dx, dy] : GetParam().reads) {
        platform::mouse_host_move(dx, dy);
        steps.push_back(mouse_move());
    }
    EXPECT_EQ(steps, GetParam().steps);
}

INSTANTIATE_TEST_SUITE_P(Table, MouseMoveTest, ::testing::ValuesIn(kMoveCases),
                         [](const auto& info) { return "case" + std::to_string(info.index); });

TEST_F(SysTest, MouseResetFindsTheDriverAndHidesThePointer) {
    // Before mouse_reset, mouse_present is 0, so nothing is asked of the driver at all.
    EXPECT_EQ(mouse_pressed(0), 0);  // nothing reported before the reset
    platform::mouse_host_move(0, 100);
    EXPECT_EQ(mouse_move(), 0);
    EXPECT_EQ(platform::mouse_driver_calls(), 0u);

    mouse_sum_x = 7;
    mouse_reset();
    EXPECT_EQ(mouse_present, 0xFF);
    EXPECT_EQ(mouse_buttons, 3);
    EXPECT_EQ(mouse_sum_x, 0);
    // The pointer level is below the driver's own reset value, showing that mouse_reset hid it
    // once more.
    EXPECT_LT(platform::mouse_pointer_level(), -1);  // hidden once more than after the driver's own reset
    EXPECT_EQ(mouse_move(), 0);                      // the driver's reset dropped what was gathered before
}

TEST_F(SysTest, WithoutADriverTheMouseIsAbsent) {
    platform::mouse_driver_install(false);
    mouse_reset();
    // Without a driver the mouse stays absent: neither presses, motion nor polls produce anything.
    EXPECT_EQ(mouse_present, 0);
    platform::mouse_host_button(1, true);
    platform::mouse_host_move(0, 100);
    EXPECT_EQ(mouse_pressed(1), 0);
    EXPECT_EQ(mouse_move(), 0);
    EXPECT_EQ(_chkkey(), 0);
}

TEST_F(SysTest, PressesAreCountedPerButtonAndConsumedByTheQuery) {
    mouse_reset();
    for (int i = 0; i < 3; ++i) {
        platform::mouse_host_button(0, true);
        platform::mouse_host_button(0, false);
    }
    platform::mouse_host_button(2, true);
    // A second press without a release is not counted as a new press.
    platform::mouse_host_button(2, true);  // still held: one press
    EXPECT_EQ(mouse_pressed(1), 0);
    EXPECT_EQ(mouse_pressed(0), 3);
    // The query uses up the count, so asking again gives 0.
    EXPECT_EQ(mouse_pressed(0), 0);
    EXPECT_EQ(mouse_pressed(2), 1);
}

TEST_F(SysTest, MouseBecomesKeysInPriorityOrder) {
    mouse_reset();
    auto click = [](int b) {
        platform::mouse_host_button(b, true);
        platform::mouse_host_button(b, false);
    };
    click(2);
    click(0);
    click(1);
    // One code per poll: right, then left, then middle; the others wait.
    EXPECT_EQ(_chkkey(), 1);
    EXPECT_EQ(kbd_head, 1);
    EXPECT_EQ(_getkey(), KEY_ESC);
    EXPECT_EQ(_getkey(), KEY_ENTER);
    EXPECT_EQ(_getkey(), KEY_F10);
    EXPECT_EQ(_chkkey(), 0);

    // A waiting key comes before a click.
    click(1);
    type("x");
    // A key already waiting in the BIOS buffer is taken before the pending click.
    EXPECT_EQ(_getkey(), 'x');
    EXPECT_EQ(_getkey(), KEY_ESC);

    const std::pair<std::pair<int, int>, int> moves[] = {
        {{0, 41}, KEY_DOWN}, {{0, -41}, KEY_UP}, {{25, 0}, KEY_RIGHT}, {{-25, 0}, KEY_LEFT}};
    for (auto [move, code] : moves) {
        platform::mouse_host_move(move.first, move.second);
        EXPECT_EQ(_getkey(), code);
    }
}

TEST_F(SysTest, MovementReplacesAKeyOfTheSamePoll) {
    mouse_reset();
    type("x");
    platform::mouse_host_move(0, 100);
    // When a step and a key arrive in the same poll, the step's code is queued and the key is
    // dropped.
    EXPECT_EQ(_getkey(), KEY_DOWN);
    EXPECT_EQ(_chkkey(), 0);  // the key is gone
}

}  // namespace
