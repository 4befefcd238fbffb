// The boards' serial configuration EEPROM (93C46, 16-bit words), reached bit
// by bit through the control port at I/O base + 0x53.
#pragma once

#include <cstdint>

#include "boardcfg/cards.h"

constexpr int EEPROM_IMAGE_WORDS = 50;  // words 50-63 are never read or written
constexpr int EEPROM_WORDS = 64;        // the whole chip, as --dump shows it
constexpr uint16_t EEPROM_PORT_OFFSET = 0x53;
constexpr int EEPROM_CONFIG_WORD = 9;
constexpr uint16_t MEM_ABOVE_1MB = 0xC000;
constexpr uint16_t MEM_UNDER_1MB = 0xC002;

// Control port bits.
constexpr uint8_t EE_SK = 0x01;
constexpr uint8_t EE_CS = 0x02;
constexpr uint8_t EE_DI = 0x04;
constexpr uint8_t EE_DO = 0x08;
// Written once to each board after its type's rewrite.
constexpr uint8_t EE_COMMAND_DONE = 0x60;

// Ready polls allowed after each written word; a chip needs a few ms, which is
// a few thousand polls.
constexpr long EEPROM_READY_POLLS = 100000;

// Results of a rewrite, per board.
constexpr int16_t EEPROM_OK = 0;
constexpr int16_t EEPROM_NOT_READY = -1;     // the ready poll ran out
constexpr int16_t EEPROM_VERIFY_ERROR = -2;  // the words read back differ
constexpr int16_t EEPROM_PORT_FAILED = -3;   // the host could not make a port access
constexpr int16_t EEPROM_NOT_READ = -4;      // its image could not be read at the start

constexpr int FAULT_TEXT_SIZE = 200;

// The last image read by read_eeprom_configs.
extern uint16_t eeprom_image[EEPROM_IMAGE_WORDS];

void eeprom_read_image(uint16_t port, uint16_t image[EEPROM_IMAGE_WORDS]);
// EWEN, then WRITE of each word with a bounded ready poll, then EWDS. When a
// poll runs out, or a port access fails on the host, the remaining words are
// skipped (EWDS is still sent) and EEPROM_NOT_READY or EEPROM_PORT_FAILED is
// returned.
int16_t eeprom_write_image(uint16_t port, const uint16_t image[EEPROM_IMAGE_WORDS]);

// Reads every board's image; a board whose port failed on the host keeps
// eeprom_config -1 and its reason in eeprom_read_fault.
void read_eeprom_configs();
// Reads all 64 words of the board at location into words (nothing is
// written); "" or why a port access failed.
const char* eeprom_dump(uint16_t location, uint16_t words[EEPROM_WORDS]);
// Why board j of card type row could not be read, or "" when it was.
const char* eeprom_read_fault(int row, int j);

struct BoardFailure {
    int row;  // card type
    uint16_t location;
    int16_t result;               // EEPROM_NOT_READY, _VERIFY_ERROR, _PORT_FAILED or _NOT_READ
    char fault[FAULT_TEXT_SIZE];  // with EEPROM_PORT_FAILED and EEPROM_NOT_READ: the host's reason
};

// Rewrites every board with its own image, word 0 set to its type's device
// identifier and word 9 to setting, and checks each by reading it back. A
// board that could not be read at the start is not written: its own words
// are unknown.
// Returns the number of boards that failed; they are in update_failures.
// After a stop signal (platform/run/stop_signals.h) no further board is
// begun; update_board_count tells how many were.
int set_all_boards(uint16_t setting);
extern BoardFailure update_failures[CARD_TYPE_COUNT * MAX_BOARDS];
extern int update_failure_count;
extern int update_board_count;  // boards rewritten, failed or not

// Back to the program-load state: everything zero.
void eeprom_reset();
