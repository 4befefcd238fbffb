/*
 * Tests the DOS critical-error hook and the warm restart. grab_int24 saves the INT 24h vector in
 * old_int24 and installs a handler that fails each hardware error at once, so DOS calls return an
 * error instead of asking the user. release_int24 puts the saved handler back. reset_system ends
 * the run as a warm restart, after the frontend's exit hooks have run.
 */
#include <unistd.h>

#include <filesystem>

#include "platform/cpu.h"
#include "platform/dos/dos.h"
#include "platform/run/machine_exit.h"
#include "tests/sys/sys_fixture.h"

namespace {

namespace fs = std::filesystem;

class CriticalErrorTest : public SysTest {
protected:
    // Drive A is a temporary folder mapped as write-protected, so each write on it raises a
    // critical error.
    void SetUp() override {
        SysTest::SetUp();
        dir_ = fs::temp_directory_path() / ("sys_int24_" + std::to_string(::getpid()));
        fs::create_directories(dir_);
        platform::DriveOptions wp;
        wp.write_protected = true;
        ASSERT_TRUE(platform::dos_map_drive('A', dir_.string(), nullptr, wp));
    }
    void TearDown() override {
        platform::dos_reset();
        fs::remove_all(dir_);
        SysTest::TearDown();
    }
    fs::path dir_;
};

TEST_F(CriticalErrorTest, HookFailsEveryHardwareErrorAtOnce) {
    // The handler before the hook would retry, as a user answering "Retry" does.
    int asked = 0;
    constexpr platform::FarPtr kRetrying{0x3000, 0x0024};
    // This stands for a user who keeps choosing Retry. `asked` counts how often DOS called it.
    platform::routine_set(kRetrying, [&](platform::Regs& r) {
        ++asked;
        r.set_al(platform::critical::kRetry);
    });
    platform::setvect(0x24, kRetrying);

    grab_int24();
    EXPECT_EQ(old_int24, kRetrying);
    ::testing::internal::CaptureStderr();
    // Under the hook the calls fail with kFailOnInt24. Nothing is printed, the earlier handler is
    // never asked, and no file is made.
    EXPECT_EQ(platform::dos_create("A:\\NEW.TXT"), -platform::doserr::kFailOnInt24);
    EXPECT_EQ(platform::dos_mkdir("A:\\SUB"), -platform::doserr::kFailOnInt24);
    EXPECT_EQ(::testing::internal::GetCapturedStderr(), "");
    EXPECT_EQ(asked, 0);
    EXPECT_FALSE(fs::exists(dir_ / "NEW.TXT"));

    platform::Regs r;
    r.ax = 0x1900;  // a write error on drive A, retry allowed
    r.di = platform::critical::kWriteProtect;
    // Calling INT 24h directly shows the handler's answer: AL = 3, Fail.
    platform::int86(0x24, r);
    EXPECT_EQ(r.al(), 3);

    release_int24();
    EXPECT_EQ(platform::getvect(0x24), kRetrying);
    // With the retrying handler back, DOS asks it more than once before the call still ends in the
    // same error.
    EXPECT_EQ(platform::dos_create("A:\\NEW.TXT"), -platform::doserr::kFailOnInt24);
    EXPECT_GT(asked, 1);
}

TEST_F(SysTest, ResetSystemEndsTheProgramAsAWarmRestart) {
    EXPECT_EXIT(reset_system(), ::testing::ExitedWithCode(platform::kExitRestart), "warm restart");
}

// The regex requires the hook's text to come before the restart message, so the exit hooks run
// first.
TEST_F(SysTest, ResetSystemRunsTheFrontendsExitHooks) {
    EXPECT_EXIT(
        {
            platform::at_machine_exit([] { std::fputs("window closed\n", stderr); });
            reset_system();
        },
        ::testing::ExitedWithCode(platform::kExitRestart), "window closed\n.*warm restart");
}

}  // namespace
