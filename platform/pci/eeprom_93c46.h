// A 93C46 serial EEPROM (64 x 16 bits) behind one byte-wide control port of a
// board: bit 0 SK, bit 1 CS, bit 2 DI are written, bit 3 reads DO.
#pragma once

#include <array>
#include <cstdint>

#include "platform/ports/ports.h"

namespace platform {

class Eeprom93C46 : public PortDevice {
public:
    static constexpr int kWords = 64;
    // Polls of DO that read busy after a write before the chip is ready.
    static constexpr int kBusyPolls = 3;

    explicit Eeprom93C46(const std::array<uint16_t, kWords>& words) : mem_(words) {}

    // A chip that does not answer: DO stays at do_level whatever is sent.
    void set_unresponsive(int do_level) {
        responds_ = false;
        dead_do_ = do_level ? 1 : 0;
    }

    const std::array<uint16_t, kWords>& words() const { return mem_; }
    bool write_enabled() const { return write_enabled_; }
    // Writes to the port of bytes with any of bits 4-7 set (command bytes).
    int command_bytes() const { return command_bytes_; }
    uint8_t last_command() const { return last_command_; }

    uint8_t in(uint16_t port) override;
    void out(uint16_t port, uint8_t value) override;

private:
    enum class State {
        Idle,           // waiting for a start bit
        Opcode,         // collecting opcode and address
        Reading,        // shifting a word out on DO
        WriteData,      // collecting the 16 data bits of WRITE
        WriteComplete,  // all bits in: the word is programmed when CS falls
        Done,           // instruction finished; clocks ignored until CS falls
        Status,         // CS high after a write: DO shows busy, then ready
    };

    void rising_edge(int di);
    void decode_instruction();

    std::array<uint16_t, kWords> mem_;
    bool responds_ = true;
    int dead_do_ = 1;

    uint8_t lines_ = 0;  // last value written to bits 0-2
    int do_ = 1;
    bool write_enabled_ = false;  // erase/write disabled at power-up
    State state_ = State::Idle;
    uint16_t shift_ = 0;  // bits received since the start bit
    int bits_ = 0;
    int address_ = 0;
    uint16_t out_word_ = 0;
    int out_bits_ = 0;
    bool programming_ = false;  // a write was started and not yet reported ready
    int busy_polls_ = 0;
    int command_bytes_ = 0;
    uint8_t last_command_ = 0;
};

}  // namespace platform
