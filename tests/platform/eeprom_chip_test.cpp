// The simulated 93C46, driven wire by wire.
#include <gtest/gtest.h>

#include "platform/pci/eeprom_93c46.h"

namespace {

using platform::Eeprom93C46;

// Drives the chip through port 0 bit by bit. Each bit() holds bit 1 set, takes bit 0 low then
// high, and puts the data bit on bit 2, while dout() reads bit 3. Commands go most significant bit
// first, and end() drops every line to close one.
struct Wires {
    Eeprom93C46& chip;
    void lines(uint8_t v) { chip.out(0, v); }
    int dout() { return chip.in(0) >> 3 & 1; }
    void bit(int b) {
        lines(static_cast<uint8_t>(0x02 | b << 2));
        lines(static_cast<uint8_t>(0x03 | b << 2));
    }
    void send(unsigned value, int count) {
        for (int i = count - 1; i >= 0; --i) bit(value >> i & 1);
    }
    void end() { lines(0x00); }
    void write(int address, uint16_t word) {
        // Nine bits: 1, 0, 1, then the six-bit address. Address 3 gives 0x143 = 101000011, and the
        // sixteen data bits follow before end().
        send(0x140u + address, 9);
        send(word, 16);
        end();
    }
};

std::array<uint16_t, 64> filled(uint16_t w) {
    std::array<uint16_t, 64> a;
    a.fill(w);
    return a;
}

TEST(Eeprom93C46, ReadShiftsOutDummyZeroThenWordMostSignificantFirst) {
    auto words = filled(0);
    words[5] = 0xA5C3;
    Eeprom93C46 chip(words);
    Wires w{chip};
    // Read command: 1, 1, 0 with address 5. The chip answers with one zero bit before the word.
    w.send(0x180 + 5, 9);
    EXPECT_EQ(w.dout(), 0);
    unsigned word = 0;
    for (int i = 0; i < 16; ++i) {
        w.lines(0x02);
        w.lines(0x03);
        word = word << 1 | w.dout();
    }
    EXPECT_EQ(word, 0xA5C3u);
}

TEST(Eeprom93C46, WritesNeedEwenAndStopAfterEwds) {
    Eeprom93C46 chip(filled(0x1111));
    Wires w{chip};
    w.write(3, 0xABCD);  // disabled at power-up
    EXPECT_EQ(chip.words()[3], 0x1111);
    // 1, 0, 0 followed by six ones enables writes. 0x100 below, with all six address bits zero,
    // disables them again.
    w.send(0x13F, 9);
    w.end();
    EXPECT_TRUE(chip.write_enabled());
    w.write(3, 0xABCD);
    EXPECT_EQ(chip.words()[3], 0xABCD);
    w.send(0x100, 9);
    w.end();
    w.write(4, 0xABCD);
    EXPECT_EQ(chip.words()[4], 0x1111);
}

TEST(Eeprom93C46, ShowsBusyAfterAWriteThenReady) {
    Eeprom93C46 chip(filled(0));
    Wires w{chip};
    w.send(0x13F, 9);
    w.end();
    w.write(0, 0x7A10);
    // Bit 1 raised with no clock. Each dout() from here reads the chip once, showing 0 for
    // kBusyPolls reads and 1 from then on.
    w.lines(0x02);
    for (int i = 0; i < Eeprom93C46::kBusyPolls; ++i) EXPECT_EQ(w.dout(), 0) << "poll " << i;
    EXPECT_EQ(w.dout(), 1);
    EXPECT_EQ(w.dout(), 1);
}

TEST(Eeprom93C46, SilentChipHoldsDoAndIgnoresWrites) {
    for (int level : {0, 1}) {
        Eeprom93C46 chip(filled(0x2222));
        // The level is what DO shows from then on, and even an enabled write leaves the word as it
        // was.
        chip.set_unresponsive(level);
        Wires w{chip};
        w.send(0x13F, 9);
        w.end();
        w.write(1, 0);
        w.send(0x180 + 1, 9);
        EXPECT_EQ(w.dout(), level);
        EXPECT_EQ(chip.words()[1], 0x2222);
    }
}

}  // namespace
