/*
 * Reads and rewrites each board's serial configuration EEPROM by driving chip select, clock and
 * data-in bits on the board's control port and sampling data-out. read_eeprom_configs must run
 * first: it finds the boards of each card type, saves each board's 50-word image in board_images
 * and records a per-board read fault. set_all_boards then writes each saved image back with words
 * 0 and 9 replaced, reads it back to check it, and collects failures in update_failures. Host port
 * faults are counted by the platform layer and cleared before each board, so a nonzero count
 * belongs to that board.
 */
#include "platform/run/stop_signals.h"
#include "boardcfg/eeprom.h"

#include <cstdio>
#include <cstring>

#include "platform/ports/ports.h"

uint16_t eeprom_image[EEPROM_IMAGE_WORDS];
BoardFailure update_failures[CARD_TYPE_COUNT * MAX_BOARDS];
int update_failure_count;
int update_board_count;

namespace {

// Each board's own image as read at start, so that a rewrite keeps every
// board's words 1-8 and 10-49.
uint16_t board_images[CARD_TYPE_COUNT][MAX_BOARDS][EEPROM_IMAGE_WORDS];
char read_faults[CARD_TYPE_COUNT][MAX_BOARDS][FAULT_TEXT_SIZE];

void copy_fault(char (&into)[FAULT_TEXT_SIZE]) {
    std::snprintf(into, sizeof into, "%s", platform::port_first_fault().c_str());
}

void add_failure(int row, uint16_t location, int16_t result, const char* fault = "") {
    // Each board adds at most one entry, because set_all_boards checks before adding a second. So
    // one slot per card type and board index is enough; set_all_boards resets the count at its
    // start.
    BoardFailure& f = update_failures[update_failure_count++];
    f.row = row;
    f.location = location;
    f.result = result;
    std::snprintf(f.fault, sizeof f.fault, "%s", fault);
}

// Each instruction is 9 bits: a start bit, two opcode bits and a 6-bit address added in. For
// example, READ of word 9 is 0x180 + 9 = 0x189.
constexpr uint16_t OP_READ = 0x180;
constexpr uint16_t OP_WRITE = 0x140;
constexpr uint16_t OP_EWEN = 0x13F;
constexpr uint16_t OP_EWDS = 0x100;

// Every line state is written twice: the doubled write is what holds it long
// enough for the chip.
void write_lines(uint16_t port, uint8_t value) {
    platform::port_out(port, value);
    platform::port_out(port, value);
}

// DI is set while SK is low, then SK rises with DI held, so the chip latches the bit on the rising
// edge. CS stays high throughout.
void send_bit(uint16_t port, int bit) {
    write_lines(port, EE_CS);
    write_lines(port, bit ? EE_CS | EE_DI : EE_CS);
    write_lines(port, bit ? EE_CS | EE_DI | EE_SK : EE_CS | EE_SK);
}

void send_bits(uint16_t port, uint16_t value, int count) {
    // Bits go most significant first: 0x189 with count 9 sends 1,1,0,0,0,1,0,0,1.
    for (int i = count - 1; i >= 0; --i) send_bit(port, value >> i & 1);
}

// Dropping CS ends the instruction; after a WRITE it also starts the chip's self-timed
// programming.
void end_instruction(uint16_t port) { write_lines(port, 0x00); }

uint16_t read_word(uint16_t port, int address) {
    send_bits(port, static_cast<uint16_t>(OP_READ + address), 9);
    platform::port_in(port);  // the leading dummy 0
    uint16_t word = 0;
    for (int i = 0; i < 16; ++i) {
        write_lines(port, EE_CS);
        write_lines(port, EE_CS | EE_SK);
        // The first bit sampled ends up as bit 15 after the 16 shifts.
        word = static_cast<uint16_t>(word << 1 | ((platform::port_in(port) & EE_DO) ? 1 : 0));
    }
    end_instruction(port);
    return word;
}

bool wait_ready(uint16_t port) {
    // The reads have no delay between them, so the limit is a number of port reads, not a time;
    // running out returns false.
    for (long i = 0; i < EEPROM_READY_POLLS; ++i)
        if (platform::port_in(port) & EE_DO) return true;
    return false;
}

// The value becomes the board's eeprom_config: 1 under 1MB, 0 above, -1 for any other word 9
// value.
int16_t classify(uint16_t word9) {
    if (word9 == MEM_UNDER_1MB) return 1;
    if (word9 == MEM_ABOVE_1MB) return 0;
    return -1;
}

uint16_t control_port(uint16_t location) { return static_cast<uint16_t>(board_io_base(location) + EEPROM_PORT_OFFSET); }

// A board whose configuration reads all ones no longer answers (removed
// from a running system); its I/O base would point at some other port.
bool board_answers(uint16_t location, char (&fault)[FAULT_TEXT_SIZE]) {
    if (pcibios_config_dword(location, IO_BAR_REGISTER) != 0xFFFFFFFFu) return true;
    std::snprintf(fault, sizeof fault, "the board no longer answers (its configuration reads all ones)");
    return false;
}

}  // namespace

