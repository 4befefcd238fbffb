/*
 * Issues PCI BIOS calls through pcibios_int1a for three answers: whether the BIOS is present,
 * where the index-th device of a vendor and device is, and one configuration dword. It fills the
 * global card_types table from these answers. card_table_init must run before scan_card_type,
 * which searches by the device_id that init sets, and scan_card_type before derive_board_values,
 * which reads the copied config.
 */
#include "boardcfg/cards.h"

#include <cstring>

#include "platform/pci/pci_bios.h"

CardType card_types[CARD_TYPE_COUNT];

namespace {

struct CardTypeRow {
    uint16_t device_id;
    const char* model_name;
};

constexpr CardTypeRow card_type_table[CARD_TYPE_COUNT] = {
    {0x7A10, "Q540Vela/PCI"},
    {0x7A20, "Q116Vela/PCI"},
    {0x7A30, "QR-308K"},
};

}  // namespace

// Returns 1 only when carry is clear, EDX holds the PCI signature and AH is zero.
uint16_t pcibios_installed() {
    platform::PciBiosRegs r;
    r.eax = platform::PCI_BIOS_PRESENT;
    platform::pcibios_int1a(r);
    return (!r.carry && r.edx == platform::PCI_SIGNATURE && r.ah() == 0) ? 1 : 0;
}

uint16_t pcibios_locate(uint16_t vendor_id, uint16_t device_id, uint16_t index) {
    platform::PciBiosRegs r;
    r.eax = platform::PCI_FIND_DEVICE;
    r.ecx = device_id;
    r.edx = vendor_id;
    r.esi = index;
    platform::pcibios_int1a(r);
    // On success BX holds the location word.
    return r.carry ? 0xFFFF : r.bx();
}

uint32_t pcibios_config_dword(uint16_t location, uint16_t offset) {
    platform::PciBiosRegs r;
    r.eax = platform::PCI_READ_CONFIG_DWORD;
    r.ebx = location;
    r.edi = offset;
    platform::pcibios_int1a(r);
    return r.carry ? 0xFFFFFFFFu : r.ecx;
}

// location and config are left as they are; scan_card_type fills them.
void card_table_init() {
    for (int row = 0; row < CARD_TYPE_COUNT; ++row) {
        CardType& t = card_types[row];
        t.device_id = card_type_table[row].device_id;
        t.model_name = card_type_table[row].model_name;
        for (int j = 0; j < MAX_BOARDS; ++j) {
            t.mem_bank[j] = 0;
            t.irq[j] = 0;
            t.eeprom_config[j] = -1;
        }
    }
}

// Reads the constant table, so it works even while card_types is zeroed.
uint16_t card_type_device_id(int row) { return card_type_table[row].device_id; }

// Stops at the first index with no board, or at MAX_BOARDS. Entries past the returned count keep
// their earlier values.
int scan_card_type(int row) {
    CardType& t = card_types[row];
    int j = 0;
    for (; j < MAX_BOARDS; ++j) {
        uint16_t location = pcibios_locate(BOARD_VENDOR_ID, t.device_id, static_cast<uint16_t>(j));
        if (location == 0xFFFF) break;
        t.location[j] = location;
        // Reads 16 dwords at offsets 0 to 60, bytes 0x00-0x3F.
        for (int k = 0; k < 16; ++k) t.config[j][k] = pcibios_config_dword(location, static_cast<uint16_t>(4 * k));
    }
    return j;
}

void derive_board_values(int row, int n) {
    CardType& t = card_types[row];
    for (int j = 0; j < n; ++j) {
        t.irq[j] = static_cast<int8_t>(t.config[j][0x3C / 4] & 0xFF);
        // The dword at 0x18 has its two low bits masked off, e.g. 0xE0001001 gives 0xE0001000.
        t.mem_bank[j] = t.config[j][0x18 / 4] & 0xFFFFFFFCu;
    }
}

uint16_t board_io_base(uint16_t location) {
    // A failed read, 0xFFFFFFFF, yields 0xFFFC.
    return static_cast<uint16_t>(pcibios_config_dword(location, IO_BAR_REGISTER) & 0xFFFC);
}

uint16_t board_past_table(int row, int k) {
    // k = 0 gives index 30, the first board past the table.
    long index = long{MAX_BOARDS} + k;
    if (index >= 0xFFFF) return 0xFFFF;  // the search index is 16 bits
    return pcibios_locate(BOARD_VENDOR_ID, card_types[row].device_id, static_cast<uint16_t>(index));
}

void cards_reset() { std::memset(card_types, 0, sizeof card_types); }
