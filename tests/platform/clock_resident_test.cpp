/*
 * Tests for the virtual clock and the resident video service. clock_advance_us and clock_poll move
 * virtual time, and each timer tick goes through vector 8 into the BIOS tick count, with an EOI
 * counted for each. A handler set with routine_set and setvect can take the ticks in place of the
 * BIOS. The resident tests build a machine from a ResidentConfig and check what its int 10h
 * services answer. Every test calls machine_start before anything else.
 */
#include <gtest/gtest.h>

#include <array>

#include "platform/clock.h"
#include "platform/cpu.h"
#include "platform/machine.h"
#include "platform/resident.h"

namespace platform {
namespace {

TEST(Clock, VirtualSecondIsEighteenTicksWithEoi) {
    machine_start();
    // One second at 18.2065 Hz is 18.2 ticks; only whole ticks arrive, so 18, each with its own
    // EOI.
    clock_advance_us(1'000'000);
    EXPECT_EQ(bios_ticks(), 18u);
    EXPECT_EQ(pic_eoi_count(), 18u);
    // Ten seconds in all: 182.065 ticks, so the count reaches 182.
    clock_advance_us(9'000'000);
    EXPECT_EQ(bios_ticks(), 182u);  // 10 s at 18.2065 Hz
}

TEST(Clock, PollMovesVirtualTime) {
    machine_start();
    int polls = 0;
    // Five ticks are about 274.6 ms of virtual time, so the bounds on the poll count fit roughly
    // one millisecond per poll.
    while (bios_ticks() < 5) {
        clock_poll();
        ++polls;
    }
    EXPECT_GE(polls, 270);
    EXPECT_LE(polls, 280);
}

TEST(Clock, MidnightRollover) {
    machine_start();
    // One short of 1800B0h, the BIOS count of ticks in a day; the next tick (60 ms is more than
    // one 54.9 ms period) wraps the count to 0 and sets the midnight flag.
    poked(bda::kSeg, bda::kTickCount, 0x1800AF);
    clock_advance_us(60'000);
    EXPECT_EQ(bios_ticks(), 0u);
    EXPECT_EQ(peekb(bda::kSeg, bda::kMidnight), 1);
}

TEST(Clock, ReplacedVectorGetsTheTicksInstead) {
    machine_start();
    int mine = 0;
    // A host routine at 1000:0000 counts the ticks that reach it.
    routine_set({0x1000, 0}, [&](Regs&) { ++mine; });
    const FarPtr old = getvect(8);
    setvect(8, {0x1000, 0});
    // 200 ms holds three whole ticks; the replacement does not chain to the BIOS, so its count
    // stays 0.
    clock_advance_us(200'000);
    EXPECT_EQ(mine, 3);
    EXPECT_EQ(bios_ticks(), 0u);
    setvect(8, old);
    // With interrupts disabled, 200 ms passes without the BIOS handler running.
    disable();
    clock_advance_us(200'000);
    EXPECT_EQ(bios_ticks(), 0u);
    enable();
    EXPECT_EQ(bios_ticks(), 1u);  // one pending request, delivered once
}

TEST(Resident, AbsentByDefault) {
    machine_start();
    Regs r;
    // 9100h asks for the resident service; with none, ax comes back unchanged.
    r.ax = 0x9100;
    int86(0x10, r);
    EXPECT_EQ(r.ax, 0x9100);
    EXPECT_FALSE(resident_present());
}

TEST(Resident, ServicesAndPublishedTimer) {
    ResidentConfig rc;
    rc.version = 0x2008;
    rc.segment = 0x8800;
    rc.width = 640;
    rc.height = 400;
    rc.char_h = 20;
    rc.color_max = 15;
    // A VGA machine with the resident service built from this configuration.
    machine_start(machine_with(Adapter::vga, rc));
    Regs r;
    r.ax = 0x9100;
    int86(0x10, r);
    // 9100h answers with the version in ax and the resident segment in bx.
    EXPECT_EQ(r.ax, 0x2008);
    EXPECT_EQ(r.bx, 0x8800);

    std::array<uint8_t, resident_param::kSize> block{};
    r = {};
    r.ax = 0x8D01;
    // 8D01h fills the block at far_buf; the words read little-endian at offsets 0, 10 and 14 hold
    // width, height and character height, and byte 29 the highest colour.
    r.far_buf = block.data();
    int86(0x10, r);
    EXPECT_EQ(block[0] | block[1] << 8, 640);
    EXPECT_EQ(block[10] | block[11] << 8, 400);
    EXPECT_EQ(block[14] | block[15] << 8, 20);
    EXPECT_EQ(block[29], 15);

    r = {};
    r.ax = 0x804E;
    int86(0x10, r);
    EXPECT_EQ(resident_804e_calls(), 1u);
    // Other services reach the BIOS underneath.
    EXPECT_EQ(video_bios_get_mode(), 0x12);
    // Version 2, type 8: its screen starts at E980h of each plane.
    EXPECT_EQ(vga_crtc(crtc::kStartHigh), 0xE9);
    EXPECT_EQ(vga_crtc(crtc::kStartLow), 0x80);

    // The resident publishes its timer entry as a far pointer at offset 60h of its segment.
    const FarPtr timer = peekfar(0x8800, 0x60);
    EXPECT_EQ(timer, resident_timer_entry());
    setvect(8, timer);
    clock_advance_us(1'000'000);
    EXPECT_EQ(resident_timer_calls(), 18u);
    EXPECT_EQ(bios_ticks(), 18u);  // it chains to the BIOS
}

TEST(Resident, MonochromeScreenIsHerculesPage1) {
    ResidentConfig rc;
    rc.color_max = 1;
    rc.height = 408;
    // A monochrome configuration on a Hercules adapter; 8Ah in the mode control sets graphics,
    // display on and page 1, and 408 lines at four scan lines per character row give 102 rows,
    // which is 66h.
    machine_start(machine_with(Adapter::hercules, rc));
    EXPECT_EQ(herc_mode_control(), 0x8A);
    EXPECT_EQ(herc_crtc(6), 0x66);
}

}  // namespace
}  // namespace platform
