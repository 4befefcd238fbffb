// PCI board discovery and the board table.
#pragma once

#include <cstdint>

constexpr uint16_t BOARD_VENDOR_ID = 0x1F2E;
constexpr int MAX_BOARDS = 30;
constexpr int CARD_TYPE_COUNT = 3;
// The configuration register of the base address register that holds a
// board's I/O base.
constexpr uint16_t IO_BAR_REGISTER = 0x14;

struct CardType {
    uint16_t device_id;
    const char* model_name;
    uint16_t location[MAX_BOARDS];    // bus 15-8, device 7-3, function 2-0
    uint32_t config[MAX_BOARDS][16];  // configuration bytes 0x00-0x3F
    uint32_t mem_bank[MAX_BOARDS];
    int8_t irq[MAX_BOARDS];
    int16_t eeprom_config[MAX_BOARDS];  // 0 above 1MB, 1 under 1MB, -1 neither
};

// Row r of the table is card type r + 1 of the listing.
extern CardType card_types[CARD_TYPE_COUNT];

uint16_t pcibios_installed();
// The board's location word, or 0xFFFF when the BIOS finds none.
uint16_t pcibios_locate(uint16_t vendor_id, uint16_t device_id, uint16_t index);
// 0xFFFFFFFF when the BIOS fails the read.
uint32_t pcibios_config_dword(uint16_t location, uint16_t offset);

void card_table_init();
// The PCI device identifier of card type row, from the constant table.
uint16_t card_type_device_id(int row);
int scan_card_type(int row);
void derive_board_values(int row, int n);
uint16_t board_io_base(uint16_t location);

// The location of the k-th board (from 0) of card type row that comes after
// the table's MAX_BOARDS, in search order; 0xFFFF when there is none. Such
// boards are never listed or rewritten, only named to the user.
uint16_t board_past_table(int row, int k);

inline unsigned location_bus(uint16_t location) { return location >> 8; }
inline unsigned location_device(uint16_t location) { return location >> 3 & 0x1F; }
inline unsigned location_function(uint16_t location) { return location & 7; }

// Back to the program-load state: everything zero.
void cards_reset();
