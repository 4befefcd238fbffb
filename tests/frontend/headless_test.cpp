#include <gtest/gtest.h>
#include <unistd.h>

#include <filesystem>
#include <string>
#include <vector>

#include "lib/sys/sys.h"
#include "platform/backends/backends.h"
#include "platform/cpu.h"
#include "platform/frontend/frontend.h"
#include "platform/frontend/headless.h"
#include "platform/input/keyboard.h"
#include "platform/run/machine_exit.h"
#include "platform/input/mouse_driver.h"
#include "platform/machine.h"
#include "platform/memory.h"
#include "platform/video/video.h"
#include "tests/support/program_reset.h"

int g_wait_calls = 0;
void wait_key() { ++g_wait_calls; }
int getkey() { return _getkey(); }

namespace {

namespace fs = std::filesystem;
using platform::ScriptAction;

std::vector<ScriptAction> parse(const std::string& text) {
    std::vector<ScriptAction> out;
    std::string err;
    EXPECT_TRUE(platform::parse_key_script(text, &out, &err)) << text << ": " << err;
    return out;
}

std::vector<uint8_t> bytes_of(const std::string& text) {
    std::vector<uint8_t> all;
    for (const ScriptAction& a : parse(text)) {
        EXPECT_EQ(a.kind, ScriptAction::Kind::key) << a.token;
        const auto b = platform::key_bytes(a.key);
        all.insert(all.end(), b.begin(), b.end());
    }
    return all;
}

TEST(KeyScript, KeysBecomeMakeAndBreakCodes) {
    const struct {
        const char* script;
        std::vector<uint8_t> bytes;
    } cases[] = {
        {"Enter", {0x1C, 0x9C}},
        {"esc", {0x01, 0x81}},
        {"F12", {0x58, 0xD8}},
        {"Up", {0xE0, 0x48, 0xE0, 0xC8}},
        {"Ctrl+End", {0x1D, 0xE0, 0x4F, 0xE0, 0xCF, 0x9D}},
        {"Ctrl+Alt+Del", {0x1D, 0x38, 0xE0, 0x53, 0xE0, 0xD3, 0xB8, 0x9D}},
        {"Ctrl+Alt+Shift+Del", {0x1D, 0x38, 0x2A, 0xE0, 0x53, 0xE0, 0xD3, 0xAA, 0xB8, 0x9D}},
        {"Alt+SysRq", {0x38, 0x54, 0xD4, 0xB8}},
        {"Ctrl+C", {0x1D, 0x2E, 0xAE, 0x9D}},
        {"c", {0x2E, 0xAE}},
        {"C", {0x2A, 0x2E, 0xAE, 0xAA}},
        {"+", {0x2A, 0x0D, 0x8D, 0xAA}},
        {"\"a B\"", {0x1E, 0x9E, 0x39, 0xB9, 0x2A, 0x30, 0xB0, 0xAA}},
        {"Tab\n  Space", {0x0F, 0x8F, 0x39, 0xB9}},
    };
    for (const auto& c : cases) EXPECT_EQ(bytes_of(c.script), c.bytes) << c.script;
}

TEST(KeyScript, OtherActionsAndTheNowPrefix) {
    const auto a = parse("shot:title now:Esc mouse:right mouse:-5,+40 now:\"ab\" now:shot:x");
    ASSERT_EQ(a.size(), 7u);
    EXPECT_EQ(a[0].kind, ScriptAction::Kind::shot);
    EXPECT_EQ(a[0].shot, "title");
    EXPECT_FALSE(a[0].now);
    EXPECT_TRUE(a[1].now);
    EXPECT_EQ(a[1].key.scan, 0x01);
    EXPECT_EQ(a[2].kind, ScriptAction::Kind::mouse_click);
    EXPECT_EQ(a[2].button, 1);
    EXPECT_EQ(a[3].kind, ScriptAction::Kind::mouse_move);
    EXPECT_EQ(a[3].dx, -5);
    EXPECT_EQ(a[3].dy, 40);
    EXPECT_TRUE(a[4].now && a[5].now);  // quoted text: every key of it
    EXPECT_TRUE(a[6].now);
    EXPECT_EQ(a[6].kind, ScriptAction::Kind::shot);
}

TEST(KeyScript, BadTokensAreNamedWithTheirLine) {
    const struct {
        const char* script;
        const char* message;
    } cases[] = {
        {"Enter\nCtrl+Foo", "line 2: unknown key or action 'Ctrl+Foo'"},
        {"F13", "'F13'"},
        {"Hyper+A", "'Hyper+A'"},
        {"mouse:up", "'mouse:up'"},
        {"mouse:1,", "'mouse:1,'"},
        {"shot:", "'shot:'"},
        {"Esc \"open", "line 1: quoted text without its closing quote"},
        {"\"tab\there\"", "'\"tab\there\"'"},
    };
    for (const auto& c : cases) {
        std::vector<ScriptAction> out;
        std::string err;
        EXPECT_FALSE(platform::parse_key_script(c.script, &out, &err)) << c.script;
        EXPECT_NE(err.find(c.message), std::string::npos) << c.script << " -> " << err;
    }
}

// A program on the headless frontend: the BIOS keyboard, the mouse and the
// keyboard services with their program-load state.
class HeadlessTest : public ::testing::Test {
protected:
    void SetUp() override {
        platform::machine_start();
        platform::keyboard_install();
        platform::mouse_driver_install(true);
        program_reset();
        mouse_reset();
        ckbdint_init();
        g_wait_calls = 0;
    }
    void run(const std::string& script, const std::string& shots = "") {
        frontend_ = std::make_unique<platform::HeadlessFrontend>(parse(script), shots);
        frontend_->install();
    }
    // A copy loop: file work between polls for Esc.
    int busy_polls(int n) {
        int seen = 0;
        for (int i = 0; i < n; ++i) {
            platform::activity_note();
            seen += _chkkey();
        }
        return seen;
    }
    std::unique_ptr<platform::HeadlessFrontend> frontend_;
};

TEST_F(HeadlessTest, KeysWaitUntilTheProgramWaits) {
    run("y");
    EXPECT_EQ(busy_polls(20), 0);
    platform::activity_note();  // the copy ends: files closed, a box drawn
    // The box throws away pending keys, draws its text, then waits for its answer.
    _clrkeybuffer();
    platform::activity_note();
    EXPECT_EQ(_getkey(), 'y');
    EXPECT_EQ(g_wait_calls, 20 + static_cast<int>(platform::kWaitingPolls));  // typed at the read's last quiet poll
}

TEST_F(HeadlessTest, DrawingBetweenPollsIsWork) {
    run("y");
    // A progress display: every poll follows a change of the EGA/VGA planes or the Hercules page.
    for (int i = 0; i < 10; ++i) {
        platform::vga_plane(i % 4)[100 + i] ^= 0x81;
        EXPECT_EQ(_chkkey(), 0);
        platform::real_ptr(0xB000, 0x7FFF)[0] ^= 0x01;
        EXPECT_EQ(_chkkey(), 0);
    }
    EXPECT_EQ(_getkey(), 'y');
}

TEST_F(HeadlessTest, NowKeysGoInWhileTheProgramIsBusy) {
    run("now:Esc y");
    EXPECT_EQ(busy_polls(3), 3);    // Esc is in the queue from the first poll on
    EXPECT_EQ(_getkey(), KEY_ESC);  // taken at once, before the program could draw its question
    platform::activity_note();
    _clrkeybuffer();
    EXPECT_EQ(_getkey(), 'y');
}

TEST_F(HeadlessTest, TypedAheadKeyIsLostToAClearWithNow) {
    run("now:y Enter");
    busy_polls(1);
    platform::activity_note();
    _clrkeybuffer();
    EXPECT_EQ(_getkey(), KEY_ENTER);
}

TEST_F(HeadlessTest, SystemKeysAndMouseActions) {
    run("Ctrl+Alt+Del mouse:right mouse:0,41 mouse:middle F1");
    EXPECT_EQ(_getkey(), KEY_ESC);  // the hook took Ctrl+Alt+Del; the right button is next
    EXPECT_EQ(ckbd_flag, CKBD_RESET);
    EXPECT_EQ(_getkey(), KEY_DOWN);
    EXPECT_EQ(_getkey(), KEY_F10);
    EXPECT_EQ(_getkey(), KEY_F1);
}

// What a window does for a non-US layout: the key's make code goes to vector 9
// as always, the BIOS stores the layout's word for it instead of the US one,
// and a character with no key of its own goes to the buffer in its turn.
TEST_F(HeadlessTest, LayoutWordsReplaceTheUsCharacterInOrder) {
    platform::disable();                               // held back, everything must still arrive in the order sent
    platform::keyboard_send_translated(0x10, 0x1061);  // the key at Q typing 'a'
    platform::keyboard_send(0x90);
    platform::keyboard_send_translated(0x1A, 0);  // a dead key: nothing yet
    platform::keyboard_send(0x9A);
    platform::keyboard_send_word(0x0082);              // the accented letter it made
    platform::keyboard_send_translated(0x03, 0x0382);  // a key of its own typing it
    platform::keyboard_send(0x83);
    platform::keyboard_send(0x10);  // no word: the US layout's
    platform::keyboard_send(0x90);
    EXPECT_EQ(platform::bios_keys_waiting(), 0);
    platform::enable();
    platform::keyboard_deliver();
    EXPECT_EQ(platform::bios_keys_waiting(), 4);
    EXPECT_EQ(_getch(), 'a');
    EXPECT_EQ(_getch(), 0x82);
    EXPECT_EQ(_getch(), 0x82);
    EXPECT_EQ(_getch(), 'q');
    // The program's own vector 9 hook sees the make code: Ctrl with the key
    // at C is its Ctrl+C, whatever the layout would have typed.
    platform::keyboard_send(0x1D);
    platform::keyboard_send_translated(0x2E, 0x2E63);
    platform::keyboard_send(0x9D);
    EXPECT_EQ(ckbd_flag, CKBD_CTRL_C);
    EXPECT_EQ(platform::bios_keys_waiting(), 0);
}

TEST_F(HeadlessTest, ShotsWriteTheScreenWhenTheProgramWaits) {
    const fs::path dir = fs::temp_directory_path() / ("headless_shots_" + std::to_string(::getpid()));
    fs::create_directories(dir);
    run("shot:first Enter now:shot:second.png", dir.string());
    EXPECT_EQ(_getkey(), KEY_ENTER);
    EXPECT_TRUE(fs::exists(dir / "first.png"));
    EXPECT_FALSE(fs::exists(dir / "second.png"));
    _chkkey();
    platform::Image img;
    EXPECT_TRUE(platform::png_read((dir / "second.png").string(), &img));
    EXPECT_EQ(img.width, platform::display_render().width);
    fs::remove_all(dir);
}

TEST_F(HeadlessTest, UsedUpScriptEndsTheRunWhenTheProgramWaits) {
    run("a");
    EXPECT_EQ(_getkey(), 'a');
    EXPECT_EQ(busy_polls(50), 0);  // busy: the run goes on
    EXPECT_EXIT(_getkey(), ::testing::ExitedWithCode(platform::kExitScriptUsedUp), "key script is used up");
    EXPECT_EXIT(_getch(), ::testing::ExitedWithCode(platform::kExitScriptUsedUp), "key script is used up");
}

// A screenshot asked for that cannot be written at the end is a failed run,
// not a quiet one.
TEST(FrontendEnd, AFinalScreenshotThatCannotBeWrittenIsAFailure) {
    const fs::path dir = fs::temp_directory_path() / ("frontend_end_" + std::to_string(::getpid()));
    fs::create_directories(dir);
    platform::HostOptions opts;
    opts.headless = true;
    opts.screenshot = (dir / "end.png").string();
    platform::HostMachine machine;
    machine.screen = opts;
    machine.frontends = &platform::frontend_factory();
    std::string err;
    auto run = platform::host_machine_start(machine, &err);
    ASSERT_TRUE(run) << err;
    ASSERT_TRUE(run->frontend_start("test", &err)) << err;
    EXPECT_TRUE(run->frontend_end());
    EXPECT_TRUE(fs::exists(dir / "end.png"));

    run = platform::host_machine_start(machine, &err);
    ASSERT_TRUE(run) << err;
    ASSERT_TRUE(run->frontend_start("test", &err)) << err;
    fs::remove_all(dir);  // the folder went away during the run
    EXPECT_FALSE(run->frontend_end());
}

}  // namespace
