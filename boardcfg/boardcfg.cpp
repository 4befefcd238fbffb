#include "boardcfg/boardcfg.h"

#include <cinttypes>

#include "platform/run/stop_signals.h"

#include "boardcfg/cards.h"
#include "boardcfg/eeprom.h"

namespace {

// Calls each(row, location) for every board that lies past the table's
// MAX_BOARDS of its card type; returns how many there are.
template <class Each>
int for_each_board_past_table(Each each) {
    int count = 0;
    for (int row = 0; row < CARD_TYPE_COUNT; ++row) {
        for (int k = 0;; ++k) {
            uint16_t location = board_past_table(row, k);
            if (location == 0xFFFF) break;
            each(row, location);
            ++count;
        }
    }
    return count;
}

void print_location(platform::Console& con, int row, uint16_t location) {
    con.print("%s (bus no=%u, device no=%u, function no=%u)", card_types[row].model_name, location_bus(location),
              location_device(location), location_function(location));
}

// The table holds MAX_BOARDS per card type; the user must learn which boards
// the listing and a rewrite leave out.
void name_boards_past_table(platform::Console& con) {
    bool first = true;
    for_each_board_past_table([&](int row, uint16_t location) {
        if (first)
            con.print("\nOver %d boards of one card type: these are not listed and will not be changed:\n", MAX_BOARDS);
        first = false;
        print_location(con, row, location);
        con.print("\n");
    });
}

void list_boards(platform::Console& con) {
    for (int row = 0; row < CARD_TYPE_COUNT; ++row) {
        const CardType& t = card_types[row];
        int n = scan_card_type(row);
        if (n == 0) continue;
        con.print("\nCard Type -- %s\n", t.model_name);
        derive_board_values(row, n);
        for (int j = 0; j < n; ++j) {
            con.print("cards %d: (bus no=%u, device no=%u) ", j + 1, location_bus(t.location[j]),
                      location_device(t.location[j]));
            con.print(" IRQ=%d, Memory Bank=%" PRIX32 "\n", t.irq[j], t.mem_bank[j]);
            switch (t.eeprom_config[j]) {
            case 0: con.print("\t\tEEprom Config: Above 1MB"); break;
            case 1: con.print("\t\tEEprom Config: Under 1MB"); break;
            // Word 9 holds neither setting (or the EEPROM did not answer).
            default: con.print("\t\tEEprom Config: Unknown"); break;
            }
            con.print("\n");
        }
    }
}

int report_update(platform::Console& con) {
    int left_out = for_each_board_past_table([](int, uint16_t) {});
    if (update_failure_count == 0 && left_out == 0) {
        con.print("\nUpdate OK.\n");
        con.print("Please POWER OFF your PC, and POWER ON your PC to let\n");
        con.print("the change take effect.\n");
        return 0;
    }
    con.print("\nUpdate FAILED on these boards:\n");
    for (int i = 0; i < update_failure_count; ++i) {
        const BoardFailure& f = update_failures[i];
        con.print("%s (bus no=%u, device no=%u): %s\n", card_types[f.row].model_name, location_bus(f.location),
                  location_device(f.location),
                  f.result == EEPROM_NOT_READY ? "EEPROM not ready after a write"
                                               : "EEPROM words differ from what was written");
    }
    for_each_board_past_table([&](int row, uint16_t location) {
        print_location(con, row, location);
        con.print(": not changed, over %d boards of one card type\n", MAX_BOARDS);
    });
    if (update_failure_count < update_board_count) {
        con.print("The other boards were updated.\n");
        con.print("Please POWER OFF your PC, and POWER ON your PC to let\n");
        con.print("the change take effect.\n");
    }
    return 1;
}

}  // namespace

namespace {

// A rewrite that a stop signal ended between two boards.
int report_stopped(platform::Console& con, int sig, int boards_before) {
    con.print("\nUpdate STOPPED by %s: %d of %d boards were rewritten, the others were not touched.\n",
              platform::stop_signal_name(sig), update_board_count, boards_before);
    con.print("Run the program again to set them all alike.\n");
    return platform::stop_signal_status(sig);
}

int count_listed_boards() {
    int n = 0;
    for (int row = 0; row < CARD_TYPE_COUNT; ++row) n += scan_card_type(row);
    return n;
}

}  // namespace

int boardcfg_run(platform::Console& con, const std::function<bool()>& save_boards) {
    if (!pcibios_installed()) {
        con.print("No support PCI BIOS !!\n");
        return 0;
    }
    con.clear_screen();
    card_table_init();
    read_eeprom_configs();
    list_boards(con);
    name_boards_past_table(con);

    con.print("\n");
    con.print("(1) Modify all boards to \"above 1MB\"\n");
    con.print("(2) Modify all boards to \"under 1MB\"(for using DOS driver only)\n");
    con.print("(3) Exit\n");
    con.print("Select :");

    int key = con.read_key();
    // Ctrl+C (code 3 from a terminal in raw mode, or SIGINT while reading
    // another input) ends the program here, nothing touched.
    if (key == 3 || platform::stop_signal()) {
        con.print("^C\n");
        const int sig = platform::stop_signal();
        return sig ? platform::stop_signal_status(sig) : kStatusInterrupted;
    }
    if (key < 0)
        con.print("\n");  // input ended: nothing to echo
    else
        con.print("%c\n", key);
    if (key != '1' && key != '2') {
        con.print("bye!\n");
        return 0;
    }
    const int boards = count_listed_boards();
    set_all_boards(key == '1' ? MEM_ABOVE_1MB : MEM_UNDER_1MB);
    // The boards rewritten so far are kept whatever comes next: the file
    // must match the boards.
    if (update_board_count > 0 && save_boards && !save_boards()) {
        con.print("\nUpdate FAILED: the boards were rewritten but the new settings could not be saved.\n");
        return 2;
    }
    if (const int sig = platform::stop_signal(); sig && update_board_count < boards)
        return report_stopped(con, sig, boards);
    return report_update(con);
}

void boardcfg_reset() {
    cards_reset();
    eeprom_reset();
}