void eeprom_read_image(uint16_t port, uint16_t image[EEPROM_IMAGE_WORDS]) {
    for (int a = 0; a < EEPROM_IMAGE_WORDS; ++a) image[a] = read_word(port, a);
}

int16_t eeprom_write_image(uint16_t port, const uint16_t image[EEPROM_IMAGE_WORDS]) {
    int16_t result = EEPROM_OK;
    // The chip ignores WRITE until EWEN. EWDS at the end is sent even after a break, so write
    // enable never stays on.
    send_bits(port, OP_EWEN, 9);
    end_instruction(port);
    for (int a = 0; a < EEPROM_IMAGE_WORDS; ++a) {
        send_bits(port, static_cast<uint16_t>(OP_WRITE + a), 9);
        send_bits(port, image[a], 16);
        end_instruction(port);     // the chip now programs the word by itself
        write_lines(port, EE_CS);  // with CS high, DO shows busy or ready
        bool ready = wait_ready(port);
        end_instruction(port);
        // A port fault is reported before a timeout, since both can hold at once.
        if (platform::port_fault_count() > 0) {
            result = EEPROM_PORT_FAILED;
            break;
        }
        if (!ready) {
            result = EEPROM_NOT_READY;
            break;
        }
    }
    send_bits(port, OP_EWDS, 9);
    end_instruction(port);
    return result;
}

void read_eeprom_configs() {
    for (int row = 0; row < CARD_TYPE_COUNT; ++row) {
        CardType& t = card_types[row];
        for (int j = 0; j < MAX_BOARDS; ++j) {
            uint16_t location = pcibios_locate(BOARD_VENDOR_ID, t.device_id, static_cast<uint16_t>(j));
            // Indices are tried in order, and the first index with no board ends that card type.
            if (location == 0xFFFF) break;
            if (!board_answers(location, read_faults[row][j])) continue;
            // Cleared per board, so a fault count above zero belongs to this board alone.
            platform::port_faults_clear();
            eeprom_read_image(control_port(location), eeprom_image);
            // The copy is kept even when the read failed; set_all_boards skips such a board
            // because its read fault text is not empty.
            std::memcpy(board_images[row][j], eeprom_image, sizeof eeprom_image);
            if (platform::port_fault_count() > 0) {
                copy_fault(read_faults[row][j]);
                t.eeprom_config[j] = -1;
                continue;
            }
            t.eeprom_config[j] = classify(eeprom_image[EEPROM_CONFIG_WORD]);
        }
    }
}

