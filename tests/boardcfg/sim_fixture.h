// Simulated machines for the board utility's tests, and a decoder that turns
// recorded port traffic back into EEPROM instructions.
#pragma once

#include <gtest/gtest.h>

#include <functional>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "boardcfg/boardcfg.h"
#include "boardcfg/eeprom.h"
#include "platform/pci/sim_pci.h"
#include "platform/ports/ports.h"

namespace test {

// A board with a distinct I/O base and a recognisable EEPROM image: word a is
// seed << 8 | a, word 0 the device id, word 9 the setting.
inline platform::SimBoardSpec board(unsigned bus, unsigned device, uint16_t device_id, uint16_t word9, uint16_t io_base,
                                    uint8_t irq = 11, uint32_t bar2 = 0xD0000000) {
    platform::SimBoardSpec b;
    b.bus = bus;
    b.device = device;
    b.config = platform::sim_board_config(0x1F2E, device_id, io_base | 1u, bar2, irq);
    for (int a = 0; a < 64; ++a) b.eeprom[a] = static_cast<uint16_t>((io_base >> 4 & 0xFF) << 8 | a);
    b.eeprom[0] = device_id;
    b.eeprom[9] = word9;
    return b;
}

inline uint16_t control_port(uint16_t io_base) { return static_cast<uint16_t>(io_base + 0x53); }

struct Instruction {
    enum Kind { READ, WRITE, EWEN, EWDS, OTHER } kind;
    int address = 0;
    uint16_t data = 0;  // WRITE: the word sent
    bool operator==(const Instruction&) const = default;
};

// Decodes the writes to one control port: bits are taken where SK rises with
// CS high; a write of 0x00 ends an instruction. Command bytes (0x60) are
// returned as their own list of positions in the instruction stream.
struct Decoded {
    std::vector<Instruction> instructions;
    std::vector<size_t> command_bytes_after;  // instruction count when 0x60 came
    bool doubled = true;                      // every line state written twice in a row
};

inline Decoded decode(const std::vector<platform::PortAccess>& log, uint16_t port) {
    Decoded out;
    std::vector<uint8_t> writes;
    for (const auto& a : log)
        if (a.is_out && a.port == port) writes.push_back(a.value);
    std::vector<int> bits;
    uint8_t prev = 0;
    auto finish = [&] {
        if (bits.size() < 9) {
            bits.clear();
            return;
        }
        int word = 0;
        for (int i = 0; i < 9; ++i) word = word << 1 | bits[i];
        Instruction ins{Instruction::OTHER};
        if ((word & 0x1C0) == 0x180)
            ins = {Instruction::READ, word & 0x3F};
        else if ((word & 0x1C0) == 0x140) {
            ins = {Instruction::WRITE, word & 0x3F};
            for (size_t i = 9; i < bits.size() && i < 25; ++i)
                ins.data = static_cast<uint16_t>(ins.data << 1 | bits[i]);
        } else if (word == 0x13F)
            ins = {Instruction::EWEN};
        else if (word == 0x100)
            ins = {Instruction::EWDS};
        out.instructions.push_back(ins);
        bits.clear();
    };
    for (size_t i = 0; i < writes.size(); ++i) {
        uint8_t v = writes[i];
        if (v == 0x60) {
            out.command_bytes_after.push_back(out.instructions.size());
            prev = 0;
            continue;
        }
        if (i + 1 >= writes.size() || writes[i + 1] != v) out.doubled = false;
        ++i;  // the second of the pair
        if ((v & 0x02) && (v & 0x01) && !(prev & 0x01)) bits.push_back(v & 0x04 ? 1 : 0);
        if (v == 0x00) finish();
        prev = v;
    }
    return out;
}

// Runs the utility on a simulated machine with a recording port bus.
class BoardcfgTest : public ::testing::Test {
protected:
    void SetUp() override {
        boardcfg_reset();
        platform::port_reset();
        log.clear();
        platform::port_record(&log);
    }
    void TearDown() override {
        machine.reset();
        platform::port_reset();
    }

    void make_machine(std::vector<platform::SimBoardSpec> boards, bool pci_bios = true) {
        platform::SimMachineSpec spec;
        spec.pci_bios = pci_bios;
        spec.boards = std::move(boards);
        ASSERT_EQ(platform::sim_machine_problem(spec), "");
        machine = std::make_unique<platform::SimPciMachine>(std::move(spec));
        machine->install();
    }

    // The run with the given key input; returns the exit status.
    int run(const std::string& keys, const std::function<bool()>& save = {}) {
        console = std::make_unique<platform::BufferConsole>(keys);
        return boardcfg_run(*console, save);
    }

    std::vector<platform::PortAccess> log;
    std::unique_ptr<platform::SimPciMachine> machine;
    std::unique_ptr<platform::BufferConsole> console;
};

}  // namespace test
