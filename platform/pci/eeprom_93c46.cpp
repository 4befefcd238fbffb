#include "eeprom_93c46.h"

namespace platform {
namespace {
constexpr uint8_t SK = 0x01, CS = 0x02, DI = 0x04;
}

void Eeprom93C46::out(uint16_t, uint8_t value) {
    if (value & 0xF0) {
        ++command_bytes_;
        last_command_ = value;
    }
    const uint8_t lines = value & (SK | CS | DI);
    if (!responds_) {
        lines_ = lines;
        return;
    }
    const bool was_selected = lines_ & CS, selected = lines & CS;
    const bool clock_rises = !(lines_ & SK) && (lines & SK);

    if (was_selected && !selected) {
        // Deselecting ends an instruction; a complete WRITE starts programming.
        if (state_ == State::WriteComplete && write_enabled_) {
            mem_[address_] = shift_;
            programming_ = true;
            busy_polls_ = kBusyPolls;
        }
        state_ = State::Idle;
        do_ = 1;
    } else if (!was_selected && selected && programming_) {
        state_ = State::Status;
    }
    lines_ = lines;
    if (selected && clock_rises) rising_edge((lines & DI) ? 1 : 0);
}

uint8_t Eeprom93C46::in(uint16_t) {
    int level;
    if (!responds_) {
        level = dead_do_;
    } else if (!(lines_ & CS)) {
        level = 1;  // DO floats when the chip is not selected; the board pulls it up
    } else if (state_ == State::Status) {
        if (busy_polls_ > 0) {
            --busy_polls_;
            level = 0;
        } else {
            level = 1;
        }
    } else {
        level = do_;
    }
    return static_cast<uint8_t>(lines_ | level << 3);
}

void Eeprom93C46::rising_edge(int di) {
    switch (state_) {
    case State::Status:
        if (busy_polls_ > 0) return;  // still programming: instructions are ignored
        programming_ = false;
        [[fallthrough]];
    case State::Idle:
        if (di) {  // leading zeros before the start bit are ignored
            state_ = State::Opcode;
            shift_ = 0;
            bits_ = 0;
        }
        return;
    case State::Opcode:
        shift_ = static_cast<uint16_t>(shift_ << 1 | di);
        if (++bits_ == 8) decode_instruction();
        return;
    case State::Reading:
        if (out_bits_ == 0) {  // sequential read runs on into the next word
            address_ = (address_ + 1) % kWords;
            out_word_ = mem_[address_];
            out_bits_ = 16;
        }
        do_ = out_word_ >> 15;
        out_word_ = static_cast<uint16_t>(out_word_ << 1);
        --out_bits_;
        return;
    case State::WriteData:
        shift_ = static_cast<uint16_t>(shift_ << 1 | di);
        if (++bits_ == 16) state_ = State::WriteComplete;
        return;
    case State::WriteComplete:
    case State::Done: return;
    }
}

void Eeprom93C46::decode_instruction() {
    const int opcode = shift_ >> 6 & 3;
    const int address = shift_ & 0x3F;
    switch (opcode) {
    case 2:  // READ: a dummy 0 first, then the word from bit 15 down
        state_ = State::Reading;
        address_ = address;
        out_word_ = mem_[address];
        out_bits_ = 16;
        do_ = 0;
        break;
    case 1:  // WRITE
        state_ = State::WriteData;
        address_ = address;
        shift_ = 0;
        bits_ = 0;
        break;
    case 3:  // ERASE: the word becomes all ones when CS falls
        state_ = State::WriteComplete;
        address_ = address;
        shift_ = 0xFFFF;
        break;
    default:  // EWEN, EWDS (ERAL and WRAL are not used on these boards)
        if ((address >> 4) == 3) write_enabled_ = true;
        if ((address >> 4) == 0) write_enabled_ = false;
        state_ = State::Done;
        break;
    }
}

}  // namespace platform
