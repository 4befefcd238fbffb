/*
 * Tests the emulated real-mode machine: segment:offset memory with wrap at 1 MiB, far pointers and
 * interrupt vectors, routines reached through vectors, IRQs held while interrupts are disabled,
 * the BIOS data area each adapter sets up, and the speaker port. Each test begins with
 * machine_start so no state carries over from another test.
 */
#include <gtest/gtest.h>

#include "platform/cpu.h"
#include "platform/machine.h"
#include "platform/ports/ports.h"
#include "platform/memory.h"

namespace platform {
namespace {

TEST(RealMemory, SegmentOffsetAliasesAndWrapsAtOneMiB) {
    machine_start();
    // B800:0010, B801:0000 and B000:8010 all give linear address B8010h.
    pokeb(0xB800, 0x0010, 0x5A);
    EXPECT_EQ(peekb(0xB801, 0x0000), 0x5A);
    EXPECT_EQ(peekb(0xB000, 0x8010), 0x5A);
    // FFFF:0010 is linear 100000h, which wraps to 0.
    pokeb(0, 0, 0x11);
    EXPECT_EQ(peekb(0xFFFF, 0x0010), 0x11);
    // A word at the very end of memory takes its high byte from address 0.
    pokew(0xFFFF, 0x000F, 0xABCD);
    // The low byte goes to linear FFFFFh.
    EXPECT_EQ(peekb(0xF000, 0xFFFF), 0xCD);
    EXPECT_EQ(peekb(0, 0), 0xAB);
}

TEST(RealMemory, FarPointerIsStoredOffsetFirst) {
    machine_start();
    // Vector 8 sits at linear 8 × 4 = 20h. The second FarPtr member (5678h) is stored first, as
    // the offset.
    pokefar(0, 0x20, {0x1234, 0x5678});
    EXPECT_EQ(peekw(0, 0x20), 0x5678);
    EXPECT_EQ(peekw(0, 0x22), 0x1234);
    EXPECT_EQ(getvect(8), (FarPtr{0x1234, 0x5678}));
}

TEST(Interrupts, VectorLeadsToRoutineAndStrayCallsAreCounted) {
    machine_start();
    int runs = 0;
    // The routine is bound to far address 2000:0010 and runs when an interrupt goes through a
    // vector holding that address.
    routine_set({0x2000, 0x10}, [&](Regs& r) {
        ++runs;
        r.ax = 0x4242;
    });
    setvect(0x60, {0x2000, 0x10});
    Regs r;
    int86(0x60, r);
    EXPECT_EQ(runs, 1);
    EXPECT_EQ(r.ax, 0x4242);
    const uint32_t before = stray_calls();
    // No routine is bound at 3000:0000, so the call is counted as stray.
    setvect(0x61, {0x3000, 0x0});
    int86(0x61, r);
    EXPECT_EQ(stray_calls(), before + 1);
}

TEST(Interrupts, IrqWhileDisabledIsDeliveredOnceOnEnable) {
    machine_start();
    int runs = 0;
    routine_set({0x2000, 0}, [&](Regs&) {
        ++runs;
        EXPECT_FALSE(interrupts_enabled());
    });
    setvect(0x70, {0x2000, 0});
    disable();
    // Two raises while disabled are held as one pending IRQ.
    raise_irq(0x70);
    raise_irq(0x70);
    EXPECT_EQ(runs, 0);
    enable();
    EXPECT_EQ(runs, 1);
    EXPECT_TRUE(interrupts_enabled());
}

TEST(Machine, BiosDataAreaAtLoad) {
    machine_start(machine_with(Adapter::hercules));
    // Equipment bits 4-5 read 11b, the monochrome setting, with video mode 7. VGA gives 10b and
    // mode 3.
    EXPECT_EQ(peekb(bda::kSeg, bda::kEquipment) & 0x30, 0x30);
    EXPECT_EQ(peekb(bda::kSeg, bda::kVideoMode), 7);
    EXPECT_EQ(peekd(bda::kSeg, bda::kTickCount), 0u);
    EXPECT_EQ(peekw(bda::kSeg, bda::kWarmBoot), 0);
    machine_start(machine_with(Adapter::vga));
    EXPECT_EQ(peekb(bda::kSeg, bda::kEquipment) & 0x30, 0x20);
    EXPECT_EQ(peekb(bda::kSeg, bda::kVideoMode), 3);
}

TEST(Machine, SpeakerCountsRisingEdgesOfBit1) {
    machine_start();
    const uint8_t saved = port_in(0x61);
    // Clearing bit 1 first makes the first raise in the loop a rising edge.
    port_out(0x61, saved & 0xFC);
    for (int i = 0; i < 3; ++i) {
        port_out(0x61, saved & 0xFC);
        port_out(0x61, (saved & 0xFC) | 0x02);
    }
    // After the loop bit 1 is set, so restoring the saved value can add no rising edge.
    port_out(0x61, saved);
    EXPECT_EQ(speaker_edges(), 3u);
    EXPECT_EQ(speaker_port(), saved);
}

}  // namespace
}  // namespace platform