int set_all_boards(uint16_t setting) {
    update_failure_count = 0;
    update_board_count = 0;
    for (int row = 0; row < CARD_TYPE_COUNT; ++row) {
        const CardType& t = card_types[row];
        uint16_t ports[MAX_BOARDS], locations[MAX_BOARDS];
        // Only boards marked here get EE_COMMAND_DONE in the second pass, even when their write
        // failed.
        bool written[MAX_BOARDS] = {};
        int n = 0;
        // n ends as the number of indices begun and bounds the second pass. locations[] is set for
        // each of them, ports[] only for boards that were written.
        for (; n < MAX_BOARDS; ++n) {
            // A stop signal is taken between two boards: each board holds
            // either its old image or the whole new one.
            if (platform::stop_signal()) break;
            uint16_t location = pcibios_locate(BOARD_VENDOR_ID, t.device_id, static_cast<uint16_t>(n));
            if (location == 0xFFFF) break;
            locations[n] = location;
            ++update_board_count;
            if (read_faults[row][n][0] != 0) {
                add_failure(row, location, EEPROM_NOT_READ, read_faults[row][n]);
                continue;
            }
            char gone[FAULT_TEXT_SIZE];
            if (!board_answers(location, gone)) {
                add_failure(row, location, EEPROM_PORT_FAILED, gone);
                continue;
            }
            ports[n] = control_port(location);

            platform::port_faults_clear();
            written[n] = true;
            // Words 1-8 and 10-49 stay as read. Word 0 becomes the type's device identifier and
            // word 9 becomes setting, e.g. 0xC002 for under 1MB.
            std::memcpy(eeprom_image, board_images[row][n], sizeof eeprom_image);
            eeprom_image[0] = t.device_id;
            eeprom_image[EEPROM_CONFIG_WORD] = setting;
            int16_t result = eeprom_write_image(ports[n], eeprom_image);
            if (result == EEPROM_OK) {
                uint16_t readback[EEPROM_IMAGE_WORDS];
                eeprom_read_image(ports[n], readback);
                // A port fault during the readback is reported instead of a mismatch.
                if (platform::port_fault_count() > 0)
                    result = EEPROM_PORT_FAILED;
                else if (std::memcmp(readback, eeprom_image, sizeof readback) != 0)
                    result = EEPROM_VERIFY_ERROR;
            }
            if (result != EEPROM_OK) {
                char fault[FAULT_TEXT_SIZE] = "";
                // Only a port failure carries host text; NOT_READY and VERIFY_ERROR keep an empty
                // fault.
                if (result == EEPROM_PORT_FAILED) copy_fault(fault);
                add_failure(row, location, result, fault);
            }
        }
        // The done command is sent only after every board of this type was begun.
        for (int j = 0; j < n; ++j) {
            if (!written[j]) continue;
            platform::port_faults_clear();
            platform::port_out(ports[j], EE_COMMAND_DONE);
            if (platform::port_fault_count() == 0) continue;
            bool failed = false;
            // A failure is added only when this board has no entry yet, keeping one entry per
            // board.
            for (int i = 0; i < update_failure_count; ++i)
                failed = failed || (update_failures[i].row == row && update_failures[i].location == locations[j]);
            if (!failed) add_failure(row, locations[j], EEPROM_PORT_FAILED, platform::port_first_fault().c_str());
        }
    }
    return update_failure_count;
}

const char* eeprom_dump(uint16_t location, uint16_t words[EEPROM_WORDS]) {
    // The text is static, so the returned pointer stays valid after the call and is overwritten by
    // the next one.
    static char fault[FAULT_TEXT_SIZE];
    if (!board_answers(location, fault)) return fault;
    const uint16_t port = control_port(location);
    platform::port_faults_clear();
    // Reads all 64 words, including 50-63, which the image functions never touch.
    for (int a = 0; a < EEPROM_WORDS; ++a) words[a] = read_word(port, a);
    fault[0] = 0;
    if (platform::port_fault_count() > 0) copy_fault(fault);
    return fault;
}

const char* eeprom_read_fault(int row, int j) { return read_faults[row][j]; }

void eeprom_reset() {
    std::memset(eeprom_image, 0, sizeof eeprom_image);
    // After this, read_eeprom_configs must run again before set_all_boards; otherwise each board
    // would be rewritten from a zeroed image.
    std::memset(board_images, 0, sizeof board_images);
    std::memset(update_failures, 0, sizeof update_failures);
    std::memset(read_faults, 0, sizeof read_faults);
    update_failure_count = 0;
    update_board_count = 0;
}
